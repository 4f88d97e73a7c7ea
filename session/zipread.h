// Zip archive reader: lists the entries of a zip archive held in a file or in memory and extracts single entries that
// are stored or deflated, each checked against its CRC-32. BIOS sets come as zips, sometimes zips inside zips.
//
// Interface: zipread_open / zipread_open_memory give a handle (null on failure), zipread_count/name/size/crc list the
// central directory, zipread_extract gives a new buffer (release it with std::free), zipread_inflate decodes one raw
// DEFLATE stream (inflate.h), zipread_crc32 is zip's CRC-32.
//
// Structures (PKWARE APPNOTE 4.3): end of central directory 0x06054B50, central directory headers 0x02014B50, local
// file headers 0x04034B50, all little-endian. The end record is searched for backwards over the last 65,557 bytes (its
// 22 bytes plus the longest comment).
//
// Hostile archives: entries whose stored data overlap each other or the central directory (one compressed stream
// listed many times over, the classic zip bomb) make the open fail. Every archive has a budget of inflated bytes,
// ZIPREAD_INFLATE_BUDGET_BYTES, shared with the archives opened from its entries (zipread_open_entry), so neither
// many entries nor nesting can make one file cost more than that: an extract past it fails and
// zipread_over_budget says so, for a "too large" refusal.
//
// Not supported: ZIP64 (its markers are refused), encryption (refused), methods other than stored and deflated,
// multi-disk archives, data descriptors beyond what the central directory already says (sizes and CRC come from
// there). A malformed central directory entry ends the list instead of failing the open.
//
// Checked against: archives made by Info-ZIP's zip tool and Python's zipfile, nested two deep; crafted archives for
// each refusal (tests/session/zipread_test.cpp); a libFuzzer target (tests/fuzz/zip_fuzz.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

struct zipread;

constexpr uint64_t ZIPREAD_INFLATE_BUDGET_BYTES = 64u * 1024 * 1024;

zipread* zipread_open(const char* path);
zipread* zipread_open_memory(const uint8_t* bytes, size_t length);  // the bytes are copied
// Extracts entry `index` (at most size_limit bytes) and opens it as an archive that shares this archive's budget.
// → handle or null.
zipread* zipread_open_entry(zipread* archive, int index, size_t size_limit);
void zipread_close(zipread* archive);
// 1 when an extract of this archive (or one opened from its entries) failed because the budget was spent, else 0.
int zipread_over_budget(const zipread* archive);

int zipread_count(const zipread* archive);
const char* zipread_name(const zipread* archive, int index);  // "/" for every "\"; "" out of range
uint32_t zipread_size(const zipread* archive, int index);     // uncompressed size; 0 out of range
uint32_t zipread_crc(const zipread* archive, int index);      // 0 out of range

// 0 with a new buffer of *length_out bytes (at least one byte allocated, free with std::free), or -1 for an encrypted
// entry, an entry larger than size_limit, an unknown method, a damaged header, a decoding failure or a CRC mismatch.
int zipread_extract(zipread* archive, int index, uint8_t** bytes_out, size_t* length_out, size_t size_limit);

int zipread_inflate(const uint8_t* input, size_t input_length, uint8_t* output, size_t output_length);

// CRC-32 as zip uses it (reflected, polynomial 0xEDB88320, initial value and final inversion 0xFFFFFFFF).
uint32_t zipread_crc32(const uint8_t* bytes, size_t length);
