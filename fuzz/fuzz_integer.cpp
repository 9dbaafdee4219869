// The integer reader against a reference that reads the same syntax another
// way: the text split at underscores, the magnitude summed in 128 bits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/integer.h"
#include "fuzz_check.h"

namespace {

using cmdline::IntegerError;
using cmdline::ParsedInteger;

// The digit's value, or -1 when c is no digit of this base: "F" is 15 in base 16, while "8" in
// base 8 is refused. Upper case is folded first, since the table holds lower case only.
int digitIn(char c, unsigned base) {
    static constexpr std::string_view digits = "0123456789abcdef";
    const char folded = c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
    const auto at = digits.find(folded);
    return at != std::string_view::npos && at < base ? static_cast<int>(at) : -1;
}

// Empty groups are kept, so that the caller can tell misplaced underscores: "1__2" gives "1", ""
// and "2", and "_1" gives "" and "1". The views point into the caller's text.
std::vector<std::string_view> splitAtUnderscores(std::string_view text) {
    std::vector<std::string_view> groups;
    for (;;) {
        const auto at = text.find('_');
        groups.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return groups;
        text.remove_prefix(at + 1);
    }
}

// Takes off the sign, then settles the base, then reads the groups. A syntax error wins over a
// range error, because the range is judged only after every character has been read.
ParsedInteger reference(std::string_view text) {
    constexpr ParsedInteger syntax{0, IntegerError::Syntax};
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);

    unsigned base = 10;
    bool prefixed = false;
    if (text.size() >= 2 && text[0] == '0') {
        switch (text[1]) {
            case 'x':
            case 'X':
                base = 16;
                prefixed = true;
                break;
            case 'o':
            case 'O':
                base = 8;
                prefixed = true;
                break;
            case 'b':
            case 'B':
                base = 2;
                prefixed = true;
                break;
            default:
                break;
        }
    }
    if (prefixed) {
        text.remove_prefix(2);
    } else if (!text.empty() && text[0] == '0') {
        // The leading zero stays in the text as a digit, so "0" reads as 0 and "0_7" has a first
        // group that is not empty.
        base = 8;
    }
    // Catches "", a sign alone and a bare prefix such as "0x".
    if (text.empty()) return syntax;

    // Every group holds digits, except a first one left empty by an
    // underscore right after a base prefix.
    const std::vector<std::string_view> groups = splitAtUnderscores(text);
    unsigned __int128 magnitude = 0;
    constexpr unsigned __int128 beyondAnyLimit = static_cast<unsigned __int128>(1) << 64;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // "0x_1" passes, while "_1", "1_" and "0x_" are syntax errors.
        if (groups[g].empty() && !(g == 0 && prefixed && groups.size() > 1)) return syntax;
        for (const char c : groups[g]) {
            const int digit = digitIn(c, base);
            if (digit < 0) return syntax;
            magnitude = magnitude * base + static_cast<unsigned>(digit);
            // Holding the magnitude at 2^64 keeps long inputs from overflowing 128 bits. It stays
            // out of range whatever digits follow, and the loop still finds a bad character later
            // on.
            if (magnitude > beyondAnyLimit) magnitude = beyondAnyLimit;
        }
    }
    // Negating in 128 bits lets -9223372036854775808 through, whose magnitude is one more than the
    // largest positive value.
    const __int128 value =
        negative ? -static_cast<__int128>(magnitude) : static_cast<__int128>(magnitude);
    if (value < INT64_MIN || value > INT64_MAX) return {0, IntegerError::Range};
    return {static_cast<std::int64_t>(value), IntegerError::None};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ParsedInteger got = cmdline::parseInteger(text);
    const ParsedInteger want = reference(text);
    fuzz::check(got.error == want.error, "the reader and the reference agree on the error", text);
    if (got.error == IntegerError::None) {
        fuzz::check(got.value == want.value, "the reader and the reference agree on the value",
                    text);
    } else {
        fuzz::check(got.value == 0, "a refused value reads as 0", text);
    }
    return 0;
}
