// DEFLATE decoder: every stream zlib makes for a corpus of inputs at levels 0-9 and its other strategies, and crafted
// streams that each trip one check, with the result code RFC 1951's rule gives.
#include "session/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// Runs the whole input through zlib in one deflate call. Finishing in one call needs room for the
// complete stream, so the buffer is sized with deflateBound, and Z_STREAM_END confirms that
// nothing is left over.
bytes zlib_raw_deflate(const bytes& input, int level, int strategy) {
    z_stream stream{};
    // Negative window bits: a raw DEFLATE stream, as zip entries carry it.
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    // deflateBound comes after deflateInit2 because the bound depends on the settings held in the
    // stream.
    bytes output(deflateBound(&stream, input.size()) + 16);
    // zlib's next_in is a non-const pointer by default, though deflate only reads through it; the
    // cast leaves the input unchanged.
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    output.resize(stream.total_out);
    deflateEnd(&stream);
    return output;
}

// Inputs that push the compressor towards different block types and matches. One generator with a
// fixed seed feeds "random", "mixed" and "rom-like" in that order, so runs repeat exactly, and an
// added draw changes the inputs built after it.
std::map<std::string, bytes> corpus() {
    std::map<std::string, bytes> inputs;
    inputs["empty"] = {};
    inputs["one byte"] = {0x42};
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "The quick brown fox jumps over the lazy dog " + std::to_string(i * 7919) + ".\n";
    inputs["text"] = bytes(text.begin(), text.end());
    std::mt19937 random(1951);
    bytes noise(100000);
    for (uint8_t& b : noise)
        b = static_cast<uint8_t>(random());
    inputs["random"] = noise;
    // 70000 bytes is more than the 32768-byte window, and more than the 65535 bytes one stored
    // block can hold, so level 0 needs several blocks.
    inputs["zeros past the window"] = bytes(70000, 0);
    bytes mixed;
    for (int i = 0; i < 50000; ++i)
        mixed.push_back(static_cast<uint8_t>((i % 251) < 40 ? random() : i / 300));
    // In each 251 bytes the first 40 are random; the others hold i / 300, a value that steps up
    // every 300 bytes, from 0 to 166.
    inputs["mixed"] = mixed;
    bytes bios_like(8192, 0xFF);
    for (size_t i = 0; i < 3000; ++i)
        bios_like[i] = static_cast<uint8_t>(random() & 0x3F);
    inputs["rom-like"] = bios_like;
    return inputs;
}

// Round trip: zlib compresses, inflate_decode must give back the same bytes. Each stream is also
// decoded into a buffer one byte too small, and at level 6 with its last byte missing. A failed
// ASSERT ends the whole test, while a failed EXPECT lets the remaining streams run.
TEST(InflateTest, DecodesEveryZlibStream) {
    const struct {
        const char* name;
        int strategy;
    } strategies[] = {{"default", Z_DEFAULT_STRATEGY},
                      {"fixed", Z_FIXED},
                      {"huffman only", Z_HUFFMAN_ONLY},
                      {"rle", Z_RLE},
                      {"filtered", Z_FILTERED}};
    for (const auto& [name, input] : corpus()) {
        for (const auto& strategy : strategies) {
            for (int level = 0; level <= 9; ++level) {
                bytes compressed = zlib_raw_deflate(input, level, strategy.strategy);
                // The extra byte gives the empty input real storage to point at; the decoder is
                // told only input.size(). The 0xEE fill makes a skipped write show up, for example
                // in the all-zero input.
                bytes output(input.size() + 1, 0xEE);
                int result = inflate_decode(compressed.data(), compressed.size(), output.data(), input.size());
                ASSERT_EQ(result, INFLATE_OK) << name << ", " << strategy.name << ", level " << level;
                // Drops the extra byte, since vectors of different sizes never compare equal.
                output.resize(input.size());
                ASSERT_EQ(output, input) << name << ", " << strategy.name << ", level " << level;
                // With an empty input, size() - 1 would wrap round to a huge capacity.
                if (!input.empty()) {
                    EXPECT_EQ(inflate_decode(compressed.data(), compressed.size(), output.data(), input.size() - 1),
                              INFLATE_ERR_OUTPUT_FULL)
                        << name << " into one byte too few";
                }
                // The code is left open because it depends on what the cut hits: short stored data
                // and a missing end-of-block code are different errors, as the crafted cases below
                // show.
                if (compressed.size() > 1 && level == 6) {
                    EXPECT_NE(inflate_decode(compressed.data(), compressed.size() - 1, output.data(), input.size()),
                              INFLATE_OK)
                        << name << " with its last byte cut";
                }
            }
        }
    }
}

// Builds DEFLATE bit streams: values go least significant bit first, Huffman codes most significant bit first.
struct bit_writer {
    bytes out;
    // Bits already filled in the last byte of `out`; 0 means the next bit opens a new byte.
    // Unwritten high bits stay 0, so a decoder sees them as zero padding.
    int used_bits = 0;
    void put(uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            if (used_bits == 0) out.push_back(0);
            // Fills each byte from bit 0 up. put(1, 1) then put(2, 2) appends the bits 1, 0, 1 and
            // gives 0x05.
            out.back() |= static_cast<uint8_t>(((value >> i) & 1) << used_bits);
            used_bits = (used_bits + 1) % 8;
        }
    }
    void put_code(uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i)
            put((code >> i) & 1, 1);
    }
};

// Canonical codes from code lengths (RFC 1951 3.2.2): symbol -> (code, length).
std::map<int, std::pair<uint32_t, int>> canonical_codes(const std::map<int, int>& lengths) {
    // Indexed by code length, so lengths must be 0 to 15, the longest DEFLATE allows.
    int count[16] = {};
    for (const auto& [symbol, length] : lengths)
        ++count[length];
    uint32_t next[16] = {};
    uint32_t code = 0;
    // Length 0 means "symbol not used"; counting those symbols would shift the first code of each
    // longer length.
    count[0] = 0;
    for (int bits = 1; bits < 16; ++bits) {
        // First code of each length. With one 1-bit and two 2-bit codes: length 1 starts at 0,
        // length 2 at (0 + 1) << 1 = 2, so the 2-bit codes are 10 and 11.
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::map<int, std::pair<uint32_t, int>> codes;
    // The map iterates in ascending symbol order, which canonical codes require among symbols of
    // equal length.
    for (const auto& [symbol, length] : lengths)
        codes[symbol] = {next[length]++, length};
    return codes;
}

// A dynamic block header: counts, the code-length code, then the given code-length symbols (symbol, repeat bits).
using length_step = std::pair<int, uint32_t>;
void put_dynamic_header(bit_writer& w, int literal_count, int distance_count, const std::map<int, int>& cl_lengths,
                        const std::vector<length_step>& steps) {
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    // The format sends at least four lengths, in the order above, and trailing zeros may be left
    // off. Symbol 1 stands at index 17, so a code that uses it sends 18 lengths.
    int sent = 4;
    for (int i = 0; i < 19; ++i) {
        if (cl_lengths.count(order[i])) sent = std::max(sent, i + 1);
    }
    w.put(1, 1);  // final
    w.put(2, 2);  // dynamic
    w.put(static_cast<uint32_t>(literal_count - 257), 5);
    w.put(static_cast<uint32_t>(distance_count - 1), 5);
    w.put(static_cast<uint32_t>(sent - 4), 4);
    for (int i = 0; i < sent; ++i) {
        auto found = cl_lengths.find(order[i]);
        w.put(found == cl_lengths.end() ? 0 : static_cast<uint32_t>(found->second), 3);
    }
    auto codes = canonical_codes(cl_lengths);
    for (const auto& [symbol, repeat] : steps) {
        // Each step's symbol must be in cl_lengths: operator[] would otherwise insert a
        // zero-length code and write no bits for it.
        w.put_code(codes[symbol].first, codes[symbol].second);
        // `repeat` is the raw extra-bits value, not the run length: symbols 16 and 17 add 3 to it,
        // symbol 18 adds 11.
        if (symbol == 16) w.put(repeat, 2);
        if (symbol == 17) w.put(repeat, 3);
        if (symbol == 18) w.put(repeat, 7);
    }
}

// Code-length code used by the crafted blocks: 1 -> "0", 0 -> "10", 18 -> "11".
const std::map<int, int> small_cl_code = {{1, 1}, {0, 2}, {18, 2}};

// 257 literal/length lengths: length 1 at `ones` (ascending, below 256 except 256 itself), 0 elsewhere.
std::vector<length_step> literal_lengths(std::vector<int> ones) {
    std::vector<length_step> steps;
    int position = 0;
    for (int one : ones) {
        // Symbol 18 covers 11 to 138 zeros; a shorter rest is written as single zeros below. For
        // {0, 1, 256} the 254 zeros between 1 and 256 become runs of 138 and 116, with repeat
        // values 127 and 105.
        while (one - position >= 11) {
            int run = std::min(138, one - position);
            steps.push_back({18, static_cast<uint32_t>(run - 11)});
            position += run;
        }
        while (position < one) {
            steps.push_back({0, 0});
            ++position;
        }
        steps.push_back({1, 0});
        ++position;
    }
    // The list ends right after the last entry of `ones`, so a caller that stops before 256 must
    // append the remaining lengths itself.
    return steps;
}

// Each case pairs a stream and an output capacity with the exact result code. The streams are kept
// valid up to the point under test, so that an earlier check does not answer first. Only the code
// is compared, not the decoded bytes.
TEST(InflateTest, CraftedStreamsGiveTheirErrorCodes) {
    struct crafted_case {
        const char* name;
        bytes stream;
        size_t output_length;
        int expected;
    };
    std::vector<crafted_case> cases;
    auto add = [&](const char* name, const bit_writer& w, size_t output_length, int expected) {
        // Copies the bytes, so one writer can serve several cases with different capacities.
        cases.push_back({name, w.out, output_length, expected});
    };

    cases.push_back({"empty input", {}, 0, INFLATE_ERR_INPUT});
    cases.push_back({"block type 3", {0x07}, 0, INFLATE_ERR_INPUT});
    cases.push_back({"stored: LEN/NLEN not complements", {0x01, 0x05, 0x00, 0x00, 0x00}, 5, INFLATE_ERR_STORED_LENGTH});
    // LEN and NLEN agree here (5 and 0xFFFA), but two of the five bytes follow. That counts as a
    // stored-length error, while input ending inside LEN itself, in the next case, is an input
    // error.
    cases.push_back({"stored: data cut short", {0x01, 0x05, 0x00, 0xFA, 0xFF, 'a', 'b'}, 5, INFLATE_ERR_STORED_LENGTH});
    cases.push_back({"stored: LEN cut short", {0x01, 0x05}, 5, INFLATE_ERR_INPUT});
    cases.push_back(
        {"stored: does not fit", {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'}, 2, INFLATE_ERR_OUTPUT_FULL});
    cases.push_back({"stored: exact", {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'}, 3, INFLATE_OK});
    cases.push_back(
        {"stored: output longer", {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'}, 4, INFLATE_ERR_OUTPUT_LENGTH});

    {
        bit_writer w;  // HLIT 30: 287 literal/length codes
        // 257 + 30 = 287 exceeds the 286 the format allows. The stream stops after the counts, so
        // they alone must give the error.
        w.put(1, 1), w.put(2, 2), w.put(30, 5), w.put(0, 5), w.put(0, 4);
        add("287 literal/length codes", w, 0, INFLATE_ERR_CODE_COUNTS);
    }
    {
        bit_writer w;  // HDIST 30: 31 distance codes
        w.put(1, 1), w.put(2, 2), w.put(0, 5), w.put(30, 5), w.put(0, 4);
        add("31 distance codes", w, 0, INFLATE_ERR_CODE_COUNTS);
    }
    {
        bit_writer w;
        // Three 1-bit codes where two fill the code space.
        put_dynamic_header(w, 257, 1, {{16, 1}, {17, 1}, {18, 1}}, {});
        add("code-length code over-subscribed", w, 0, INFLATE_ERR_CODE_LENGTH_CODE);
    }
    {
        bit_writer w;
        // Two 2-bit codes fill half of the code space.
        put_dynamic_header(w, 257, 1, {{0, 2}, {18, 2}}, {});
        add("code-length code incomplete", w, 0, INFLATE_ERR_CODE_LENGTH_CODE);
    }
    {
        bit_writer w;
        // Two 1-bit codes make this code complete, so the failure comes from symbol 16 standing
        // first.
        put_dynamic_header(w, 257, 1, {{0, 1}, {16, 1}}, {{16, 0}});
        add("repeat with no previous length", w, 0, INFLATE_ERR_REPEAT_NO_PREVIOUS);
    }
    {
        bit_writer w;
        // Two runs of 138 zeros make 276 lengths, but the header declares 257 + 1 = 258.
        put_dynamic_header(w, 257, 1, small_cl_code, {{18, 127}, {18, 127}});
        add("repeat past the declared count", w, 0, INFLATE_ERR_REPEAT_OVERRUN);
    }
    {
        bit_writer w;
        // Runs of 138 and 120 zeros cover the 258 declared lengths, leaving symbol 256 without a
        // code.
        put_dynamic_header(w, 257, 1, small_cl_code, {{18, 127}, {18, 109}, {1, 0}});
        add("no end-of-block code", w, 0, INFLATE_ERR_NO_END_OF_BLOCK);
    }
    {
        bit_writer w;
        auto steps = literal_lengths({0, 1, 256});
        steps.push_back({1, 0});  // the one distance code
        put_dynamic_header(w, 257, 1, small_cl_code, steps);
        add("literal/length code over-subscribed", w, 0, INFLATE_ERR_LITERAL_CODE);
    }
    {
        bit_writer w;
        // Symbols 0 and 256 form a complete literal/length code, so the three 1-bit distance codes
        // are what fails.
        auto steps = literal_lengths({0, 256});
        steps.push_back({1, 0}), steps.push_back({1, 0}), steps.push_back({1, 0});
        put_dynamic_header(w, 257, 3, small_cl_code, steps);
        add("distance code over-subscribed", w, 0, INFLATE_ERR_DISTANCE_CODE);
    }

    // Fixed-code blocks (RFC 1951 3.2.6): literals 0-143 are 8-bit codes from 0x30, 256-279 7-bit codes from 0,
    // 280-287 8-bit codes from 0xC0; distances are 5-bit codes equal to their symbol.
    auto fixed_block = [] {
        bit_writer w;
        w.put(1, 1), w.put(1, 2);
        return w;
    };
    {
        bit_writer w = fixed_block();
        // The fixed code assigns bits to symbol 286, but no length belongs to it.
        w.put_code(0xC0 + 6, 8);  // length symbol 286
        add("length symbol 286", w, 10, INFLATE_ERR_BAD_SYMBOL);
    }
    {
        bit_writer w = fixed_block();
        w.put_code(0x30 + 'a', 8), w.put_code(1, 7), w.put_code(30, 5);  // 'a', length 3, distance symbol 30
        add("distance symbol 30", w, 10, INFLATE_ERR_BAD_SYMBOL);
    }
    {
        bit_writer w = fixed_block();
        w.put_code(1, 7), w.put_code(0, 5);  // length 3, distance 1, with nothing written yet
        add("distance before the start", w, 10, INFLATE_ERR_DISTANCE_TOO_FAR);
    }
    {
        bit_writer w = fixed_block();
        w.put_code(0x30 + 'a', 8), w.put_code(0, 7);
        // The same stream, 'a' and end of block, fails both ways: capacity 0 has no room for the
        // literal, capacity 2 is left one byte short.
        add("literal into a full output", w, 0, INFLATE_ERR_OUTPUT_FULL);
        add("output shorter than expected", w, 2, INFLATE_ERR_OUTPUT_LENGTH);
    }
    {
        bit_writer w = fixed_block();
        // Header and literal take 11 bits, leaving five zero bits of padding: too few to pass for
        // the 7-bit all-zero end-of-block code.
        w.put_code(0x30 + 'a', 8);
        add("no end of block before the input ends", w, 1, INFLATE_ERR_INPUT);
    }
    {
        // One literal, a length-3 copy at distance 1, end of block; the distance code has a single one-bit code,
        // which RFC 1951 3.2.7 allows although the code is incomplete.
        bit_writer w;
        // Gives 'a' = 0, 256 = 10, 257 = 11, a complete code.
        std::map<int, int> lit = {{'a', 1}, {256, 2}, {257, 2}};
        std::vector<length_step> steps = literal_lengths({'a'});
        // literal_lengths stops after 'a' (97), so 158 zeros are due before 256: a run of 138,
        // then one of 20 with repeat value 9.
        steps.push_back({18, 138 - 11}), steps.push_back({18, 256 - 'a' - 1 - 138 - 11});
        // Lengths for 256, 257 and the one distance symbol. Symbol 257 is in use, hence the count
        // of 258 below.
        steps.push_back({2, 0}), steps.push_back({2, 0}), steps.push_back({1, 0});
        put_dynamic_header(w, 258, 1, {{0, 2}, {1, 2}, {2, 2}, {18, 2}}, steps);
        auto codes = canonical_codes(lit);
        // The copy takes three bytes from distance 1 when one byte exists, so it must reread bytes
        // it has just written; with the literal that makes four.
        w.put_code(codes['a'].first, 1), w.put_code(codes[257].first, 2), w.put_code(0, 1);
        w.put_code(codes[256].first, 2);
        add("single distance code", w, 4, INFLATE_OK);
    }

    for (const crafted_case& c : cases) {
        // The spare byte keeps data() pointing at real storage when the capacity is 0.
        bytes output(c.output_length + 1);
        EXPECT_EQ(inflate_decode(c.stream.data(), c.stream.size(), output.data(), c.output_length), c.expected)
            << c.name;
    }
}

}  // namespace
