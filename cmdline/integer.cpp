// Reads option values as signed 64-bit integers with automatic base. The
// whole text is checked against the syntax first, so a malformed value is a
// parse error even when its digits would also overflow.
#include "cmdline/integer.h"

namespace cmdline {
namespace {

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

ParsedInteger parseInteger(std::string_view text) {
    constexpr ParsedInteger syntaxError{0, IntegerError::Syntax};
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return syntaxError;

    unsigned base = 10;
    // After a base prefix an underscore may follow at once; a lone leading 0
    // stays in the digits and counts as one.
    bool afterDigit = false;
    if (text.size() >= 3 && text[0] == '0' &&
        (lower(text[1]) == 'x' || lower(text[1]) == 'o' || lower(text[1]) == 'b')) {
        base = lower(text[1]) == 'x' ? 16 : lower(text[1]) == 'o' ? 8 : 2;
        text.remove_prefix(2);
        afterDigit = true;
    } else if (text[0] == '0') {
        base = 8;
    }

    bool afterUnderscore = false;
    for (const char c : text) {
        if (c == '_') {
            if (!afterDigit) return syntaxError;
            afterDigit = false;
            afterUnderscore = true;
        } else if (static_cast<unsigned>(digitValue(c)) < base) {
            afterDigit = true;
            afterUnderscore = false;
        } else {
            return syntaxError;
        }
    }
    if (afterUnderscore) return syntaxError;

    // The magnitude may reach 2^63 for a negative value.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    std::uint64_t magnitude = 0;
    for (const char c : text) {
        if (c == '_') continue;
        const auto digit = static_cast<std::uint64_t>(digitValue(c));
        if (magnitude > (limit - digit) / base) return {0, IntegerError::Range};
        magnitude = magnitude * base + digit;
    }
    // Two's-complement negation in unsigned arithmetic, defined for 2^63.
    const std::uint64_t bits = negative ? 0 - magnitude : magnitude;
    return {static_cast<std::int64_t>(bits), IntegerError::None};
}

}  // namespace cmdline
