// Quoting of user-given values for diagnostics.
#include "cmdline/quote.h"

#include <algorithm>
#include <iterator>

#include "cmdline/utf8.h"

namespace cmdline {
namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// The search in isPrintable needs these ranges in ascending order and without overlap; both ends
// are inclusive.
constexpr Range printableRanges[] = {
#include "printable_ranges.inc"
};

constexpr char hexDigits[] = "0123456789abcdef";

// Emits exactly the given number of digits, highest first, padded with zeros: 0x200B with 4 digits
// shifts by 12, 8, 4 and 0 and gives 200b.
void appendHex(std::string& out, char32_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out += hexDigits[(value >> shift) & 0xF];
    }
}

// Writes `text` with every character that cannot be printed as an escape;
// `quoting` also escapes the quote and the backslash, for a text between
// quotes.
void appendEscaped(std::string& out, std::string_view text, bool quoting) {
    while (!text.empty()) {
        const DecodedUtf8 d = decodeUtf8(text);
        // Only the one offending byte is escaped and dropped. Decoding restarts at the next byte,
        // so valid text after it survives and the loop always advances.
        if (d.length == 0) {
            out += "\\x";
            appendHex(out, static_cast<unsigned char>(text[0]), 2);
            text.remove_prefix(1);
            continue;
        }
        const std::string_view encoded = text.substr(0, d.length);
        text.remove_prefix(d.length);
        const char32_t c = d.codePoint;
        // Comes before the printable test, which would otherwise let both characters through
        // unescaped.
        if (quoting && (c == '"' || c == '\\')) {
            out += '\\';
            out += static_cast<char>(c);
        } else if (isPrintable(c)) {
            out += encoded;
        } else if (c == '\a') {
            out += "\\a";
        } else if (c == '\b') {
            out += "\\b";
        } else if (c == '\f') {
            out += "\\f";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\v') {
            out += "\\v";
        } else if (c < ' ' || c == 0x7F) {
            out += "\\x";
            appendHex(out, c, 2);
        } else if (c < 0x10000) {
            out += "\\u";
            appendHex(out, c, 4);
        } else {
            out += "\\U";
            appendHex(out, c, 8);
        }
    }
}

}  // namespace

bool isPrintable(char32_t codePoint) {
    // Finds the first range that starts beyond the code point; the one before it is the only range
    // that can contain it. If there is none before it, the code point lies below the whole table.
    const auto* it =
        std::upper_bound(std::begin(printableRanges), std::end(printableRanges), codePoint,
                         [](char32_t value, const Range& range) { return value < range.first; });
    return it != std::begin(printableRanges) && codePoint <= std::prev(it)->last;
}

std::string quote(std::string_view text) {
    std::string out = "\"";
    appendEscaped(out, text, true);
    out += '"';
    return out;
}

std::string escapeUnprintable(std::string_view text) {
    std::string out;
    appendEscaped(out, text, false);
    return out;
}

}  // namespace cmdline
