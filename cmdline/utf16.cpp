/*
 * Converts text between UTF-16 and UTF-8 without ever failing: malformed input turns into U+FFFD
 * and the conversion goes on. One direction joins surrogate pairs and encodes the bytes itself;
 * the other relies on decodeUtf8 and splits large code points into pairs. Neither keeps any state
 * between calls.
 */
#include "cmdline/utf16.h"

#include "cmdline/utf8.h"

namespace cmdline {
namespace {

constexpr char32_t replacement = 0xFFFD;

// Does not check its argument; the caller replaces lone surrogates first. U+20AC takes the
// three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    const auto byte = [&](char32_t b) { out += static_cast<char>(static_cast<unsigned char>(b)); };
    if (c < 0x80) {
        byte(c);
    } else if (c < 0x800) {
        byte(0xC0 | (c >> 6));
        byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        byte(0xE0 | (c >> 12));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    } else {
        byte(0xF0 | (c >> 18));
        byte(0x80 | ((c >> 12) & 0x3F));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    }
}

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (isHigh(u) && i + 1 < text.size() && isLow(text[i + 1])) {
            // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            appendUtf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (isHigh(u) || isLow(u)) {
            appendUtf8(out, replacement);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    while (!text.empty()) {
        const cmdline::DecodedUtf8 d = cmdline::decodeUtf8(text);
        if (d.length == 0) {
            out += static_cast<char16_t>(replacement);
            // Skips a single byte, so a truncated E2 82 yields two replacements.
            text.remove_prefix(1);
            continue;
        }
        text.remove_prefix(d.length);
        if (d.codePoint >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((d.codePoint - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((d.codePoint - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(d.codePoint);
        }
    }
    return out;
}

}  // namespace cmdline
