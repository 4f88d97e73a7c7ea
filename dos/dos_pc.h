// The DOS-services interface the four Korvane DOS utilities are written against, and the simulated PC that
// implements it on this host.
//
// Interface: the utilities see a PC the way a real-mode DOS program does — a 1 MiB memory with the interrupt vector
// table at 0000:0000, the BIOS data area at 0040:0000 (shift flags 0x17, keyboard ring head 0x1A, tail 0x1C, ring
// 0x1E-0x3D), the colour text screen at B800:0000, and software interrupts raised with a register record
// (`dos_int`). An interrupt vector points at a handler; handlers here are native C++ functions registered at fake
// far addresses in segment F000 (`dos_pc_add_handler`), so a resident program hooks and chains vectors exactly as it
// would on DOS: read the old vector (INT 21h AH=35h), set its own (AH=25h), call the old one (`dos_call_far`).
//
// Services of the simulated DOS (INT 21h): AH=08h key without echo, 25h/35h vectors, 30h version, 31h stay
// resident, 3Ch/3Dh/3Eh/3Fh/40h files (mapped onto a host folder, drive letters ignored), 4404h IOCTL drive query
// (answered by the driver, see dos_driver.h), 48h/49h memory blocks, 52h list of lists, 5D06h swappable data area,
// 62h current PSP. INT 2Fh ends in DOS's own handler, which answers AX=1223h (is the SDA's first FCB-style name a
// character device) and leaves everything else unchanged. INT 16h AH=00h/01h read the BIOS keyboard ring. INT 09h
// (BIOS) and INT 28h (idle) do nothing by default. Ports: 0x60 returns the last scan code set by the test, 0x61 the
// keyboard control value; writes to 0x20 and 0x61 are recorded.
//
// DOS internal structures (for the network redirector): list of lists at 0100:0000 (CDS array pointer at 0x16, last
// drive at 0x21), the CDS array after it (entries of 0x51 bytes on DOS 3.x, 0x58 on DOS 4+), the swappable data
// area at 01B0:0000 (current DTA far pointer at 0x0C). Tests fill them the way DOS would before raising INT 2Fh.
//
// Timing model: none; every call completes at once. Not emulated: an x86 CPU (handlers are native code), DOS
// internals beyond the fields above, the FAT file system (files live in a host folder), EMS/XMS. Checked against the
// DOS programmer's references for the interrupt calls and the BIOS data area layout.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

constexpr uint16_t DOS_FLAG_CARRY = 0x0001;
constexpr uint16_t DOS_FLAG_ZERO = 0x0040;

constexpr uint16_t DOS_BIOS_SEGMENT = 0x0040;
constexpr uint16_t DOS_BDA_SHIFT_FLAGS = 0x17;
constexpr uint16_t DOS_BDA_KEYBOARD_HEAD = 0x1A;
constexpr uint16_t DOS_BDA_KEYBOARD_TAIL = 0x1C;
constexpr uint16_t DOS_BDA_KEYBOARD_RING_START = 0x1E;
constexpr uint16_t DOS_BDA_KEYBOARD_RING_END = 0x3E;  // one past the last byte
constexpr uint16_t DOS_SCREEN_SEGMENT = 0xB800;
constexpr uint16_t DOS_LIST_OF_LISTS_SEGMENT = 0x0100;
constexpr uint16_t DOS_CDS_SEGMENT = 0x0110;
constexpr uint16_t DOS_SDA_SEGMENT = 0x01B0;
constexpr uint16_t DOS_HANDLER_SEGMENT = 0xF000;
constexpr uint8_t DOS_LAST_DRIVE = 26;

struct dos_regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, sp = 0, ds = 0, es = 0, flags = 0;
};

inline uint8_t dos_lo(uint16_t word) {
    return static_cast<uint8_t>(word & 0xFF);
}
inline uint8_t dos_hi(uint16_t word) {
    return static_cast<uint8_t>(word >> 8);
}
inline void dos_set_lo(uint16_t& word, uint8_t value) {
    word = static_cast<uint16_t>((word & 0xFF00) | value);
}
inline void dos_set_hi(uint16_t& word, uint8_t value) {
    word = static_cast<uint16_t>((word & 0x00FF) | (value << 8));
}
inline uint16_t dos_word(uint8_t high, uint8_t low) {
    return static_cast<uint16_t>((high << 8) | low);
}

struct dos_far {
    uint16_t segment = 0;
    uint16_t offset = 0;
    bool operator==(const dos_far&) const = default;
};
inline uint32_t dos_linear(dos_far at) {
    return (static_cast<uint32_t>(at.segment) << 4) + at.offset;
}
inline dos_far dos_far_add(dos_far at, uint16_t bytes) {
    return {at.segment, static_cast<uint16_t>(at.offset + bytes)};
}

struct dos_pc;
using dos_handler_fn = void (*)(dos_pc& pc, dos_regs& regs, void* context);

struct dos_memory_block {
    uint16_t segment;
    uint16_t paragraphs;
    bool in_use;
};

struct dos_host_file {
    std::FILE* file = nullptr;
};

struct dos_driver;

struct dos_pc {
    std::vector<uint8_t> memory;  // 1 MiB + 64 KiB so that FFFF:FFFF stays inside
    struct handler {
        dos_handler_fn fn;
        void* context;
    };
    std::vector<handler> handlers;  // handler i lives at F000:(i * 4)

    uint8_t dos_major = 5, dos_minor = 0;
    std::string files_root;            // host folder that holds the DOS files
    std::vector<dos_host_file> files;  // index = handle; 0-4 are the standard devices
    std::vector<dos_memory_block> blocks;
    uint16_t current_psp = 0;
    bool stay_resident = false;                        // set by INT 21h AH=31h during a program run
    std::vector<std::shared_ptr<void>> resident_data;  // state of resident programs, alive as long as the PC

    std::string out, err;       // what programs wrote to standard output and standard error
    bool echo_to_host = false;  // also write output to the host's stdout/stderr
    std::string console_input;  // typed characters for AH=08h once the BIOS keyboard ring is empty
    std::function<bool(std::string&)> read_host_line;  // refills console_input (host programs); may be empty

    uint8_t port60_scan_code = 0;
    uint8_t port61_value = 0;
    std::vector<std::pair<uint16_t, uint8_t>> port_writes;  // (port, value) in order

    dos_driver* driver = nullptr;  // answers INT 21h AX=4404h and INT F5h when set
};

// Sets up memory, the vector table with the BIOS and DOS handlers, the BIOS data area and DOS's structures.
// files_root: host folder for the DOS file calls. → 0.
int dos_pc_init(dos_pc& pc, const std::string& files_root);

// Memory access (offsets wrap inside their segment the way 8086 addressing does for the first byte only).
uint8_t* dos_mem(dos_pc& pc, dos_far at);
uint8_t dos_peek8(dos_pc& pc, dos_far at);
uint16_t dos_peek16(dos_pc& pc, dos_far at);
dos_far dos_peek_far(dos_pc& pc, dos_far at);
void dos_poke8(dos_pc& pc, dos_far at, uint8_t value);
void dos_poke16(dos_pc& pc, dos_far at, uint16_t value);
void dos_poke_far(dos_pc& pc, dos_far at, dos_far value);
void dos_poke_bytes(dos_pc& pc, dos_far at, const void* bytes, size_t length);
void dos_peek_bytes(dos_pc& pc, dos_far at, void* bytes, size_t length);
// NUL-terminated text at `at`, at most max_bytes long.
std::string dos_peek_text(dos_pc& pc, dos_far at, size_t max_bytes);

// Registers a native handler and returns its far address (for vectors and chaining).
dos_far dos_pc_add_handler(dos_pc& pc, dos_handler_fn fn, void* context);
dos_far dos_pc_get_vector(dos_pc& pc, uint8_t vector);
void dos_pc_set_vector(dos_pc& pc, uint8_t vector, dos_far handler);
// Raises software interrupt `vector` through the vector table. A vector that points at no handler returns at once.
void dos_int(dos_pc& pc, uint8_t vector, dos_regs& regs);
// Calls the handler at `handler` as an interrupt (PUSHF + CALL FAR), as chaining code does. → 0, -1 no handler.
int dos_call_far(dos_pc& pc, dos_far handler, dos_regs& regs);

uint8_t dos_port_in(dos_pc& pc, uint16_t port);
void dos_port_out(dos_pc& pc, uint16_t port, uint8_t value);

// Program output as C's stdio would do it (stream 1 standard output, 2 standard error).
void dos_print(dos_pc& pc, int stream, const std::string& text);
void dos_printf(dos_pc& pc, int stream, const char* format, ...) __attribute__((format(printf, 3, 4)));

// BIOS keyboard ring helpers for tests and programs. → 0, -1 when the ring is full / empty.
int dos_keyboard_push(dos_pc& pc, uint8_t ascii, uint8_t scan_code);
int dos_keyboard_free_cells(dos_pc& pc);

// A program run: argv[0] is the program name. `main` gets the PSP segment in pc.current_psp; its data segment
// (64 KiB after the PSP) is psp + 0x10. When the program did not stay resident its memory is freed afterwards.
using dos_program_fn = int (*)(dos_pc& pc, int argc, char** argv);
int dos_pc_run(dos_pc& pc, dos_program_fn main, const std::vector<std::string>& argv);
inline uint16_t dos_data_segment(uint16_t psp) {
    return static_cast<uint16_t>(psp + 0x10);
}
