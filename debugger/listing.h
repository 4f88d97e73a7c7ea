// Debugger listings and save files: disassembly lines for the views and the console, scrolling a disassembly by rows,
// the register block, the save files (dis, mem, vram, regs) and raw video RAM access.
//
// Save files are written the way the program writes every file: to "<path>.tmp" beside the target, every write and
// the close checked, then renamed over the target; on any failure the temporary file is removed, the target is left
// as it was and the answer is "could not write <path>". A save needs something to save (a stopped machine): it is
// refused before the file is touched. Relative paths are taken from the process's working directory, and the
// message names the full path.
//
// Threads: each operation holds the debugger lock while it reads the machine, which must be stopped.
//
// Checked against: tests/debugger/listing_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "debugger/debugger.h"

struct colecodebug_line {
    uint16_t address;
    int is_pc;
    int has_breakpoint;       // an exec breakpoint covers the address
    int breakpoint_enabled;   // of the first such breakpoint
    int length;
    char bytes_text[32];      // "%02X " per instruction byte (a prefix run shows its first eight)
    char label[48];           // symbol exactly at the address
    char text[64];
    char target_label[64];    // jumps and calls: the symbol exactly at the target
};

struct colecodebug_vdp_snapshot_record {
    uint8_t vram[16384];
    uint8_t registers[8];
    uint8_t status;
    uint16_t address;
    uint16_t palette565[16];
};

// `count` consecutive lines from address; *pc_row = the last line at PC, or -1. → count, or 0 when not stopped.
int colecodebug_disassemble_lines(colecodebug* dbg, uint16_t address, colecodebug_line* lines, int count, int* pc_row);
// The address `rows` instructions after (rows > 0) or before (rows < 0) address.
uint16_t colecodebug_row_address(colecodebug* dbg, uint16_t address, int rows);
// The console's register block ("AF=... PC=...\nAF'=...\nflags: SZ-P-C\n"); → the length (0 when not stopped).
int colecodebug_regs_text(colecodebug* dbg, char* buf, size_t size);
// kind "dis", "mem", "vram" or "regs"; → 0 with "saved <path>", or -1 with the reason, in msg.
int colecodebug_save(colecodebug* dbg, const char* kind, const char* path, char* msg, size_t size);
int colecodebug_vdp_snapshot(colecodebug* dbg, colecodebug_vdp_snapshot_record* out);
int colecodebug_vdp_read(colecodebug* dbg, uint16_t address, uint8_t* out, int len);
// Writes video RAM (addresses modulo 16 KiB) of a stopped machine and bumps the generation, so views refill.
int colecodebug_vdp_write(colecodebug* dbg, uint16_t address, const uint8_t* data, int len);
