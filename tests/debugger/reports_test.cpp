// Machine state reports: the sound chips and the I/O state as set up on purpose by a test cartridge, with and without
// the Super Game Module, through the records and the console's "sound" and "io" commands; controller word decoding.
#include "debugger/reports.h"

#include <gtest/gtest.h>

#include <string>

#include "debugger/console.h"
#include "debugger_fixture.h"

namespace {

// OUT ($FF): tone 1 period $1AB, attenuation 5; noise white, rate 1 (the last write latches register 6); tones 2
// and 3 keep the periods the chip model powers up with. Then the AY: R0=$34, R1=$01, R7=$36 (channel A's tone and
// noise on, B and C off), R8=$1F (level 15, envelope), R11=$10, R12=$02, R13=$0E, register 13 left selected. JR $.
std::vector<uint8_t> sound_cartridge() {
    std::vector<uint8_t> code = {0x31, 0x00, 0x74};
    const auto out = [&code](uint8_t port, uint8_t value) {
        code.insert(code.end(), {0x3E, value, 0xD3, port});
    };
    out(0xFF, 0x8B);
    out(0xFF, 0x1A);
    out(0xFF, 0x95);
    out(0xFF, 0xE5);
    const std::pair<uint8_t, uint8_t> ay[] = {{0, 0x34}, {1, 0x01}, {7, 0x36}, {8, 0x1F}, {11, 0x10}, {12, 0x02}, {13, 0x0E}};
    for (const auto& [reg, value] : ay) {
        out(0x50, reg);
        out(0x51, value);
    }
    code.insert(code.end(), {0x18, 0xFE});
    return make_cartridge(0x8030, {{0x8030, code}});
}

uint16_t loop_address() {
    return static_cast<uint16_t>(0x8030 + 3 + 4 * 4 + 7 * 8);
}

std::string sound_report(int sgm) {
    debugged_machine m(sound_cartridge(), sgm);
    char err[64];
    colecodebug_breakpoint_add(m.dbg, COLECODEBUG_BP_EXEC, loop_address(), loop_address(), nullptr, err, sizeof err);
    EXPECT_EQ(m.until_stop([&] { m.start_thread(); }).rfind("breakpoint: exec", 0), 0u);
    colecodebug_sound record;
    EXPECT_EQ(colecodebug_sound_get(m.dbg, &record), 1);
    EXPECT_EQ(record.tone_periods[0], 0x1AB);
    EXPECT_EQ(record.noise_rate, 1);
    char out[2048];
    colecodebug_command(m.dbg, "sound", out, sizeof out);
    return out;
}

TEST(Reports, SoundChipsAsSetUp) {
    EXPECT_EQ(sound_report(0),
              "SN76489: latched register 6\n"
              "  tone 1: period  427 (262.0 Hz)  attenuation  5  level 10\n"
              "  tone 2: period    1 (111860.8 Hz)  attenuation 15  level  0\n"
              "  tone 3: period    1 (111860.8 Hz)  attenuation 15  level  0\n"
              "  noise: white, rate 1 (3495.6 Hz)  attenuation 15  level  0\n");
    const std::string with_sgm = sound_report(1);
    EXPECT_NE(with_sgm.find("AY-3-8910 (Super Game Module): register D\n   R0=34 R1=01 R2=00 R3=00 R4=00 R5=00 R6=00 "
                            "R7=36 R8=1F R9=00 RA=00 RB=10 RC=02 RD=0E RE=00 RF=00\n"
                            "  A: period  308 (363.2 Hz) tone noise level 15 envelope\n"
                            "  B: period    0 (111860.8 Hz) level 0\n"
                            "  C: period    0 (111860.8 Hz) level 0\n"
                            "  noise 0  envelope 528 shape E\n"),
              std::string::npos)
        << with_sgm;
}

TEST(Reports, ControllerWords) {
    colecodebug_port port;
    colecodebug_port_decode(0xFFFF, &port);
    EXPECT_EQ(port.joystick_read, 0xFF);
    EXPECT_EQ(port.keypad_read, 0xFF);
    EXPECT_EQ(port.key, -1);
    colecodebug_port_decode(0xFEF1, &port);
    EXPECT_EQ(port.up, 1);
    EXPECT_EQ(port.right + port.down + port.left + port.fire_left + port.fire_right, 0);
    EXPECT_EQ(port.key, 1);
    EXPECT_EQ(port.keypad_read, 0x40 | 0x0D | 0xB0);
    EXPECT_EQ(port.joystick_read, 0xFE);
    struct key_case {
        uint16_t word;
        const char* text;
    };
    for (const key_case c : {key_case{0x7F7A, "*"}, key_case{0x7F7B, "#"}, key_case{0x7F7C, ""}, key_case{0x7F70, "0"}}) {
        colecodebug_port_decode(c.word, &port);
        EXPECT_STREQ(port.key_text, c.text) << c.word;
    }
    colecodebug_port_decode(0xBFBF, &port);  // fire-L is bit 14, fire-R bit 6
    EXPECT_EQ(port.fire_left, 1);
    EXPECT_EQ(port.fire_right, 1);
}

TEST(Reports, IoReportOfAStoppedMachine) {
    debugged_machine m(sound_cartridge(), 1);
    char err[64];
    colecodebug_breakpoint_add(m.dbg, COLECODEBUG_BP_EXEC, loop_address(), loop_address(), nullptr, err, sizeof err);
    ASSERT_EQ(m.until_stop([&] { m.start_thread(); }).rfind("breakpoint: exec", 0), 0u);
    char out[2048];
    colecodebug_command(m.dbg, "io", out, sizeof out);
    const std::string io = out;
    EXPECT_NE(io.find("  port 1      word 7F7F  reads FF / FF  idle\n"), std::string::npos) << io;
    EXPECT_NE(io.find("Memory        control "), std::string::npos) << io;
    EXPECT_NE(io.find("  game mode\n"), std::string::npos) << io;
    EXPECT_NE(io.find("Super Game Module   RAM off, BIOS on, AY register D\n  AY 34 01 00 00 00 00 00 36 1F 00 00 10 02 0E "
                      "00 00\n"),
              std::string::npos)
        << io;
    EXPECT_NE(io.find("Beam          line "), std::string::npos) << io;
}

TEST(Reports, NothingWhileRunning) {
    debugged_machine m(sound_cartridge());
    m.start_thread();
    colecodebug_sound record;
    EXPECT_EQ(colecodebug_sound_get(m.dbg, &record), 0);
    EXPECT_EQ(record.valid, 0);
    char out[256];
    colecodebug_command(m.dbg, "sound", out, sizeof out);
    EXPECT_STREQ(out, "stop the machine first\n");
}

}  // namespace

namespace {

// With the fire buttons exchanged the CPU reads fire-L (bit 14) on the keypad half and fire-R on the joystick half:
// the io report's reads follow the machine, its state text keeps naming the button pressed.
std::string port_line_with_fire_left(int swap_fire) {
    adamcore_config config{};
    config.bios_data = kz_guest_image_find("openboot")->data;
    config.machine_kind = 1;
    config.swap_fire = swap_fire;
    adamcore* core = adamcore_create(&config);
    const std::vector<uint8_t> cart = make_cartridge(0x8030, {{0x8030, {0x18, 0xFE}}});
    EXPECT_GE(adamcore_cart_insert(core, cart.data(), static_cast<long>(cart.size())), 0);
    adamcore_set_joystick(core, 0, 0x3F7F);
    debugged_machine m(core);
    EXPECT_EQ(m.until_stop([&] {
        colecodebug_pause(m.dbg);
        m.start_thread();
    }).rfind("paused at", 0), 0u);
    char out[2048];
    colecodebug_command(m.dbg, "io", out, sizeof out);
    const std::string io = out;
    const size_t at = io.find("  port 1");
    return at == std::string::npos ? io : io.substr(at, io.find('\n', at) - at);
}

}  // namespace

TEST(Reports, IoReadsFollowSwappedFireButtons) {
    EXPECT_EQ(port_line_with_fire_left(0), "  port 1      word 3F7F  reads BF / FF  fire-L");
    EXPECT_EQ(port_line_with_fire_left(1), "  port 1      word 3F7F  reads FF / BF  fire-L");
}
