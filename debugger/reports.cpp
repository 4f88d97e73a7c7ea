// Machine state reports (see reports.h).
#include "debugger/reports.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "debugger/debugger_internal.h"

namespace {

// Prints the state of the sound chips and the I/O hardware of a stopped machine. Both reports
// check for the stop and copy raw state into locals under one hold of the debugger lock, then
// decode and format with the lock released. The sound text is printed from the decoded sound
// record, while the I/O text passes each controller word through the port decoder. Text is
// gathered in a string and cut to the caller's buffer at the end, and a machine that is not
// stopped leaves an empty string.
constexpr double clock_hz = 3579545.0;
constexpr double ay_clock_over_16_hz = 111860.8;  // the AY's tone unit runs at the CPU clock / 2 / 16

// Period 0 counts as 1024, which gives 109.2 Hz and avoids a division by zero. Period 254 gives
// 440.4 Hz.
double sn_tone_hz(int period) { return clock_hz / (32.0 * (period == 0 ? 1024 : period)); }

}  // namespace

int colecodebug_sound_get(colecodebug* dbg, colecodebug_sound* out) {
    // Cleared before any test, so each failure leaves a zeroed record with valid at 0. out itself
    // must not be null.
    std::memset(out, 0, sizeof *out);
    if (dbg == nullptr) return 0;
    // As used below, sn holds the latched register at 0, tone periods as low and high bytes from
    // 2, noise control at 8 and attenuations from 9. sgm holds the presence flag at 0, the
    // selected AY register at 3 and the sixteen AY registers from 4.
    uint8_t sn[13], sgm[20];
    {
        // The stop test and both reads share one hold of the lock, so the two copies describe the
        // same stop.
        dbg_guard guard(dbg->lock);
        if (!dbg_is_stopped_locked(dbg)) return 0;
        adamcore_psg_sn_state(dbg->core, sn);
        adamcore_sgm_state(dbg->core, sgm);
    }
    out->valid = 1;
    out->sn_latched_register = sn[0];
    for (int i = 0; i < 3; ++i) {
        // Joins the low and high bytes and keeps 10 bits: FE and 00 give 254. The raw value goes
        // to sn_tone_hz, which does its own mapping of 0.
        const int period = (sn[2 + 2 * i] | sn[3 + 2 * i] << 8) & 0x3FF;
        out->tone_periods[i] = period == 0 ? 1024 : period;
        out->tone_hz[i] = sn_tone_hz(period);
        out->attenuations[i] = sn[9 + i] & 0x0F;
    }
    out->attenuations[3] = sn[12] & 0x0F;
    // Attenuation runs opposite to loudness: 0 becomes level 15 and 15 becomes level 0.
    for (int i = 0; i < 4; ++i) out->levels[i] = 15 - out->attenuations[i];
    out->noise_control = sn[8];
    out->noise_white = (sn[8] >> 2) & 1;
    out->noise_rate = sn[8] & 3;
    // Rates 0 to 2 divide the clock by 512, 1024 and 2048, giving 6991.3, 3495.6 and 1747.8 Hz.
    // Rate 3 follows the third tone, so this has to come after the tone loop.
    out->noise_hz = out->noise_rate == 3 ? out->tone_hz[2] : clock_hz / (512.0 * (1 << out->noise_rate));
    // The AY fields below are filled even when this is 0; the text report tests it before printing
    // them.
    out->ay_present = sgm[0];
    out->ay_register = sgm[3];
    std::memcpy(out->ay_registers, sgm + 4, 16);
    const uint8_t* r = out->ay_registers;
    for (int i = 0; i < 3; ++i) {
        out->ay_periods[i] = (r[2 * i] | r[2 * i + 1] << 8) & 0x0FFF;
        // Period 0 sounds like period 1 here, which also avoids the division by zero.
        out->ay_hz[i] = out->ay_periods[i] == 0 ? ay_clock_over_16_hz : ay_clock_over_16_hz / out->ay_periods[i];
        // The enable bits are active low, tones in bits 0-2 and noise in bits 3-5. R7 = 3E leaves
        // only the tone of channel A on.
        out->ay_tone_on[i] = !((r[7] >> i) & 1);
        out->ay_noise_on[i] = !((r[7] >> (3 + i)) & 1);
        // The low four bits are the fixed level and bit 4 selects the envelope: 1F gives level 15
        // with envelope mode 1.
        out->ay_levels[i] = r[8 + i] & 0x0F;
        out->ay_envelope_mode[i] = (r[8 + i] >> 4) & 1;
    }
    out->ay_noise_period = r[6] & 0x1F;
    out->ay_envelope_period = r[11] + 256 * r[12];
    out->ay_envelope_shape = r[13] & 0x0F;
    return 1;
}

int colecodebug_sound_text(colecodebug* dbg, char* buf, size_t size) {
    if (buf == nullptr || size == 0) return 0;
    buf[0] = '\0';
    colecodebug_sound s;
    if (!colecodebug_sound_get(dbg, &s)) return 0;
    std::string text;
    char line[256];
    std::snprintf(line, sizeof line, "SN76489: latched register %d\n", s.sn_latched_register);
    text += line;
    for (int i = 0; i < 3; ++i) {
        std::snprintf(line, sizeof line, "  tone %d: period %4d (%.1f Hz)  attenuation %2d  level %2d\n", i + 1,
                      s.tone_periods[i], s.tone_hz[i], s.attenuations[i], s.levels[i]);
        text += line;
    }
    std::snprintf(line, sizeof line, "  noise: %s, rate %d (%.1f Hz)  attenuation %2d  level %2d\n",
                  s.noise_white ? "white" : "periodic", s.noise_rate, s.noise_hz, s.attenuations[3], s.levels[3]);
    text += line;
    if (s.ay_present) {
        // The line feed and indent at the end start the row that the register loop fills.
        std::snprintf(line, sizeof line, "AY-3-8910 (Super Game Module): register %X\n  ", s.ay_register);
        text += line;
        for (int i = 0; i < 16; ++i) {
            std::snprintf(line, sizeof line, " R%X=%02X", i, s.ay_registers[i]);
            text += line;
        }
        text += "\n";
        for (int i = 0; i < 3; ++i) {
            std::snprintf(line, sizeof line, "  %c: period %4d (%.1f Hz)%s%s level %d%s\n", 'A' + i, s.ay_periods[i],
                          s.ay_hz[i], s.ay_tone_on[i] ? " tone" : "", s.ay_noise_on[i] ? " noise" : "", s.ay_levels[i],
                          s.ay_envelope_mode[i] ? " envelope" : "");
            text += line;
        }
        std::snprintf(line, sizeof line, "  noise %d  envelope %d shape %X\n", s.ay_noise_period, s.ay_envelope_period,
                      s.ay_envelope_shape);
        text += line;
    }
    const int n = std::snprintf(buf, size, "%s", text.c_str());
    return n < static_cast<int>(size) ? n : static_cast<int>(size) - 1;
}

namespace {

// The keypad's 4-bit codes for key indices 0-11 (0-9, *, #), as the console's controller puts them on the bus.
constexpr uint8_t keypad_codes[12] = {0x0A, 0x0D, 0x07, 0x0C, 0x02, 0x03, 0x0E, 0x05, 0x01, 0x0B, 0x09, 0x06};
// Differs from all twelve key codes, so a keypad read with no key can't be taken for a key.
constexpr uint8_t no_key_code = 0x0F;

std::string port_state_text(const colecodebug_port& p) {
    std::string text;
    const auto add = [&text](const char* word) {
        if (!text.empty()) text += ' ';
        text += word;
    };
    if (p.up) add("up");
    if (p.right) add("right");
    if (p.down) add("down");
    if (p.left) add("left");
    if (p.fire_left) add("fire-L");
    if (p.fire_right) add("fire-R");
    // Tests for >= 0 because key 0 is a real key and -1 means none. The temporary string lives
    // until add has copied it.
    if (p.key >= 0) add((std::string("key ") + p.key_text).c_str());
    return text.empty() ? "idle" : text;
}

// Bit 14 (fire-L, joystick half) and bit 6 (fire-R, keypad half) exchanged, as the machine does on reads.
uint16_t fire_swapped(uint16_t word) {
    // Each fire bit moves eight places into the other's position. BFFF, with only fire-L pressed,
    // becomes FFBF, with only fire-R pressed.
    const uint16_t fire_left = word & 0x4000, fire_right = word & 0x0040;
    return static_cast<uint16_t>((word & ~0x4040) | fire_left >> 8 | fire_right << 8);
}

}  // namespace

void colecodebug_port_decode(uint16_t word, colecodebug_port* out) {
    std::memset(out, 0, sizeof *out);
    out->word = word;
    // Key indices 0-11 are keys; 12-15 in the low four bits mean no key.
    const int index = word & 0x0F;
    out->key = index < 12 ? index : -1;
    // B0 forces bits 7, 5 and 4 high, leaving fire in bit 6 and the directions in the low four
    // bits.
    out->joystick_read = static_cast<uint8_t>((word >> 8) | 0xB0);
    // Here the key index is replaced by its bus code. Word FFF5 is key 5 with no fire button: 40,
    // code 03 and B0 combine to F3.
    out->keypad_read = static_cast<uint8_t>((word & 0x40) | (out->key >= 0 ? keypad_codes[index] : no_key_code) | 0xB0);
    // A 0 bit means pressed, so each line is inverted: FEFF sets only up.
    out->up = !((word >> 8) & 1);
    out->right = !((word >> 9) & 1);
    out->down = !((word >> 10) & 1);
    out->left = !((word >> 11) & 1);
    out->fire_left = !((word >> 14) & 1);
    out->fire_right = !((word >> 6) & 1);
    // Only the first character is written; the memset has already supplied the terminating NUL,
    // and with no key the text stays empty.
    if (out->key >= 0) out->key_text[0] = index < 10 ? static_cast<char>('0' + index) : index == 10 ? '*' : '#';
}

int colecodebug_io_state(colecodebug* dbg, char* buf, size_t size) {
    if (buf == nullptr || size == 0) return 0;
    buf[0] = '\0';
    if (dbg == nullptr) return 0;
    // All bits high means nothing pressed, as the lines are active low.
    uint16_t words[2] = {0xFFFF, 0xFFFF};
    uint8_t strobe = 0, registers[8], status = 0, memory_control = 0, net = 0, sgm[20];
    uint16_t address = 0;
    uint32_t latch = 0;
    adamcore_cpu_aux_info aux{};
    adamcore_slot_info slot{};
    int line = 0, tstate = 0, game_mode = 0;
    uint64_t frames = 0;
    {
        // All the reads sit in one hold of the lock, so the lines of the report belong to the same
        // moment.
        dbg_guard guard(dbg->lock);
        if (!dbg_is_stopped_locked(dbg)) return 0;
        adamcore* core = dbg->core;
        adamcore_controller_state(core, words, &strobe);
        adamcore_vdp_state(core, registers, &status, &address);
        adamcore_vdp_latch_state(core, &latch);
        adamcore_cpu_aux(core, &aux);
        adamcore_debug_beam(core, &line, &frames);
        tstate = adamcore_debug_beam_tstate(core);
        adamcore_get_machine_state(core, &memory_control, &net, &game_mode);
        adamcore_sgm_state(core, sgm);
        adamcore_slot_state(core, &slot);
    }
    std::string text;
    char part[256];
    std::snprintf(part, sizeof part, "Controllers   strobe %s half ($%s)\n", strobe ? "joystick" : "keypad",
                  strobe ? "C0" : "80");
    text += part;
    for (int i = 0; i < 2; ++i) {
        colecodebug_port port;
        colecodebug_port_decode(words[i], &port);
        // With the fire buttons exchanged the CPU reads each fire line on the other half: the reads show that, the
        // state text keeps naming the buttons pressed.
        colecodebug_port reads = port;
        if (slot.swap_fire) colecodebug_port_decode(fire_swapped(words[i]), &reads);
        std::snprintf(part, sizeof part, "  port %d      word %04X  reads %02X / %02X  %s\n", i + 1, port.word,
                      reads.joystick_read, reads.keypad_read, port_state_text(port).c_str());
        text += part;
    }
    text += "VDP           R0-7";
    for (uint8_t r : registers) {
        std::snprintf(part, sizeof part, " %02X", r);
        text += part;
    }
    std::snprintf(part, sizeof part, "  status %02X  address %04X\n", status, address);
    text += part;
    // latch packs four values: the latched byte in bits 0-7, the waiting flag in bit 8, the
    // read-ahead byte in bits 16-23 and INT in bit 24. 01000142 prints latch 42, waiting,
    // read-ahead 00, INT asserted.
    std::snprintf(part, sizeof part, "  control port  latch %02X %s  read-ahead %02X  INT %s\n", latch & 0xFF,
                  (latch >> 8) & 1 ? "(waiting for the second byte)" : "(idle)", (latch >> 16) & 0xFF,
                  (latch >> 24) & 1 ? "asserted" : "low");
    text += part;
    // aux.flags is packed the same way: Q in bits 0-7, the EI shadow in bit 8, IRQ in bit 16 and
    // NMI in bit 24.
    std::snprintf(part, sizeof part, "CPU           NMI %s  IRQ %s  EI shadow %s  Q %02X  VBlank NMIs %llu\n",
                  (aux.flags >> 24) & 1 ? "pending" : "none", (aux.flags >> 16) & 1 ? "pending" : "none",
                  (aux.flags >> 8) & 1 ? "yes" : "no", aux.flags & 0xFF,
                  static_cast<unsigned long long>(aux.vblank_nmi_count));
    text += part;
    std::snprintf(part, sizeof part, "Beam          line %d, T-state %d, %llu frames\n", line, tstate,
                  static_cast<unsigned long long>(frames));
    text += part;
    std::snprintf(part, sizeof part, "Memory        control %02X  net %02X  %s mode\n", memory_control, net,
                  game_mode ? "game" : "ADAM");
    text += part;
    if (sgm[0]) {
        // The two switches read in opposite senses: a nonzero sgm[1] means the RAM is on, a
        // nonzero sgm[2] means the BIOS is off and RAM takes its place.
        std::snprintf(part, sizeof part, "Super Game Module   RAM %s, BIOS %s, AY register %X\n", sgm[1] ? "on" : "off",
                      sgm[2] ? "off (RAM)" : "on", sgm[3]);
        text += part;
        text += "  AY";
        for (int i = 0; i < 16; ++i) {
            std::snprintf(part, sizeof part, " %02X", sgm[4 + i]);
            text += part;
        }
        text += "\n";
    } else {
        text += "Super Game Module   not fitted\n";
    }
    const int n = std::snprintf(buf, size, "%s", text.c_str());
    // A report that was cut returns size - 1, the length really stored, not the length it would
    // have had.
    return n < static_cast<int>(size) ? n : static_cast<int>(size) - 1;
}
