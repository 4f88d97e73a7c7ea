// DEFLATE decoder (RFC 1951) for whole streams held in memory: the zip reader's entries and nothing else.
//
// Interface: inflate_decode(input, input length, output, output length) decodes one complete raw DEFLATE stream (no
// zlib or gzip wrapper) into a buffer whose size the caller already knows (the zip entry's uncompressed size). It
// succeeds only when the final block ends and exactly output-length bytes were produced.
//
// Timing model: none; one pass over the input, decoding Huffman codes bit by bit with canonical count/symbol tables
// (RFC 1951 3.2.2). Back references copy within the output buffer, which doubles as the 32 KiB window: there is no
// streaming and no separate window.
//
// Not supported: preset dictionaries and the zlib/gzip wrappers (zip entries carry raw streams).
//
// Checked against: streams zlib produces at levels 0-9 for a corpus of inputs, crafted streams for every error code
// (tests/session/inflate_test.cpp), and a libFuzzer target (tests/fuzz/inflate_fuzz.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

// Results. Every non-zero result is a failure; the codes tell a test which check refused the stream.
constexpr int INFLATE_OK = 0;
constexpr int INFLATE_ERR_INPUT = -1;               // input ran out, or block type 3
constexpr int INFLATE_ERR_STORED_LENGTH = -2;       // LEN/NLEN mismatch, or stored data truncated
constexpr int INFLATE_ERR_CODE_COUNTS = -3;         // more than 286 literal/length or 30 distance codes
constexpr int INFLATE_ERR_CODE_LENGTH_CODE = -4;    // code-length code over-subscribed or incomplete
constexpr int INFLATE_ERR_REPEAT_NO_PREVIOUS = -5;  // repeat code 16 as the first length
constexpr int INFLATE_ERR_REPEAT_OVERRUN = -6;      // a repeat runs past the declared count
constexpr int INFLATE_ERR_LITERAL_CODE = -7;        // literal/length code over-subscribed or incomplete
constexpr int INFLATE_ERR_DISTANCE_CODE = -8;       // distance code over-subscribed or incomplete
constexpr int INFLATE_ERR_NO_END_OF_BLOCK = -9;     // the literal/length code has no code for symbol 256
constexpr int INFLATE_ERR_BAD_SYMBOL = -10;         // a bit pattern that is no code, or length symbol 286/287
constexpr int INFLATE_ERR_DISTANCE_TOO_FAR = -11;   // distance reaches before the start of the output
constexpr int INFLATE_ERR_OUTPUT_FULL = -100;       // more output than the caller's length
constexpr int INFLATE_ERR_OUTPUT_LENGTH = -101;     // the stream ended short of the caller's length

int inflate_decode(const uint8_t* input, size_t input_length, uint8_t* output, size_t output_length);
