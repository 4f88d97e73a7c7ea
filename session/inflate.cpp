// DEFLATE decoder (RFC 1951): see inflate.h.
#include "session/inflate.h"

#include <array>
#include <cstring>

namespace {

constexpr int MAX_CODE_BITS = 15;         // RFC 1951 3.2.2: code lengths are 0-15
constexpr int MAX_LITERAL_CODES = 286;    // HLIT + 257 may not exceed this
constexpr int MAX_DISTANCE_CODES = 30;    // HDIST + 1 may not exceed this
constexpr int FIXED_LITERAL_CODES = 288;  // the fixed code also defines symbols 286 and 287 (never valid)
constexpr int FIXED_DISTANCE_CODES = 32;  // the fixed code also defines distance symbols 30 and 31 (never valid)
constexpr int CODE_LENGTH_CODES = 19;
constexpr int END_OF_BLOCK = 256;
constexpr int FIRST_LENGTH_SYMBOL = 257;

// RFC 1951 3.2.7: the order in which the code-length code's lengths are sent.
constexpr std::array<uint8_t, CODE_LENGTH_CODES> code_length_order = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

// RFC 1951 3.2.5: base lengths and extra bits of length symbols 257-285, base distances and extra bits of distance
// symbols 0-29.
constexpr std::array<uint16_t, 29> length_base = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> length_extra_bits = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> distance_base = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> distance_extra_bits = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

struct bit_reader {
    const uint8_t* input;
    size_t input_length;
    size_t position;    // next byte to load
    uint32_t buffer;    // loaded bits, least significant first
    int buffered_bits;  // always below 8 between calls, so a stored block starts right at `position`
};

// Takes `count` (0-16) bits, first bit in bit 0. Returns false when the input runs out.
inline bool take_bits(bit_reader& reader, int count, uint32_t& value) {
    while (reader.buffered_bits < count) {
        if (reader.position == reader.input_length) return false;
        reader.buffer |= uint32_t{reader.input[reader.position++]} << reader.buffered_bits;
        reader.buffered_bits += 8;
    }
    value = reader.buffer & ((uint32_t{1} << count) - 1);
    reader.buffer >>= count;
    reader.buffered_bits -= count;
    return true;
}

// A canonical Huffman code as RFC 1951 3.2.2 builds it: how many codes of each length, and the symbols ordered by
// code. Decoding walks the lengths one bit at a time.
struct huffman_code {
    std::array<uint16_t, MAX_CODE_BITS + 1> count_of_length;
    std::array<uint16_t, FIXED_LITERAL_CODES> symbols;
    int used_codes;
};

// Builds the code from per-symbol lengths. Returns true when the code is usable: complete, or incomplete with a single
// code (a one-symbol alphabet sends one bit), or -- for distance codes only (RFC 1951 3.2.7) -- empty.
bool huffman_build(huffman_code& code, const uint8_t* lengths, int symbol_count, bool may_be_empty) {
    code.count_of_length.fill(0);
    for (int symbol = 0; symbol < symbol_count; ++symbol)
        ++code.count_of_length[lengths[symbol]];
    code.used_codes = symbol_count - code.count_of_length[0];
    if (code.used_codes == 0) return may_be_empty;

    int codes_left = 1;
    for (int length = 1; length <= MAX_CODE_BITS; ++length) {
        codes_left = codes_left * 2 - code.count_of_length[length];
        if (codes_left < 0) return false;  // over-subscribed
    }
    std::array<uint16_t, MAX_CODE_BITS + 2> offsets{};
    for (int length = 1; length <= MAX_CODE_BITS; ++length) {
        offsets[length + 1] = offsets[length] + code.count_of_length[length];
    }
    for (int symbol = 0; symbol < symbol_count; ++symbol) {
        if (lengths[symbol] != 0) code.symbols[offsets[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
    }
    return codes_left == 0 || code.used_codes == 1;
}

// Decodes one symbol; a negative result is an error code.
int huffman_decode(bit_reader& reader, const huffman_code& code) {
    int value = 0;  // bits read so far, first bit most significant (Huffman codes are sent MSB first)
    int first = 0;  // first code of the current length
    int index = 0;  // index of that code's symbol
    for (int length = 1; length <= MAX_CODE_BITS; ++length) {
        uint32_t bit;
        if (!take_bits(reader, 1, bit)) return INFLATE_ERR_INPUT;
        value |= static_cast<int>(bit);
        int count = code.count_of_length[length];
        if (value - first < count) return code.symbols[index + value - first];
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    return INFLATE_ERR_BAD_SYMBOL;
}

struct output_cursor {
    uint8_t* bytes;
    size_t length;
    size_t position;
};

int decode_stored_block(bit_reader& reader, output_cursor& out) {
    reader.buffer = 0;  // drop the rest of the current byte
    reader.buffered_bits = 0;
    if (reader.input_length - reader.position < 4) return INFLATE_ERR_INPUT;
    const uint8_t* header = reader.input + reader.position;
    unsigned length = header[0] | (header[1] << 8);
    unsigned length_complement = header[2] | (header[3] << 8);
    reader.position += 4;
    if (length != (~length_complement & 0xFFFFu)) return INFLATE_ERR_STORED_LENGTH;
    if (reader.input_length - reader.position < length) return INFLATE_ERR_STORED_LENGTH;
    if (out.length - out.position < length) return INFLATE_ERR_OUTPUT_FULL;
    if (length > 0) {  // an empty stored block may come with an empty (null) output: memcpy must not see null
        std::memcpy(out.bytes + out.position, reader.input + reader.position, length);
    }
    reader.position += length;
    out.position += length;
    return INFLATE_OK;
}

int decode_compressed_data(bit_reader& reader, output_cursor& out, const huffman_code& literals,
                           const huffman_code& distances) {
    for (;;) {
        int symbol = huffman_decode(reader, literals);
        if (symbol < 0) return symbol;
        if (symbol < END_OF_BLOCK) {
            if (out.position == out.length) return INFLATE_ERR_OUTPUT_FULL;
            out.bytes[out.position++] = static_cast<uint8_t>(symbol);
            continue;
        }
        if (symbol == END_OF_BLOCK) return INFLATE_OK;

        int length_index = symbol - FIRST_LENGTH_SYMBOL;
        if (length_index >= static_cast<int>(length_base.size())) return INFLATE_ERR_BAD_SYMBOL;
        uint32_t extra;
        if (!take_bits(reader, length_extra_bits[length_index], extra)) return INFLATE_ERR_INPUT;
        size_t copy_length = length_base[length_index] + extra;

        int distance_symbol = huffman_decode(reader, distances);
        if (distance_symbol < 0) return distance_symbol;
        if (distance_symbol >= static_cast<int>(distance_base.size())) return INFLATE_ERR_BAD_SYMBOL;
        if (!take_bits(reader, distance_extra_bits[distance_symbol], extra)) return INFLATE_ERR_INPUT;
        size_t distance = distance_base[distance_symbol] + extra;

        if (distance > out.position) return INFLATE_ERR_DISTANCE_TOO_FAR;
        if (out.length - out.position < copy_length) return INFLATE_ERR_OUTPUT_FULL;
        // Byte by byte: a distance shorter than the length repeats the bytes being written.
        uint8_t* target = out.bytes + out.position;
        const uint8_t* source = target - distance;
        for (size_t i = 0; i < copy_length; ++i)
            target[i] = source[i];
        out.position += copy_length;
    }
}

void build_fixed_codes(huffman_code& literals, huffman_code& distances) {
    std::array<uint8_t, FIXED_LITERAL_CODES> lengths{};
    // RFC 1951 3.2.6.
    for (int symbol = 0; symbol < FIXED_LITERAL_CODES; ++symbol) {
        lengths[symbol] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
    }
    huffman_build(literals, lengths.data(), FIXED_LITERAL_CODES, false);
    // Five-bit distance codes; symbols 30 and 31 decode, and are refused as symbols.
    lengths.fill(5);
    huffman_build(distances, lengths.data(), FIXED_DISTANCE_CODES, false);
}

int read_dynamic_codes(bit_reader& reader, huffman_code& literals, huffman_code& distances) {
    uint32_t literal_count, distance_count, code_length_count;
    if (!take_bits(reader, 5, literal_count) || !take_bits(reader, 5, distance_count) ||
        !take_bits(reader, 4, code_length_count)) {
        return INFLATE_ERR_INPUT;
    }
    literal_count += 257;
    distance_count += 1;
    code_length_count += 4;
    if (literal_count > MAX_LITERAL_CODES || distance_count > MAX_DISTANCE_CODES) return INFLATE_ERR_CODE_COUNTS;

    std::array<uint8_t, MAX_LITERAL_CODES + MAX_DISTANCE_CODES> lengths{};
    for (uint32_t i = 0; i < code_length_count; ++i) {
        uint32_t length;
        if (!take_bits(reader, 3, length)) return INFLATE_ERR_INPUT;
        lengths[code_length_order[i]] = static_cast<uint8_t>(length);
    }
    huffman_code length_code;
    if (!huffman_build(length_code, lengths.data(), CODE_LENGTH_CODES, false)) return INFLATE_ERR_CODE_LENGTH_CODE;

    lengths.fill(0);
    uint32_t total = literal_count + distance_count;
    uint32_t index = 0;
    while (index < total) {
        int symbol = huffman_decode(reader, length_code);
        if (symbol < 0) return symbol;
        if (symbol < 16) {
            lengths[index++] = static_cast<uint8_t>(symbol);
            continue;
        }
        uint8_t repeated = 0;
        uint32_t repeat;
        bool has_bits;
        if (symbol == 16) {
            if (index == 0) return INFLATE_ERR_REPEAT_NO_PREVIOUS;
            repeated = lengths[index - 1];
            has_bits = take_bits(reader, 2, repeat);
            repeat += 3;
        } else if (symbol == 17) {
            has_bits = take_bits(reader, 3, repeat);
            repeat += 3;
        } else {
            has_bits = take_bits(reader, 7, repeat);
            repeat += 11;
        }
        if (!has_bits) return INFLATE_ERR_INPUT;
        if (index + repeat > total) return INFLATE_ERR_REPEAT_OVERRUN;
        while (repeat-- > 0)
            lengths[index++] = repeated;
    }

    if (lengths[END_OF_BLOCK] == 0) return INFLATE_ERR_NO_END_OF_BLOCK;
    if (!huffman_build(literals, lengths.data(), static_cast<int>(literal_count), false)) {
        return INFLATE_ERR_LITERAL_CODE;
    }
    if (!huffman_build(distances, lengths.data() + literal_count, static_cast<int>(distance_count), true)) {
        return INFLATE_ERR_DISTANCE_CODE;
    }
    return INFLATE_OK;
}

}  // namespace

int inflate_decode(const uint8_t* input, size_t input_length, uint8_t* output, size_t output_length) {
    if (input == nullptr) input_length = 0;
    if (output == nullptr && output_length != 0) return INFLATE_ERR_OUTPUT_FULL;
    bit_reader reader{input, input_length, 0, 0, 0};
    output_cursor out{output, output_length, 0};
    huffman_code literals;
    huffman_code distances;
    bool have_fixed_codes = false;

    uint32_t is_final = 0;
    while (is_final == 0) {
        uint32_t block_type;
        if (!take_bits(reader, 1, is_final) || !take_bits(reader, 2, block_type)) return INFLATE_ERR_INPUT;
        int result;
        switch (block_type) {
            case 0: result = decode_stored_block(reader, out); break;
            case 1:
                if (!have_fixed_codes) build_fixed_codes(literals, distances);
                have_fixed_codes = true;
                result = decode_compressed_data(reader, out, literals, distances);
                break;
            case 2:
                have_fixed_codes = false;
                result = read_dynamic_codes(reader, literals, distances);
                if (result == INFLATE_OK) result = decode_compressed_data(reader, out, literals, distances);
                break;
            default: return INFLATE_ERR_INPUT;
        }
        if (result != INFLATE_OK) return result;
    }
    return out.position == out.length ? INFLATE_OK : INFLATE_ERR_OUTPUT_LENGTH;
}
