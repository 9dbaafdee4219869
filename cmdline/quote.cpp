// Quoting of user-given values for diagnostics.
#include "cmdline/quote.h"

#include <algorithm>
#include <iterator>

namespace cmdline {
namespace {

struct Range {
    char32_t first;
    char32_t last;
};

constexpr Range printableRanges[] = {
#include "printable_ranges.inc"
};

constexpr char hexDigits[] = "0123456789abcdef";

struct Decoded {
    char32_t codePoint;
    std::size_t length;  // 0 when the bytes do not start a valid sequence
};

// Decodes one UTF-8 sequence; overlong forms, surrogates, values above
// U+10FFFF and truncated sequences are invalid.
Decoded decodeUtf8(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t codePoint = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {0, 0};
    }
    if (s.size() < length) return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char b = byte(i);
        // Only the second byte has a narrowed range.
        const unsigned char min = i == 1 ? low : 0x80;
        const unsigned char max = i == 1 ? high : 0xBF;
        if (b < min || b > max) return {0, 0};
        codePoint = (codePoint << 6) | (b & 0x3F);
    }
    return {codePoint, length};
}

void appendHex(std::string& out, char32_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out += hexDigits[(value >> shift) & 0xF];
    }
}

}  // namespace

bool isPrintable(char32_t codePoint) {
    const auto* it = std::upper_bound(
        std::begin(printableRanges), std::end(printableRanges), codePoint,
        [](char32_t value, const Range& range) { return value < range.first; });
    return it != std::begin(printableRanges) && codePoint <= std::prev(it)->last;
}

std::string quote(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        const Decoded d = decodeUtf8(text);
        if (d.length == 0) {
            out += "\\x";
            appendHex(out, static_cast<unsigned char>(text[0]), 2);
            text.remove_prefix(1);
            continue;
        }
        const std::string_view encoded = text.substr(0, d.length);
        text.remove_prefix(d.length);
        const char32_t c = d.codePoint;
        if (c == '"' || c == '\\') {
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
    out += '"';
    return out;
}

}  // namespace cmdline
