// The debugger console: a golden transcript of commands with good and bad arguments over a running test cartridge.
// Bad input answers with its error text and changes nothing.
#include "debugger/console.h"

#include <gtest/gtest.h>

#include <string>

#include "debugger/memtools.h"
#include "debugger_fixture.h"

namespace {

// 8030 LD SP,$7400 / 8033 LD A,$12 / 8035 LD ($7000),A / 8038 CALL $8050 / 803B LD A,($7000) / 803E OUT ($BE),A /
// 8040 IN A,($BE) / 8042 INC A / 8043 JR $8033.  8050 LD B,3 / 8052 LD HL,$7001 / 8055 INC (HL) / 8056 DJNZ $8055 /
// 8058 RET.
std::vector<uint8_t> cartridge() {
    // The bytes are the listing above assembled by hand, so inserting or removing code means
    // redoing the relative jumps: 18 EE at $8043 goes back 18 from $8045 to $8033, and 10 FD at
    // $8056 goes back 3 from $8058 to $8055. The piece at $8021 is ED 45, RETN, so an NMI passed
    // on to it returns at once. Each pass of the loop stores $12 in $7000 again and adds 3 to
    // $7001; the transcript's values depend on both.
    return make_cartridge(0x8030, {
        {0x8021, {0xED, 0x45}},
        {0x8030, {0x31, 0x00, 0x74, 0x3E, 0x12, 0x32, 0x00, 0x70, 0xCD, 0x50, 0x80, 0x3A, 0x00, 0x70, 0xD3, 0xBE,
                  0xDB, 0xBE, 0x3C, 0x18, 0xEE}},
        {0x8050, {0x06, 0x03, 0x21, 0x01, 0x70, 0x34, 0x10, 0xFD, 0xC9}},
    });
}

// Echoes each line behind a prompt and appends the answer, so one string comparison covers the
// whole session. The commands share one debugger and one machine, and each starts from the state
// the previous one left, so their order matters.
std::string run_script(colecodebug* dbg, const std::vector<const char*>& script) {
    std::string transcript;
    for (const char* line : script) {
        char out[8192];
        colecodebug_command(dbg, line, out, sizeof out);
        transcript += std::string("> ") + line + "\n" + out;
    }
    return transcript;
}

TEST(Console, GoldenTranscript) {
    debugged_machine m(cartridge());
    // The watch list is reached without a debugger handle, so it isn't tied to this test's
    // debugger. Clearing it first makes the watch numbers in the transcript start at 0.
    colecowatch_clear();
    char out[256];
    colecodebug_command(m.dbg, "break 8030", out, sizeof out);
    EXPECT_STREQ(out, "breakpoint 1 set\n");
    // The breakpoint is set before the emulator thread starts, so the cartridge's first
    // instruction can't slip past it. This stop is the one hit that the transcript later shows for
    // breakpoint 1.
    EXPECT_EQ(m.until_stop([&] { m.start_thread(); }), "breakpoint: exec $8030");
    // Numbers are read by position: addresses and ports are hex, so bpin 100 means port 256 and
    // fails, while the length in mem 7000 20 is decimal and gives a row of 16 bytes and a row of
    // 4. delete takes a breakpoint's number, so delete 8030 finds nothing and breakpoint 1 stays.
    // disable 2 has to come before out: the next pass stores $12 in $7000 again and would stop
    // there, short of $8055.
    const std::string transcript = run_script(m.dbg, {
        "delete 8030",
        "step",
        "step 2",
        "regs",
        "print a + 1",
        "print nosuch",
        "p {sp",
        "bpw 7000 value == $12",
        "bpin 100",
        "bpout 10-1ff",
        "bpx",
        "break",
        "breaks",
        "frame",
        "disable 2",
        "over",
        "bp 8055 b == 1",
        "out",
        "print b",
        "hits",
        "hits clear",
        "delete #99",
        "delete 2",
        "clear",
        "runto 8050",
        "disasm 8050 5",
        "mem 7000 20",
        "mem",
        "poke 7100 1 2 $ff",
        "poke 7200 1 nosuch 3",
        "mem 7100 4",
        "set hl $1234",
        "set im 5",
        "set",
        "watch 7100-7103",
        "watch de",
        "unwatch 0",
        "find 3e 12",
        "find text KORVANE",
        "find 3e 0g",
        "symbols rand_",
        "symbols zzz",
        "label 8050 sub_start",
        "label 8050 bad;name",
        "disasm 8038 1",
        "trace",
        "frobnicate",
        "",
    });
    // The 09 at $7001 adds up over three passes: 3 before frame stops at the second write to
    // $7000, 3 during over, 2 before the stop at $8055 with B = 1, and the last one on the way to
    // $8050. Breakpoint 3 shows one hit because the visits with B = 3 and B = 2 fail its condition
    // and aren't counted. poke 7200 reports one byte, the value ahead of the unknown name. SP is
    // $73FE at $8050 because the CALL has pushed a return address below $7400.
    const char* expected =
        "> delete 8030\n"
        "no such breakpoint\n"
        "> step\n"
        "$8033  3E 12        LD A,$12\n"
        "> step 2\n"
        "$8038  CD 50 80     CALL $8050\n"
        "> regs\n"
        "AF=1242 BC=0000 DE=55AA HL=8030 IX=0000 IY=0000 SP=7400 PC=8038\n"
        "AF'=0000 BC'=0000 DE'=0000 HL'=0000  I=00 R=23 IM=1 IFF1=0 IFF2=0\n"
        "flags: -Z--N-\n"
        "> print a + 1\n"
        "$0013  19  %0000000000010011\n"
        "> print nosuch\n"
        "error: unknown name 'nosuch'\n"
        "> p {sp\n"
        "error: missing }\n"
        "> bpw 7000 value == $12\n"
        "breakpoint 2 set\n"
        "> bpin 100\n"
        "error: ports are 0-255\n"
        "> bpout 10-1ff\n"
        "error: ports are 0-255\n"
        "> bpx\n"
        "unknown command 'bpx' (try help)\n"
        "> break\n"
        "usage: <addr>[-<end>] [condition]\n"
        "> breaks\n"
        "1 exec $8030 on hits 1\n"
        "2 write $7000 on hits 0  if value == $12\n"
        "> frame\n"
        "wrote $7000 = $12 (was $12) at $8038\n"
        "$8038  CD 50 80     CALL $8050\n"
        "> disable 2\n"
        "disabled 2\n"
        "> over\n"
        "stopped at $803B\n"
        "$803B  3A 00 70     LD A,($7000)\n"
        "> bp 8055 b == 1\n"
        "breakpoint 3 set\n"
        "> out\n"
        "breakpoint: exec $8055\n"
        "$8055  34           INC (HL)\n"
        "> print b\n"
        "$0001  1  %0000000000000001\n"
        "> hits\n"
        "1 exec $8030 on hits 1\n"
        "2 write $7000 off hits 1  if value == $12\n"
        "3 exec $8055 on hits 1  if b == 1\n"
        "> hits clear\n"
        "hit counts cleared\n"
        "> delete #99\n"
        "no such breakpoint\n"
        "> delete 2\n"
        "deleted 2\n"
        "> clear\n"
        "all breakpoints cleared\n"
        "> runto 8050\n"
        "running to $8050...\n"
        "$8050  06 03        LD B,$03\n"
        "> disasm 8050 5\n"
        ">8050  06 03        LD B,$03\n"
        " 8052  21 01 70     LD HL,$7001\n"
        " 8055  34           INC (HL)\n"
        " 8056  10 FD        DJNZ $8055\n"
        " 8058  C9           RET\n"
        "> mem 7000 20\n"
        "7000: 12 09 00 00 00 00 00 00 00 00 00 00 00 00 00 00  ................\n"
        "7010: 00 00 00 00                                      ....\n"
        "> mem\n"
        "usage: mem <addr> [len]\n"
        "> poke 7100 1 2 $ff\n"
        "3 bytes at $7100\n"
        "> poke 7200 1 nosuch 3\n"
        "error: unknown name 'nosuch'\n"
        "1 byte at $7200\n"
        "> mem 7100 4\n"
        "7100: 01 02 FF 00                                      ....\n"
        "> set hl $1234\n"
        "AF=1200 BC=0000 DE=55AA HL=1234 IX=0000 IY=0000 SP=73FE PC=8050\n"
        "AF'=0000 BC'=0000 DE'=0000 HL'=0000  I=00 R=57 IM=1 IFF1=0 IFF2=0\n"
        "flags: ------\n"
        "> set im 5\n"
        "error: IM is 0, 1 or 2\n"
        "> set\n"
        "usage: set <reg> <expr>\n"
        "> watch 7100-7103\n"
        " 0  7100-7103      $7100-$7103  01 02 FF 00\n"
        "> watch de\n"
        " 0  7100-7103      $7100-$7103  01 02 FF 00\n"
        " 1  de             $55AA  $FF (255)\n"
        "> unwatch 0\n"
        "> find 3e 12\n"
        "$8033\n"
        "> find text KORVANE\n"
        "$0070\n"
        "$0208\n"
        "> find 3e 0g\n"
        "find [hex] <bytes> | find text <string>\n"
        "> symbols rand_\n"
        "$003B  RAND_GEN\n"
        "$1FFD  RAND_GEN\n"
        "> symbols zzz\n"
        "no labels match\n"
        "> label 8050 sub_start\n"
        "$8050 = sub_start\n"
        "> label 8050 bad;name\n"
        "bad label\n"
        "> disasm 8038 1\n"
        " 8038  CD 50 80     CALL $8050\n"
        "> trace\n"
        "trace is off and empty\n"
        "> frobnicate\n"
        "unknown command 'frobnicate' (try help)\n"
        "> \n";
    EXPECT_EQ(transcript, expected);
    // The script removes watch 0 only, so de is still listed here and could show up in a later
    // test of the same process.
    colecowatch_clear();
}

// Commands that need a stopped machine must refuse at once while the emulator thread runs, and
// work again after stop.
TEST(Console, RunAndStopFromAnotherThread) {
    debugged_machine m(cartridge());
    m.start_thread();
    char out[4096];
    colecodebug_command(m.dbg, "step", out, sizeof out);
    EXPECT_STREQ(out, "not stopped\n");
    colecodebug_command(m.dbg, "over", out, sizeof out);
    EXPECT_STREQ(out, "not stopped\n");
    // The cartridge's code lies at $80xx, so the boot ROM needs time to hand over before the stop;
    // too early, the address below could start differently.
    m.wait_frames(2);
    colecodebug_command(m.dbg, "stop", out, sizeof out);
    // Where the stop lands depends on thread timing, so only the start of the text is compared:
    // rfind with position 0 matches a prefix.
    EXPECT_EQ(std::string(out).rfind("paused at $80", 0), 0u) << out;
    EXPECT_NE(std::string(out).find("\n$80"), std::string::npos) << out;  // then the where line
    colecodebug_command(m.dbg, "run", out, sizeof out);
    EXPECT_STREQ(out, "running\n");
    colecodebug_command(m.dbg, "mem 7000 1", out, sizeof out);
    EXPECT_STREQ(out, "stop the machine first\n");
    colecodebug_command(m.dbg, "find 3e", out, sizeof out);
    EXPECT_STREQ(out, "stop the machine first\n");
    colecodebug_command(m.dbg, "help", out, sizeof out);
    EXPECT_NE(std::string(out).find("Expressions: $C000 0xC000 0C000h 49152"), std::string::npos);
    EXPECT_NE(std::string(out).find("\nkorvane [trace [n]|clear]   the adapter's status / its last n KorvBus packets\n"),
              std::string::npos);
}

}  // namespace

// Needs no machine. The result is the number of candidates for the last word, and the buffer
// receives them one per line.
TEST(Console, Completions) {
    colecodebug* dbg = colecodebug_create();
    char out[2048];
    EXPECT_EQ(colecodebug_completions(dbg, "br", out, sizeof out), 2);
    EXPECT_STREQ(out, "break\nbreaks\n");
    EXPECT_EQ(colecodebug_completions(dbg, "vi", out, sizeof out), 1);
    EXPECT_STREQ(out, "video\n");
    EXPECT_EQ(colecodebug_completions(dbg, "kor", out, sizeof out), 1);
    EXPECT_STREQ(out, "korvane\n");
    EXPECT_EQ(colecodebug_completions(dbg, "save v", out, sizeof out), 1);
    EXPECT_STREQ(out, "vram\n");
    EXPECT_EQ(colecodebug_completions(dbg, "save vram x", out, sizeof out), 2);  // past the kind: names and symbols
    EXPECT_STREQ(out, "xf\nXP_NEG\n");
    EXPECT_EQ(colecodebug_completions(dbg, "print iy", out, sizeof out), 3);
    EXPECT_STREQ(out, "iy\niyh\niyl\n");
    // Matching ignores case. The name comes twice because two symbols carry it, at $003B and $1FFD
    // in the transcript above.
    EXPECT_EQ(colecodebug_completions(dbg, "print rand", out, sizeof out), 2);
    EXPECT_STREQ(out, "RAND_GEN\nRAND_GEN\n");
    EXPECT_EQ(colecodebug_completions(dbg, "print i", out, sizeof out), 40);  // capped
    // An empty last word offers nothing instead of the capped full list.
    EXPECT_EQ(colecodebug_completions(dbg, "print ", out, sizeof out), 0);
    colecodebug_destroy(dbg);
}
