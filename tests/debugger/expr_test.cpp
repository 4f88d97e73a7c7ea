// The expression evaluator over a small resolver: numbers, operators, memory, names and every error text.
#include "debugger/expr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The reads counter lets a test prove that an expression was parsed without being computed. The
// array spans the whole 16-bit range, so fake_byte needs no bounds check.
struct fake_machine {
    uint8_t memory[65536];
    int reads = 0;
};

// Returns 1 with the value set, or 0 for an unknown name with *value left alone. Keep b at 0: the
// case "b && a / b > 2" relies on the division failing if it were ever computed.
int fake_name(void*, const char* name, int32_t* value) {
    if (!std::strcmp(name, "hl")) *value = 0x1234;
    else if (!std::strcmp(name, "sp")) *value = 0x7000;
    else if (!std::strcmp(name, "a")) *value = 0;
    else if (!std::strcmp(name, "b")) *value = 0;
    else if (!std::strcmp(name, "main")) *value = 0x8703;
    else return 0;
    return 1;
}

// The int result leaves room for a negative answer, which the last test uses for an address
// without memory.
int fake_byte(void* data, uint16_t address) {
    fake_machine* m = static_cast<fake_machine*>(data);
    ++m->reads;
    return m->memory[address];
}

struct eval_case {
    const char* text;
    int32_t value;
};

struct error_case {
    const char* text;
    const char* error;
};

class Expr : public ::testing::Test {
protected:
    fake_machine machine{};
    colecoexpr_resolver resolver{fake_name, fake_byte, &machine};
    void SetUp() override {
        // Words are little-endian: {sp} takes $03 from $7000 and $80 from $7001, giving $8003. The
        // bytes at $FFFF and $0000 check that the second address wraps, so {$FFFF} is $2211.
        machine.memory[0x6000] = 0x5A;
        machine.memory[0x7000] = 0x03;
        machine.memory[0x7001] = 0x80;
        machine.memory[0xFFFF] = 0x11;
        machine.memory[0x0000] = 0x22;
    }
};

TEST_F(Expr, Values) {
    // A % is a binary prefix where a value is expected and the remainder operator after one.
    // Division truncates toward zero, so -7 / 2 is -3 and -7 % 2 is -1. Too large a decimal
    // literal stops at 2147483647, while hex keeps its low 32 bits.
    const eval_case cases[] = {
        {"$C000", 49152}, {"0xC000", 49152}, {"0C000h", 49152}, {"49152", 49152}, {"12h", 18},
        {"%1010", 10}, {"5 % 3", 2}, {"1 << 32", 1}, {"1 << 63", 0}, {"1 << -1", 0}, {"-8 >> 1", -4},
        {"[$6000]", 0x5A}, {"{sp}", 0x8003}, {"{$FFFF}", 0x2211}, {"hl - 2", 0x1232}, {"-!0", -1}, {"!5", 0},
        {"~0", -1}, {"--5", 5}, {"- + -5", 5}, {"1 + 2 * 3", 7}, {"(1 + 2) * 3", 9}, {"7 / -1", -7}, {"7 % -1", 0},
        {"-7 / 2", -3}, {"-7 % 2", -1}, {"3 < 5 == 1", 1}, {"-1 < 1", 1}, {"6 & 3 | 8 ^ 1", 11},
        {"main + 1", 0x8704}, {"1 || 0", 1}, {"0 && 1", 0}, {"2 && 3", 1},
        // 32-bit wrap-around instead of undefined behaviour; hex and binary literals taken modulo 2^32.
        {"-$80000000", static_cast<int32_t>(0x80000000u)}, {"$7FFFFFFF + 1", static_cast<int32_t>(0x80000000u)},
        {"65536 * 65536", 0}, {"$123456789", 0x23456789}, {"99999999999", 2147483647},
        {"%111111111111111111111111111111111", -1},
        // && and || short-circuit: the side not needed computes nothing.
        {"b && a / b > 2", 0}, {"1 || 1 / 0", 1}, {"0 && [1/0]", 0},
    };
    for (const eval_case& c : cases) {
        // No case expects 12345, so an evaluation that reports success without storing a result
        // fails the comparison.
        int32_t value = 12345;
        char err[96];
        EXPECT_EQ(colecoexpr_eval(c.text, &resolver, &value, err, sizeof err), 0) << c.text << ": " << err;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST_F(Expr, Errors) {
    // The case table keeps only a pointer into this string, so it must outlive the loop. Its 600
    // open parentheses must end in an error, not in unbounded nesting.
    const std::string deep(600, '(');
    // A hex number with the h suffix must start with a digit: C000h is looked up as a name, while
    // 0C000h is a number.
    const error_case cases[] = {
        {"C000h", "unknown name 'C000h'"},
        {"C000", "unknown name 'C000'"},
        {"1F", "unexpected text after the expression"},
        {"%", "bad binary number"},
        {"%2", "bad binary number"},
        {"$", "bad hex number"},
        {"0xg", "bad hex number"},
        {"(1 + 2", "missing )"},
        {"[1", "missing ]"},
        {"{1", "missing }"},
        {"1 +", "expression expected"},
        {"", "expression expected"},
        {"#", "unexpected character"},
        {"1 / 0", "division by zero"},
        {"1 % 0", "division by zero"},
        {"nosuch + (1", "unknown name 'nosuch'"},  // the first error is the one kept
        {"0 && nosuch", "unknown name 'nosuch'"},  // a skipped side still has its names checked
        {deep.c_str(), "expression too deep"},
    };
    for (const error_case& c : cases) {
        // On failure the old error text must be replaced and the caller's value must stay 77.
        int32_t value = 77;
        char err[96] = "stale";
        EXPECT_EQ(colecoexpr_eval(c.text, &resolver, &value, err, sizeof err), -1) << c.text;
        EXPECT_STREQ(err, c.error) << c.text;
        EXPECT_EQ(value, 77) << c.text;
    }
    char err[96];
    // A null text counts as an empty expression, and the value pointer may be null too.
    EXPECT_EQ(colecoexpr_eval(nullptr, &resolver, nullptr, err, sizeof err), -1);
    EXPECT_STREQ(err, "expression expected");
}

TEST_F(Expr, LongNamesAreQuotedCutTo63Characters) {
    const std::string name(80, 'x');
    // The uncut message would need 95 characters and a terminator, so it would fit here; the cut
    // at 63 comes from the evaluator, not from this buffer.
    char err[128];
    EXPECT_EQ(colecoexpr_eval(name.c_str(), &resolver, nullptr, err, sizeof err), -1);
    EXPECT_EQ(std::string(err), "unknown name '" + std::string(63, 'x') + "'");
}

TEST_F(Expr, CheckOnlyParsesAndChecksNamesWithoutComputing) {
    char err[96];
    EXPECT_EQ(colecoexpr_check("1000 / [$6000 - $6000] > 4", &resolver, err, sizeof err), 0) << err;
    EXPECT_EQ(machine.reads, 0);
    // Division by zero shows up only when computing, so the check accepts it; syntax and names are
    // still verified.
    EXPECT_EQ(colecoexpr_check("1 / 0", &resolver, err, sizeof err), 0);
    EXPECT_EQ(colecoexpr_check("hl +", &resolver, err, sizeof err), -1);
    EXPECT_STREQ(err, "expression expected");
    EXPECT_EQ(colecoexpr_check("typo == 1", &resolver, err, sizeof err), -1);
    EXPECT_STREQ(err, "unknown name 'typo'");
}

TEST_F(Expr, NoMemoryReadsAs255AndNoResolverKnowsNoNames) {
    // The -1 stands for an address with no memory behind it, and the evaluator turns it into 255.
    colecoexpr_resolver empty{fake_name, [](void*, uint16_t) { return -1; }, nullptr};
    int32_t value = 0;
    char err[96];
    ASSERT_EQ(colecoexpr_eval("[0]", &empty, &value, err, sizeof err), 0);
    EXPECT_EQ(value, 255);
    EXPECT_EQ(colecoexpr_eval("x", nullptr, &value, err, sizeof err), -1);
    EXPECT_STREQ(err, "unknown name 'x'");
    ASSERT_EQ(colecoexpr_eval("[0] + 1", nullptr, &value, err, sizeof err), 0);
    EXPECT_EQ(value, 1);
}

}  // namespace
