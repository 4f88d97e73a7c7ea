// Machine state reports for the debugger's views and console: the sound chips (SN76489 and, with the Super Game
// Module, the AY-3-8910), the I/O state, the cartridge and the memory map, as records and as the console's texts.
// Read from a stopped machine only: the core is not read behind the emulator thread's back.
//
// The memory map is built from the same inputs the core maps from (memory control, net register, the Super Game
// Module's switches, the machine's mode and what sits in the cartridge slot), so it names what a CPU access really
// reaches, ADAM mode included.
//
// Checked against: tests/debugger/reports_test.cpp and map_cart_test.cpp (machine states set up on purpose).
#pragma once

#include <cstddef>
#include <cstdint>

#include "adapter/korvane_cart.h"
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

// --- The cartridge slot ----------------------------------------------------------------------------------------------

// What sits in the cartridge slot as a device: the adapter cartridge, or a plain bank-switching device (the headless
// runner's), described by the adapter's info record (only kind, size and bank are meaningful for a plain device).
struct colecodebug_cart_device {
    int is_adapter;
    coleco_cart_info info;
};
// → 1 with out filled, 0 when the slot holds no device. Called with the debugger lock held; must not call back.
using colecodebug_cart_source = int (*)(void* user, colecodebug_cart_device* out);
// Free-standing objects name their slot's device here; bound to the host, the host's adapter cartridge is used.
void colecodebug_set_cart_source(colecodebug* dbg, colecodebug_cart_source source, void* user);

struct colecodebug_cart {
    int valid;
    char machine[32];     // "ColecoVision", or "ADAM" in ADAM mode
    int sgm;
    int device;           // a cartridge device serves the slot
    int adapter;          // ... and it is the adapter cartridge
    int link_up;
    int mailbox_live;
    char kind[24];        // mapper kind name
    int size;
    int bank;             // the current bank for megacart and activision, else -1
    char endpoint[128];
    int plain_rom_size;   // without a device: the plain image in the machine's own cartridge area, 0 = none
};

// → 1 with the record filled; 0 (record zeroed, bank -1) when the machine is not stopped.
int colecodebug_cart_info(colecodebug* dbg, colecodebug_cart* out);
// The one-line cartridge summary (no line feed); "no machine" without a core, "the machine is running (stop it
// first)" while it runs. → its length.
int colecodebug_cart_summary(colecodebug* dbg, char* buf, size_t size);

// --- The memory map ------------------------------------------------------------------------------------------------

constexpr int COLECODEBUG_MAP_NAME_CHARS = 64;
constexpr int COLECODEBUG_MAP_MAX_REGIONS = 16;

struct colecodebug_region {
    uint16_t first;
    uint16_t last;
    int readable;
    int writable;
    char name[COLECODEBUG_MAP_NAME_CHARS];
};

struct colecodebug_region_list {
    colecodebug_region* regions;
    int count;
    int max;
};

// Appends a region, merged into the previous one when that has the same flags and name and ends right before
// first; regions past max are dropped.
void map_add(colecodebug_region_list* list, uint16_t first, uint16_t last, int readable, int writable,
             const char* name);
// Fills up to max regions in address order; → the count, 0 when the machine is not stopped.
int colecodebug_memory_map(colecodebug* dbg, colecodebug_region* regions, int max);
