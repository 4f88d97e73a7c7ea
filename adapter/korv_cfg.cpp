// The configuration text of data block channel stream 1 (see korv_cfg.h).
//
// Text: a 256-byte buffer holding at most 255 bytes and a terminating NUL; bytes past that are dropped, so a long
// text keeps its beginning. A NUL inside the text ends it for the scan, as it would for the runtime's own reader.
// Scan: line by line; whitespace (space, tab, CR, LF) before a line's first character is skipped, a line that then
// begins with "mapper=" gives the value and the first such line wins; any other line is skipped to its line feed.
//
// Timing: none; called once per stream message on the emulator thread.
// Checked against the runtime's configuration lines ("mapper=megacart", "mapper=sgc") and the tests in
// tests/adapter/korv_cfg_test.cpp.
#include "adapter/korv_cfg.h"

#include <cstring>

namespace {

constexpr char mapper_key[] = "mapper=";
constexpr size_t mapper_key_chars = sizeof mapper_key - 1;

bool is_line_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool ends_value(char c) {
    return c == '\0' || c == '\n' || c == '\r' || c == ' ';
}

}  // namespace

void korv_cfg_open(korv_cfg* cfg) {
    korv_cfg_clear(cfg);
}

void korv_cfg_clear(korv_cfg* cfg) {
    if (cfg == nullptr) return;
    cfg->length = 0;
    cfg->text[0] = '\0';
}

void korv_cfg_write(korv_cfg* cfg, const uint8_t* bytes, size_t length) {
    if (cfg == nullptr || bytes == nullptr) return;
    const size_t room = KORV_CFG_TEXT_BYTES - 1 - cfg->length;
    const size_t taken = length < room ? length : room;
    std::memcpy(cfg->text + cfg->length, bytes, taken);
    cfg->length += static_cast<uint32_t>(taken);
    cfg->text[cfg->length] = '\0';
}

void korv_cfg_close(korv_cfg* cfg, int aborted) {
    if (cfg == nullptr) return;
    cfg->mapper[0] = '\0';
    if (aborted) return;
    const char* p = cfg->text;
    while (*p != '\0') {
        while (is_line_space(*p))
            ++p;
        if (*p == '\0') break;
        if (std::strncmp(p, mapper_key, mapper_key_chars) == 0) {
            p += mapper_key_chars;
            size_t n = 0;
            while (n < KORV_CFG_MAPPER_BYTES - 1 && !ends_value(p[n])) {
                cfg->mapper[n] = p[n];
                ++n;
            }
            cfg->mapper[n] = '\0';
            return;
        }
        while (*p != '\0' && *p != '\n')
            ++p;
    }
}

const char* korv_cfg_mapper(const korv_cfg* cfg) {
    if (cfg == nullptr || cfg->mapper[0] == '\0') return nullptr;
    return cfg->mapper;
}
