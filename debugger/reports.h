// Machine state reports for the debugger's views and console. So far: the sound chips (SN76489 and, with the Super
// Game Module, the AY-3-8910) as a record and as the console's text. Read from a stopped machine only.
//
// Checked against: tests/debugger/reports_test.cpp (chip states set up on purpose by a test cartridge).
#pragma once

#include <cstddef>
#include <cstdint>

#include "debugger/debugger.h"

struct colecodebug_sound {
    int valid;
    int sn_latched_register;
    int tone_periods[3];         // 10-bit; 0 shows as 1024
    double tone_hz[3];
    int attenuations[4];         // tones 1-3, noise
    int levels[4];               // 15 - attenuation
    int noise_control;
    int noise_white;
    int noise_rate;
    double noise_hz;
    int ay_present;
    uint8_t ay_register;
    uint8_t ay_registers[16];
    int ay_periods[3];
    double ay_hz[3];
    int ay_tone_on[3];
    int ay_noise_on[3];
    int ay_levels[3];
    int ay_envelope_mode[3];
    int ay_noise_period;
    int ay_envelope_period;
    int ay_envelope_shape;
};

// → 1 with the record filled, or 0 (record zeroed) when the machine is not stopped.
int colecodebug_sound_get(colecodebug* dbg, colecodebug_sound* out);
// The console's sound report; → its length (0 when the machine is not stopped).
int colecodebug_sound_text(colecodebug* dbg, char* buf, size_t size);

// The controller block of the I/O report, decoded from a controller word (low byte keypad half, high byte joystick
// half, active low).
struct colecodebug_port {
    uint16_t word;
    uint8_t joystick_read;  // high byte OR 0xB0
    uint8_t keypad_read;    // (word AND 0x40) OR keypad code OR 0xB0
    int up, right, down, left, fire_left, fire_right;
    int key;                // 0-11, or -1
    char key_text[2];       // "0"-"9", "*", "#", or empty
};

void colecodebug_port_decode(uint16_t word, colecodebug_port* out);
// The console's io report (controllers, VDP, CPU lines, beam, memory control, Super Game Module); → its length
// (0 when the machine is not stopped).
int colecodebug_io_state(colecodebug* dbg, char* buf, size_t size);
