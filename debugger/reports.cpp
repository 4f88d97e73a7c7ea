// Machine state reports (see reports.h).
#include "debugger/reports.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "debugger/debugger_internal.h"

namespace {

constexpr double clock_hz = 3579545.0;
constexpr double ay_clock_over_16_hz = 111860.8;  // the AY's tone unit runs at the CPU clock / 2 / 16

double sn_tone_hz(int period) { return clock_hz / (32.0 * (period == 0 ? 1024 : period)); }

}  // namespace

int colecodebug_sound_get(colecodebug* dbg, colecodebug_sound* out) {
    std::memset(out, 0, sizeof *out);
    if (dbg == nullptr) return 0;
    uint8_t sn[13], sgm[20];
    {
        dbg_guard guard(dbg->lock);
        if (!dbg_is_stopped_locked(dbg)) return 0;
        adamcore_psg_sn_state(dbg->core, sn);
        adamcore_sgm_state(dbg->core, sgm);
    }
    out->valid = 1;
    out->sn_latched_register = sn[0];
    for (int i = 0; i < 3; ++i) {
        const int period = (sn[2 + 2 * i] | sn[3 + 2 * i] << 8) & 0x3FF;
        out->tone_periods[i] = period == 0 ? 1024 : period;
        out->tone_hz[i] = sn_tone_hz(period);
        out->attenuations[i] = sn[9 + i] & 0x0F;
    }
    out->attenuations[3] = sn[12] & 0x0F;
    for (int i = 0; i < 4; ++i) out->levels[i] = 15 - out->attenuations[i];
    out->noise_control = sn[8];
    out->noise_white = (sn[8] >> 2) & 1;
    out->noise_rate = sn[8] & 3;
    out->noise_hz = out->noise_rate == 3 ? out->tone_hz[2] : clock_hz / (512.0 * (1 << out->noise_rate));
    out->ay_present = sgm[0];
    out->ay_register = sgm[3];
    std::memcpy(out->ay_registers, sgm + 4, 16);
    const uint8_t* r = out->ay_registers;
    for (int i = 0; i < 3; ++i) {
        out->ay_periods[i] = (r[2 * i] | r[2 * i + 1] << 8) & 0x0FFF;
        out->ay_hz[i] = out->ay_periods[i] == 0 ? ay_clock_over_16_hz : ay_clock_over_16_hz / out->ay_periods[i];
        out->ay_tone_on[i] = !((r[7] >> i) & 1);
        out->ay_noise_on[i] = !((r[7] >> (3 + i)) & 1);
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
