// Fuzz target for the expression evaluator: any text, with a resolver that knows a few names and a 64 KiB memory.
// The evaluation must end without a crash or undefined behaviour, give a terminated message on error, leave the value
// untouched on error, and agree with the check-only run about syntax.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debugger/expr.h"

namespace {

uint8_t memory[65536];

int fuzz_name(void*, const char* name, int32_t* value) {
    if (std::strcmp(name, "hl") == 0 || std::strcmp(name, "value") == 0) {
        *value = 0x1234;
        return 1;
    }
    if (std::strcmp(name, "zero") == 0) {
        *value = 0;
        return 1;
    }
    return 0;
}

int fuzz_byte(void*, uint16_t address) {
    return memory[address];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    colecoexpr_resolver resolver{fuzz_name, fuzz_byte, nullptr};
    char err[64];
    int32_t value = 0x5A5A5A5A;
    const int result = colecoexpr_eval(text.c_str(), &resolver, &value, err, sizeof err);
    if (std::memchr(err, '\0', sizeof err) == nullptr) std::abort();
    if (result != 0 && value != 0x5A5A5A5A) std::abort();
    if (result == 0 && err[0] != '\0') std::abort();
    char check_err[64];
    const int checked = colecoexpr_check(text.c_str(), &resolver, check_err, sizeof check_err);
    // Whatever evaluates also passes the syntax check; the check may pass what fails to compute (division by zero).
    if (result == 0 && checked != 0) std::abort();
    return 0;
}
