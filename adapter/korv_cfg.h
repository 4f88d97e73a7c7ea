// The configuration text the adapter runtime may send on data block channel stream 1 before an image: a few
// "key=value" lines, of which the cartridge device reads only "mapper=<name>" (the mapper kind for the next image).
//
// Interface: open empties the text; write appends, keeping at most 255 bytes in all, always NUL-terminated; close
// (unless the stream was aborted) scans the text for the first line that begins with "mapper=" and keeps its value
// (at most 23 characters, up to a NUL, line feed, carriage return or space); korv_cfg_mapper returns it, or null
// when no such line was seen. Leading spaces, tabs, carriage returns and line feeds of a line are skipped.
//
// A plain record with no allocation; the cartridge device keeps one and uses it on the emulator thread only.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int KORV_CFG_TEXT_BYTES = 256;
constexpr int KORV_CFG_MAPPER_BYTES = 24;

struct korv_cfg {
    char text[KORV_CFG_TEXT_BYTES];
    uint32_t length;
    char mapper[KORV_CFG_MAPPER_BYTES];
};

void korv_cfg_open(korv_cfg* cfg);
void korv_cfg_write(korv_cfg* cfg, const uint8_t* bytes, size_t length);
void korv_cfg_close(korv_cfg* cfg, int aborted);
// → the mapper value of the last close, or null when there was none.
const char* korv_cfg_mapper(const korv_cfg* cfg);
void korv_cfg_clear(korv_cfg* cfg);
