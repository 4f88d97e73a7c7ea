// Expression evaluator (see expr.h): recursive descent, one function per precedence level.
//
// Values are computed as unsigned 32-bit numbers and read back as signed ones, so overflow wraps instead of being
// undefined (negating -2147483648, large products). Nesting is capped so that a line of hundreds of "(" cannot run
// the stack out; such input gets "expression too deep".
#include "debugger/expr.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

using u32 = uint32_t;

// Gives the signed reading of the same 32 bits: $FFFFFFFF becomes -1. Comparisons, division, right
// shifts and shift counts need it.
int32_t as_signed(u32 v) { return static_cast<int32_t>(v); }

// The cast matters because isalpha is undefined for negative char values, which bytes above 127
// can be.
bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '.' || c == '@' || c == '_'; }
// Digits and the apostrophe count only after the first character, so AF' is read as one name while
// 1A does not start one.
bool is_name_char(char c) { return is_name_start(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '\''; }
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Parses and computes in a single pass. Each level returns its value and leaves the cursor behind
// the text it used. An error sets failed and parsing goes on with placeholder values until the
// calls unwind; run() then discards the result.
struct parser {
    const char* cursor;
    const colecoexpr_resolver* resolver;
    char* err;
    size_t size;
    bool failed = false;
    int depth = 0;
    int skipping = 0;  // > 0 inside a side that && / || do not need, or in a check-only run

    // The first error wins, so follow-on errors cannot replace the message that names the cause.
    // The format must be a literal from this code; user text goes in as the argument.
    void fail(const char* format, const char* argument = nullptr) {
        if (failed) return;
        failed = true;
        if (err && size) std::snprintf(err, size, format, argument);
    }
    void skip_spaces() {
        while (*cursor == ' ' || *cursor == '\t') ++cursor;
    }
    // Matches a prefix, not a whole token: "<" also matches the start of "<=". Callers therefore
    // try longer operators first or rule them out with peek.
    bool accept(const char* token) {
        skip_spaces();
        const size_t n = std::strlen(token);
        if (std::strncmp(cursor, token, n) != 0) return false;
        cursor += n;
        return true;
    }
    // Skips blanks even when the token is absent, so after a match the cursor stands on the token
    // and callers can step over it by its length.
    bool peek(const char* token) {
        skip_spaces();
        return std::strncmp(cursor, token, std::strlen(token)) == 0;
    }
    // Unary expressions and brackets both count, so a bracket level costs two. With the limit of
    // 64, 31 nested brackets around a number reach depth 63, and a 32nd fails at depth 65.
    bool enter() {
        if (++depth > COLECOEXPR_MAX_DEPTH) {
            fail("expression too deep");
            cursor += std::strlen(cursor);  // the rest cannot change the outcome
            return false;
        }
        return true;
    }
    // The address wraps to 16 bits, so [$10000] reads address 0. The mask turns the resolver's -1
    // into 255. While skipping, 0 is returned and the resolver is not called.
    int read_byte(u32 address) {
        if (skipping || resolver == nullptr || resolver->read_byte == nullptr) return 0;
        return resolver->read_byte(resolver->data, static_cast<uint16_t>(address)) & 0xFF;
    }

    u32 logical_or();
    u32 logical_and();
    u32 bit_or();
    u32 bit_xor();
    u32 bit_and();
    u32 equality();
    u32 relational();
    u32 shift();
    u32 additive();
    u32 multiplicative();
    u32 unary();
    u32 primary();
    u32 number();
    u32 name();
};

u32 parser::logical_or() {
    u32 left = logical_and();
    while (peek("||")) {
        cursor += 2;
        const bool decided = left != 0;
        // A counter rather than a switch, so that nested skipped sides and a check-only run, which
        // starts at 1, stay skipped. In 1 || 5/0 the division is parsed without an error and the
        // result is 1.
        if (decided) ++skipping;
        const u32 right = logical_and();
        if (decided) --skipping;
        left = (decided || right != 0) ? 1 : 0;
    }
    return left;
}

u32 parser::logical_and() {
    u32 left = bit_or();
    while (peek("&&")) {
        cursor += 2;
        // A zero left side settles the result, but the right side must still be parsed to move the
        // cursor past it. The outcome is 0 or 1, so 2 && 4 gives 1.
        const bool decided = left == 0;
        if (decided) ++skipping;
        const u32 right = bit_or();
        if (decided) --skipping;
        left = (!decided && right != 0) ? 1 : 0;
    }
    return left;
}

u32 parser::bit_or() {
    u32 left = bit_xor();
    // The second test leaves || to logical_or. Otherwise its first bar would be taken here and the
    // second would fail as an unexpected character.
    while (peek("|") && !peek("||")) {
        ++cursor;
        left |= bit_xor();
    }
    return left;
}

u32 parser::bit_xor() {
    u32 left = bit_and();
    while (accept("^")) left ^= bit_and();
    return left;
}

u32 parser::bit_and() {
    u32 left = equality();
    // Leaves && to logical_and in the same way.
    while (peek("&") && !peek("&&")) {
        ++cursor;
        left &= equality();
    }
    return left;
}

u32 parser::equality() {
    u32 left = relational();
    for (;;) {
        // Comparisons yield 1 or 0 and group from the left, so 3 == 3 == 1 compares 1 with 1 and
        // gives 1.
        if (accept("==")) left = left == relational();
        else if (accept("!=")) left = left != relational();
        else return left;
    }
}

u32 parser::relational() {
    u32 left = shift();
    for (;;) {
        if (peek("<<") || peek(">>")) return left;
        // The two-character operators come first; otherwise 1 <= 2 would match < and stop at the
        // =. The operands are compared as signed, so $FFFFFFFF < 0 is true.
        if (accept("<=")) left = as_signed(left) <= as_signed(shift());
        else if (accept(">=")) left = as_signed(left) >= as_signed(shift());
        else if (accept("<")) left = as_signed(left) < as_signed(shift());
        else if (accept(">")) left = as_signed(left) > as_signed(shift());
        else return left;
    }
}

u32 parser::shift() {
    u32 left = additive();
    for (;;) {
        const bool is_left = accept("<<");
        if (!is_left && !accept(">>")) return left;
        const int32_t count = as_signed(additive());
        // Counts outside 0 to 62 give 0, and the rest are taken modulo 32, which keeps the C++
        // shift within its defined range. So 1 << 33 is 2 and 1 << 63 is 0.
        if (count < 0 || count > 62) {
            left = 0;
        } else if (is_left) {
            left <<= (count % 32);
        } else {
            // Shifts the signed value so the sign is kept: -8 >> 1 is -4.
            left = static_cast<u32>(as_signed(left) >> (count % 32));
        }
    }
}

u32 parser::additive() {
    u32 left = multiplicative();
    for (;;) {
        if (accept("+")) left += multiplicative();
        else if (peek("-")) {
            ++cursor;
            // Later signs belong to the operand and are handled by unary(), so 5--3 is 8.
            left -= multiplicative();
        } else {
            return left;
        }
    }
}

u32 parser::multiplicative() {
    u32 left = unary();
    for (;;) {
        char op;
        skip_spaces();
        // After an operand `%` is always the remainder; a binary number can only stand where an operand does.
        if (*cursor == '*' || *cursor == '/' || *cursor == '%') op = *cursor++;
        else return left;
        const u32 right = unary();
        if (op == '*') {
            left *= right;
        } else if (right == 0) {
            // A skipped operand can be 0 merely because memory was not read. Checking 1/[$8000]
            // must not report a division error for that.
            if (!skipping) {
                fail("division by zero");
                left = 0;
            }
        } else if (as_signed(right) == -1) {
            // Dividing -2147483648 by -1 overflows, which is undefined for signed division and can
            // trap. Unsigned negation wraps instead, and the remainder is 0.
            left = op == '/' ? 0u - left : 0u;
        } else {
            // Signed division truncates towards zero: -7 / 2 is -3 and -7 % 2 is -1.
            left = op == '/' ? static_cast<u32>(as_signed(left) / as_signed(right))
                             : static_cast<u32>(as_signed(left) % as_signed(right));
        }
    }
}

// Prefix operators: a run of + and - sets the sign; ! and ~ apply to the whole following unary expression, and the
// sign collected before them multiplies their result (so -!0 is -1).
u32 parser::unary() {
    if (!enter()) return 0;
    bool negative = false;
    // Signs are consumed in a loop, so a long run of them costs no nesting depth, while ! and ~
    // recurse and use one level apiece.
    for (;;) {
        skip_spaces();
        if (*cursor == '-') negative = !negative;
        else if (*cursor != '+') break;
        ++cursor;
    }
    u32 result;
    if (*cursor == '!') {
        ++cursor;
        result = unary() == 0 ? 1 : 0;
    } else if (*cursor == '~') {
        ++cursor;
        result = ~unary();
    } else {
        result = primary();
    }
    --depth;
    return negative ? 0u - result : result;
}

u32 parser::primary() {
    skip_spaces();
    const char c = *cursor;
    if (c == '(' || c == '[' || c == '{') {
        const char close = c == '(' ? ')' : c == '[' ? ']' : '}';
        ++cursor;
        if (!enter()) return 0;
        const u32 inner = logical_or();
        --depth;
        // The closing bracket must be of the same kind as the opening one, so (1] fails with
        // "missing )".
        if (!accept(close == ')' ? ")" : close == ']' ? "]" : "}")) {
            fail(close == ')' ? "missing )" : close == ']' ? "missing ]" : "missing }");
            return 0;
        }
        if (c == '(') return inner;
        if (c == '[') return static_cast<u32>(read_byte(inner));
        // The low byte comes first: bytes 34 12 give $1234. The address of the second byte wraps,
        // so {$FFFF} takes its high byte from address 0.
        return static_cast<u32>(read_byte(inner) | read_byte(static_cast<uint16_t>(inner + 1)) << 8);
    }
    if (c == '%' || c == '$' || std::isdigit(static_cast<unsigned char>(c))) return number();
    if (is_name_start(c)) return name();
    if (c == '\0') fail("expression expected");
    else {
        fail("unexpected character");
        // Steps over the bad character so that parsing moves on; at the end of the text the cursor
        // must stay where it is.
        ++cursor;
    }
    return 0;
}

u32 parser::number() {
    const char c = *cursor;
    if (c == '%') {
        ++cursor;
        if (*cursor != '0' && *cursor != '1') {
            fail("bad binary number");
            return 0;
        }
        u32 value = 0;
        while (*cursor == '0' || *cursor == '1') value = value << 1 | static_cast<u32>(*cursor++ - '0');
        return value;
    }
    if (c == '$' || (c == '0' && (cursor[1] == 'x' || cursor[1] == 'X'))) {
        cursor += c == '$' ? 1 : 2;
        if (hex_value(*cursor) < 0) {
            fail("bad hex number");
            return 0;
        }
        u32 value = 0;
        while (hex_value(*cursor) >= 0) value = value << 4 | static_cast<u32>(hex_value(*cursor++));
        return value;
    }
    // A decimal digit first: hexadecimal when the run of hex digits ends in h that no name character follows.
    const char* run = cursor;
    while (hex_value(*run) >= 0) ++run;
    // 10h is 16. In 10hx the h is followed by a name character, so the decimal branch reads 10 and
    // run() rejects the leftover hx.
    if ((*run == 'h' || *run == 'H') && !is_name_char(run[1])) {
        u32 value = 0;
        while (cursor < run) value = value << 4 | static_cast<u32>(hex_value(*cursor++));
        ++cursor;
        return value;
    }
    // Decimal, saturating at the signed 32-bit range as C's long conversion into an int would.
    uint64_t value = 0;
    while (std::isdigit(static_cast<unsigned char>(*cursor))) {
        value = value * 10 + static_cast<uint64_t>(*cursor++ - '0');
        // Clamping after each digit keeps the product far below the 64-bit limit however many
        // digits follow. 4294967295 reads as 2147483647.
        if (value > 2147483647u) value = 2147483647u;
    }
    return static_cast<u32>(value);
}

u32 parser::name() {
    char text[COLECOEXPR_MAX_NAME_CHARS + 1];
    size_t length = 0;
    while (is_name_char(*cursor)) {
        // Characters beyond the limit are dropped but still consumed, so the tail of a long name
        // is not parsed as something else.
        if (length < COLECOEXPR_MAX_NAME_CHARS) text[length++] = *cursor;
        ++cursor;
    }
    text[length] = '\0';
    int32_t value = 0;
    // Runs even while skipping, which is how a misspelt name is reported in a side that is not
    // needed or in a check-only run.
    if (resolver == nullptr || resolver->name == nullptr || !resolver->name(resolver->data, text, &value)) {
        fail("unknown name '%s'", text);
        return 0;
    }
    return static_cast<u32>(value);
}

int run(const char* text, const colecoexpr_resolver* resolver, int32_t* value, char* err, size_t size,
        bool check_only) {
    if (err && size) err[0] = '\0';
    parser p{text ? text : "", resolver, err, size};
    // && and || undo their own increments, so this starting 1 keeps skipping above zero for the
    // complete parse.
    if (check_only) p.skipping = 1;
    const u32 result = p.logical_or();
    p.skip_spaces();
    // A complete expression can be followed by leftovers, as in 1 2; without this test they would
    // be ignored and the result would be 1.
    if (*p.cursor != '\0') p.fail("unexpected text after the expression");
    if (p.failed) return -1;
    if (value) *value = as_signed(result);
    return 0;
}

}  // namespace

int colecoexpr_eval(const char* text, const colecoexpr_resolver* resolver, int32_t* value, char* err, size_t size) {
    return run(text, resolver, value, err, size, false);
}

int colecoexpr_check(const char* text, const colecoexpr_resolver* resolver, char* err, size_t size) {
    // Passes no value pointer, because a result worked out from unread memory means nothing.
    return run(text, resolver, nullptr, err, size, true);
}
