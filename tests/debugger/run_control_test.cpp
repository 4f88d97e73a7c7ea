// Run control and breakpoints against a running machine: golden stop transcripts (stop, step, step over a CALL,
// step out, run to, conditional breakpoints, read / write / in / out watchpoints, hit counts), HALT and interrupts,
// the checked register and memory writes, and the engine's bookkeeping (ids, table limits, stopped state).
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "debugger/debugger.h"
#include "debugger_fixture.h"

namespace {

// 8030 LD SP,$7400 / 8033 LD A,$12 / 8035 LD ($7000),A / 8038 CALL $8050 / 803B LD A,($7000) / 803E OUT ($BE),A /
// 8040 IN A,($BE) / 8042 INC A / 8043 JR $8033.  8050 LD B,3 / 8052 LD HL,$7001 / 8055 INC (HL) / 8056 DJNZ $8055 /
// 8058 RET.  NMI slot 8021: RETN.
std::vector<uint8_t> transcript_cartridge() {
    return make_cartridge(0x8030, {
        {0x8021, {0xED, 0x45}},
        {0x8030, {0x31, 0x00, 0x74, 0x3E, 0x12, 0x32, 0x00, 0x70, 0xCD, 0x50, 0x80, 0x3A, 0x00, 0x70, 0xD3, 0xBE,
                  0xDB, 0xBE, 0x3C, 0x18, 0xEE}},
        {0x8050, {0x06, 0x03, 0x21, 0x01, 0x70, 0x34, 0x10, 0xFD, 0xC9}},
    });
}

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    char text[256];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

std::string hits_of(colecodebug* dbg) {
    colecodebug_bp list[COLECODEBUG_MAX_BREAKPOINTS];
    const int n = colecodebug_breakpoint_list(dbg, list, COLECODEBUG_MAX_BREAKPOINTS);
    std::string out;
    for (int i = 0; i < n; ++i) out += format("#%d=%d ", list[i].id, list[i].hits);
    return out;
}

TEST(RunControl, GoldenTranscript) {
    debugged_machine m(transcript_cartridge());
    colecodebug* dbg = m.dbg;
    char err[128];
    std::string transcript;
    const auto note = [&](const std::string& line) { transcript += line + "\n"; };
    // Armed before the machine runs, so every stop (and the frame end) falls at the same place each time.
    const int start = colecodebug_breakpoint_add(dbg, COLECODEBUG_BP_EXEC, 0x8030, 0x8030, nullptr, err, sizeof err);
    note(m.until_stop([&] { m.start_thread(); }));
    colecodebug_breakpoint_remove(dbg, start);
    note(m.until_stop([&] { colecodebug_step_into(dbg); }));
    note(m.until_stop([&] { colecodebug_step_into(dbg); }));
    const int write_watch =
        colecodebug_breakpoint_add(dbg, COLECODEBUG_BP_WRITE, 0x7000, 0x7000, nullptr, err, sizeof err);
    note(m.until_stop([&] { colecodebug_resume(dbg); }));
    note(format("value=%d old=%d addr=%d", m.eval("value"), m.eval("old"), m.eval("addr")));
    colecodebug_breakpoint_remove(dbg, write_watch);
    note(m.until_stop([&] { EXPECT_EQ(colecodebug_step_over(dbg), 1); }));  // over the CALL
    note(format("hl=%d [$7001]=%d", m.eval("hl"), m.eval("[$7001]")));
    const int read_watch = colecodebug_breakpoint_add(dbg, COLECODEBUG_BP_READ, 0x7000, 0x7000, nullptr, err, sizeof err);
    // The operand byte of LD A,$12 is read too, but as part of the instruction stream: it never stops the machine.
    const int operand_watch = colecodebug_breakpoint_add(dbg, COLECODEBUG_BP_READ, 0x8034, 0x8034, nullptr, err, sizeof err);
    note(m.until_stop([&] { colecodebug_resume(dbg); }));
    note(m.until_stop([&] { colecodebug_resume(dbg); }));
    note(format("hits %s", hits_of(dbg).c_str()));
    colecodebug_breakpoint_remove(dbg, read_watch);
    colecodebug_breakpoint_remove(dbg, operand_watch);
    const int out_watch = colecodebug_breakpoint_add(dbg, COLECODEBUG_BP_OUT, 0xBE, 0xBE, nullptr, err, sizeof err);
    note(m.until_stop([&] { colecodebug_resume(dbg); }));
    colecodebug_breakpoint_remove(dbg, out_watch);
    const int in_watch =
        colecodebug_breakpoint_add(dbg, COLECODEBUG_BP_IN, 0xBE, 0xBE, "addr == $BE && value < 256", err, sizeof err);
    ASSERT_GT(in_watch, 0) << err;
    note(m.until_stop([&] { colecodebug_resume(dbg); }));
    colecodebug_breakpoint_remove(dbg, in_watch);
    note(m.until_stop([&] { colecodebug_run_to(dbg, 0x8050); }));
    note(m.until_stop([&] { colecodebug_step_into(dbg); }));
    note(m.until_stop([&] { EXPECT_EQ(colecodebug_step_out(dbg), 1); }));
    // Conditional exec breakpoints on the loop body: only B = 1 stops; the false one counts nothing.
    const int when_one = colecodebug_breakpoint_add(dbg, COLECODEBUG_BP_EXEC, 0x8055, 0x8055, "b == 1", err, sizeof err);
    const int never = colecodebug_breakpoint_add(dbg, COLECODEBUG_BP_EXEC, 0x8055, 0x8055, "b == 9", err, sizeof err);
    note(m.until_stop([&] { colecodebug_resume(dbg); }));
    note(format("b=%d hits %s", m.eval("b"), hits_of(dbg).c_str()));
    colecodebug_breakpoint_remove(dbg, when_one);
    colecodebug_breakpoint_remove(dbg, never);
    // Counting without a condition: three passes of the loop body, then one more after resuming.
    const int every = colecodebug_breakpoint_add(dbg, COLECODEBUG_BP_EXEC, 0x8055, 0x8055, nullptr, err, sizeof err);
    note(m.until_stop([&] { colecodebug_resume(dbg); }));
    note(m.until_stop([&] { colecodebug_resume(dbg); }));
    note(format("hits %s", hits_of(dbg).c_str()));
    colecodebug_breakpoint_remove(dbg, every);
    // A condition that cannot be evaluated at hit time stops rather than hides the hit.
    const int broken = colecodebug_breakpoint_add(dbg, COLECODEBUG_BP_EXEC, 0x8058, 0x8058, "1 / (b - b)", err, sizeof err);
    ASSERT_GT(broken, 0) << err;
    note(m.until_stop([&] { colecodebug_resume(dbg); }));
    colecodebug_breakpoint_remove(dbg, broken);
    const int32_t frame = m.eval("frame");
    note(m.until_stop([&] { colecodebug_frame(dbg); }));
    note(format("frames +%d vline=%d", m.eval("frame") - frame, m.eval("vline")));
    m.stop_thread();

    const char* expected =
        "breakpoint: exec $8030\n"
        "step at $8033\n"
        "step at $8035\n"
        "wrote $7000 = $12 (was $00) at $8038\n"
        "value=18 old=0 addr=28672\n"
        "stopped at $803B\n"
        "hl=28673 [$7001]=3\n"
        "read $7000 = $12 at $803E\n"
        "read $7000 = $12 at $803E\n"
        "hits #3=2 #4=0 \n"
        "out $BE = $12 at $8040\n"
        "in $BE = $12 at $8042\n"
        "stopped at $8050\n"
        "step at $8052\n"
        "stopped at $803B\n"
        "breakpoint: exec $8055\n"
        "b=1 hits #7=1 #8=0 \n"
        "breakpoint: exec $8055\n"
        "breakpoint: exec $8055\n"
        "hits #9=2 \n"
        "breakpoint: exec $8058\n"
        "frame at $8058\n"
        "frames +1 vline=0\n";
    EXPECT_EQ(transcript, expected);
}

TEST(RunControl, StopTextsOfEveryKind) {
    struct text_case {
        colecodebug_stop stop;
        const char* text;
    };
    const text_case cases[] = {
        {{1, 0, 0x8000, -1, -1, 0x8000, -1, 1}, "paused at $8000"},
        {{2, 0, 0x8001, -1, -1, 0x8001, -1, 1}, "step at $8001"},
        {{3, 1, 0x8002, -1, -1, 0x8002, -1, 1}, "breakpoint: exec $8002"},
        {{4, 1, 0xC000, 0x34, 0x34, 0x8003, 0x8000, 1}, "read $C000 = $34 at $8003"},
        {{5, 1, 0xC000, 0x12, 0x00, 0x8005, 0x8002, 1}, "wrote $C000 = $12 (was $00) at $8005"},
        {{6, 1, 0xBE, 0x7F, 0x7F, 0x8006, 0x8004, 1}, "in $BE = $7F at $8006"},
        {{7, 1, 0xFF, 0x9F, -1, 0x8007, 0x8005, 1}, "out $FF = $9F at $8007"},
        {{8, 0, 0x8008, -1, -1, 0x8008, -1, 1}, "stopped at $8008"},
        {{9, 0, 0x8009, -1, -1, 0x8009, -1, 1}, "frame at $8009"},
    };
    for (const text_case& c : cases) {
        char text[COLECODEBUG_STOP_TEXT_CHARS];
        colecodebug_format_stop(&c.stop, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
    char small[8];
    EXPECT_EQ(colecodebug_format_stop(&cases[4].stop, small, sizeof small), 7);
    EXPECT_STREQ(small, "wrote $");
}

// 8030 LD SP,$7400 / VDP R1 = $E0 (display and interrupt on) / 803B LD C,0 / 803D HALT / 803E INC C / 803F JR $803D.
// NMI slot 8021: IN A,($BF) (acknowledges the interrupt) / RETN.
std::vector<uint8_t> halt_cartridge() {
    return make_cartridge(0x8030, {
        {0x8021, {0xDB, 0xBF, 0xED, 0x45}},
        {0x8030, {0x31, 0x00, 0x74, 0x3E, 0xE0, 0xD3, 0xBF, 0x3E, 0x81, 0xD3, 0xBF, 0x0E, 0x00, 0x76, 0x0C, 0x18,
                  0xFC}},
    });
}

TEST(RunControl, HaltCyclesAndInterruptsRunNoInstruction) {
    debugged_machine m(halt_cartridge());
    colecodebug* dbg = m.dbg;
    char err[128];
    // A breakpoint after HALT stops once per wake-up, not on every 4-T-state halt cycle.
    colecodebug_breakpoint_add(dbg, COLECODEBUG_BP_EXEC, 0x803E, 0x803E, nullptr, err, sizeof err);
    EXPECT_EQ(m.until_stop([&] { m.start_thread(); }), "breakpoint: exec $803E");
    const int32_t c = m.eval("c"), frame = m.eval("frame");
    EXPECT_EQ(m.eval("iff1 + 0"), 0);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(m.until_stop([&] { colecodebug_resume(dbg); }), "breakpoint: exec $803E");
        EXPECT_EQ(m.eval("c"), c + i);
        EXPECT_EQ(m.eval("frame"), frame + i);
    }
    colecodebug_breakpoint_clear(dbg);
    // Step over HALT waits until the CPU leaves it: the stop is after the interrupt returned, no longer halted.
    colecodebug_breakpoint_add(dbg, COLECODEBUG_BP_EXEC, 0x803D, 0x803D, nullptr, err, sizeof err);
    EXPECT_EQ(m.until_stop([&] { colecodebug_resume(dbg); }), "breakpoint: exec $803D");
    colecodebug_breakpoint_clear(dbg);
    const int32_t before = m.eval("frame");
    EXPECT_EQ(m.until_stop([&] { colecodebug_step_over(dbg); }), "stopped at $803E");
    adamcore_regs regs;
    colecodebug_get_regs(dbg, &regs);
    EXPECT_EQ(regs.halted, 0);
    EXPECT_EQ(m.eval("frame"), before + 1);
    // The history records HALT once, with its halt cycles folded in, and never the interrupted address twice.
    colecodebug_history_enable(dbg, 1);
    EXPECT_EQ(m.until_stop([&] { colecodebug_run_to(dbg, 0x803E); }), "stopped at $803E");
    colecodebug_hist entries[64];
    const int n = colecodebug_history_copy(dbg, entries, 64);
    ASSERT_GT(n, 4);
    int halts = 0, after_halt = 0;
    for (int i = 0; i < n; ++i) {
        if (entries[i].pc == 0x803D) {
            ++halts;
            char line[160];
            colecodebug_history_format(&entries[i], line, sizeof line);
            EXPECT_NE(std::string(line).find(" HALT x"), std::string::npos) << line;
            EXPECT_GT(entries[i].repeat, 1000u);
        }
        if (entries[i].pc == 0x803E) ++after_halt;
    }
    EXPECT_EQ(halts, 1);
    EXPECT_EQ(after_halt, 1);
    EXPECT_EQ(entries[n - 1].pc, 0x8023);  // RETN, the last instruction before the target
    colecodebug_history_enable(dbg, 0);
    m.stop_thread();
}

TEST(RunControl, WritesAndStepOverNeedAStoppedMachine) {
    debugged_machine m(transcript_cartridge());
    colecodebug* dbg = m.dbg;
    char err[160];
    m.start_thread();
    const uint8_t bytes[2] = {0xAB, 0xCD};
    EXPECT_EQ(colecodebug_write_mem(dbg, 0x7100, bytes, 2), 0);
    EXPECT_EQ(colecodebug_register_set(dbg, "a", 1, err, sizeof err), 0);
    EXPECT_STREQ(err, "the machine is running (stop it first)");
    EXPECT_EQ(colecodebug_step_over(dbg), 0);
    EXPECT_EQ(colecodebug_step_out(dbg), 0);
    int32_t value;
    EXPECT_EQ(colecodebug_eval(dbg, "[$7000]", &value, err, sizeof err), -1);
    EXPECT_STREQ(err, "the machine is running (stop it first)");
    EXPECT_EQ(colecodebug_eval(dbg, "2 + 3", &value, err, sizeof err), 0);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(colecodebug_eval(dbg, "value", &value, err, sizeof err), -1);
    EXPECT_STREQ(err, "unknown name 'value'");
    uint8_t read[2] = {1, 1};
    EXPECT_EQ(colecodebug_read_mem(dbg, 0x7000, read, 2), 0);
    EXPECT_EQ(read[0], 0);

    // A poke into a write watchpoint while stopped: no deadlock, no false hit.
    const int watch = colecodebug_breakpoint_add(dbg, COLECODEBUG_BP_WRITE, 0x7100, 0x7101, nullptr, err, sizeof err);
    m.wait_frames(3);
    const std::string stop = m.until_stop([&] { colecodebug_pause(dbg); });
    EXPECT_EQ(stop.rfind("paused at $80", 0), 0u) << stop;
    EXPECT_EQ(colecodebug_write_mem(dbg, 0x7100, bytes, 2), 2);
    EXPECT_EQ(colecodebug_read_mem(dbg, 0x7100, read, 2), 2);
    EXPECT_EQ(read[0], 0xAB);
    EXPECT_EQ(read[1], 0xCD);
    EXPECT_EQ(m.eval("{$7100}"), 0xCDAB);
    EXPECT_EQ(m.eval("[$6100]"), 0xAB);  // the 1 KiB RAM's mirror
    EXPECT_EQ(hits_of(dbg), format("#%d=0 ", watch));
    // Registers: checked writes by name.
    EXPECT_EQ(colecodebug_register_set(dbg, "HL", 0x12345, err, sizeof err), 1);
    EXPECT_EQ(m.eval("hl"), 0x2345);
    EXPECT_EQ(colecodebug_register_set(dbg, "zf", 1, err, sizeof err), 1);
    EXPECT_EQ(m.eval("zf"), 1);
    EXPECT_EQ(colecodebug_register_set(dbg, "ixh", 0x1FF, err, sizeof err), 1);
    EXPECT_EQ(m.eval("ix >> 8"), 0xFF);
    EXPECT_EQ(colecodebug_register_set(dbg, "im", 3, err, sizeof err), 0);
    EXPECT_STREQ(err, "IM is 0, 1 or 2");
    EXPECT_EQ(colecodebug_register_set(dbg, "Q", 3, err, sizeof err), 0);
    EXPECT_STREQ(err, "unknown register 'Q'");
    adamcore_regs regs;
    colecodebug_get_regs(dbg, &regs);
    regs.halted = 2;
    EXPECT_EQ(colecodebug_regs_set(dbg, &regs, err, sizeof err), 0);
    EXPECT_STREQ(err, "IFF1, IFF2 and HALT are 0 or 1");
    regs.halted = 1;
    regs.pc = static_cast<uint16_t>(regs.pc + 1);
    EXPECT_EQ(colecodebug_regs_set(dbg, &regs, err, sizeof err), 1);
    EXPECT_EQ(std::string(err).rfind("PC changed while the CPU is halted", 0), 0u);
    m.stop_thread();
}

TEST(RunControl, BreakpointTableRules) {
    colecodebug* dbg = colecodebug_create();
    char err[128];
    EXPECT_EQ(colecodebug_breakpoint_add(dbg, 3, 0, 0, nullptr, err, sizeof err), -1);
    EXPECT_STREQ(err, "unknown breakpoint type");
    EXPECT_EQ(colecodebug_breakpoint_add(dbg, COLECODEBUG_BP_IN, 0x10, 0x100, nullptr, err, sizeof err), -1);
    EXPECT_STREQ(err, "ports are $00-$FF");
    EXPECT_EQ(colecodebug_breakpoint_add(dbg, COLECODEBUG_BP_EXEC, 0, 0, "nosuch > 1", err, sizeof err), -1);
    EXPECT_STREQ(err, "unknown name 'nosuch'");
    // The dry run checks syntax and names only: a division by a value that is 0 now is accepted.
    EXPECT_GT(colecodebug_breakpoint_add(dbg, COLECODEBUG_BP_WRITE, 0xC000, 0xC000, "1000 / value > 4", err, sizeof err), 0)
        << err;
    const int range = colecodebug_breakpoint_add(dbg, COLECODEBUG_BP_EXEC, 0x8000, 0x8010, nullptr, err, sizeof err);
    const int backwards = colecodebug_breakpoint_add(dbg, COLECODEBUG_BP_READ, 0x9000, 0x8000, nullptr, err, sizeof err);
    colecodebug_bp list[COLECODEBUG_MAX_BREAKPOINTS];
    ASSERT_EQ(colecodebug_breakpoint_list(dbg, list, COLECODEBUG_MAX_BREAKPOINTS), 3);
    EXPECT_EQ(list[1].id, range);
    EXPECT_EQ(list[1].hi, 0x8000);
    EXPECT_EQ(list[2].id, backwards);
    EXPECT_EQ(list[2].hi, 0x9000);
    EXPECT_EQ(colecodebug_breakpoint_set_condition(dbg, 999, "1", err, sizeof err), 0);
    EXPECT_STREQ(err, "no such breakpoint");
    EXPECT_EQ(colecodebug_breakpoint_set_condition(dbg, range, "(1", err, sizeof err), 0);
    EXPECT_STREQ(err, "missing )");
    EXPECT_EQ(colecodebug_breakpoint_toggle(dbg, 0x8000), 0);  // removes the exec one
    EXPECT_EQ(colecodebug_breakpoint_toggle(dbg, 0x8000), 1);  // adds it back with a new id
    EXPECT_EQ(colecodebug_bp_is_set(dbg, 0x8000), 1);
    colecodebug_breakpoint_clear(dbg);
    for (int i = 0; i < COLECODEBUG_MAX_BREAKPOINTS; ++i)
        ASSERT_GT(colecodebug_breakpoint_add(dbg, COLECODEBUG_BP_EXEC, static_cast<uint16_t>(i), 0, nullptr, err, sizeof err), 0);
    EXPECT_EQ(colecodebug_breakpoint_add(dbg, COLECODEBUG_BP_EXEC, 0x200, 0, nullptr, err, sizeof err), -1);
    EXPECT_STREQ(err, "too many breakpoints");
    ASSERT_EQ(colecodebug_breakpoint_list(dbg, list, 1), 1);
    colecodebug_breakpoint_remove(dbg, list[0].id);
    const int next = colecodebug_breakpoint_add(dbg, COLECODEBUG_BP_EXEC, 0x200, 0, nullptr, err, sizeof err);
    EXPECT_EQ(next, 133);  // ids are never reused
    colecodebug_destroy(dbg);
    int32_t value;
    EXPECT_EQ(colecodebug_eval(nullptr, "1", &value, err, sizeof err), -1);
    EXPECT_STREQ(err, "no debugger");
}

TEST(RunControl, DetachingWhileStoppedLeavesTheDebuggerRunningWithItsBreakpoints) {
    debugged_machine m(transcript_cartridge());
    char err[128];
    colecodebug_breakpoint_add(m.dbg, COLECODEBUG_BP_EXEC, 0x8055, 0x8055, nullptr, err, sizeof err);
    EXPECT_EQ(m.until_stop([&] { m.start_thread(); }), "breakpoint: exec $8055");
    EXPECT_EQ(colecodebug_is_paused(m.dbg), 1);
    m.stop_thread();
    colecodebug_detach(m.dbg);
    EXPECT_EQ(colecodebug_is_paused(m.dbg), 0);
    uint16_t list[4];
    EXPECT_EQ(colecodebug_bp_list(m.dbg, list, 4), 1);
    EXPECT_EQ(colecodebug_wait_stop(m.dbg, colecodebug_stop_serial(m.dbg), 20), 0);
    char text[64];
    int pc = 0;
    colecodebug_stop_text(m.dbg, text, sizeof text, &pc);
    EXPECT_STREQ(text, "running");
    EXPECT_EQ(pc, -1);
}

}  // namespace
