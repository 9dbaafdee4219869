// The quoting of values: what it writes, quoted or not, is valid UTF-8
// without control bytes, and reading a quoted text's escapes back gives the
// text it was given.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cmdline/quote.h"
#include "fuzz_check.h"

namespace {

// Whether `text` is well-formed UTF-8, by the table of well-formed byte
// sequences rather than by decoding.
bool isWellFormedUtf8(std::string_view text) {
    const auto in = [](unsigned char b, unsigned char low, unsigned char high) {
        return b >= low && b <= high;
    };
    for (std::size_t i = 0; i < text.size();) {
        // Past the end this reads as 0, which lies in no range of continuation bytes, so a
        // sequence cut short fails without a length check of its own.
        const auto at = [&](std::size_t k) {
            return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
        };
        const unsigned char b = at(0);
        std::size_t length = 0;
        if (b <= 0x7F) {
            length = 1;
        } else if (in(b, 0xC2, 0xDF)) {
            length = in(at(1), 0x80, 0xBF) ? 2 : 0;
        } else if (b == 0xE0) {
            // After E0 a second byte below A0 would be an overlong form of a character that fits
            // in two bytes.
            length = in(at(1), 0xA0, 0xBF) && in(at(2), 0x80, 0xBF) ? 3 : 0;
        } else if (in(b, 0xE1, 0xEC) || in(b, 0xEE, 0xEF)) {
            length = in(at(1), 0x80, 0xBF) && in(at(2), 0x80, 0xBF) ? 3 : 0;
        } else if (b == 0xED) {
            // After ED a second byte from A0 up would encode a surrogate, D800 to DFFF.
            length = in(at(1), 0x80, 0x9F) && in(at(2), 0x80, 0xBF) ? 3 : 0;
        } else if (b == 0xF0) {
            // After F0 a second byte below 90 would be an overlong form of a value below 0x10000.
            length =
                in(at(1), 0x90, 0xBF) && in(at(2), 0x80, 0xBF) && in(at(3), 0x80, 0xBF) ? 4 : 0;
        } else if (in(b, 0xF1, 0xF3)) {
            length =
                in(at(1), 0x80, 0xBF) && in(at(2), 0x80, 0xBF) && in(at(3), 0x80, 0xBF) ? 4 : 0;
        } else if (b == 0xF4) {
            // After F4 a second byte above 8F would pass U+10FFFF.
            length =
                in(at(1), 0x80, 0x8F) && in(at(2), 0x80, 0xBF) && in(at(3), 0x80, 0xBF) ? 4 : 0;
        }
        // Also reached for bytes that start no sequence: 80 to C1 and F5 to FF.
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// Writes c in one to four bytes; U+00E9 becomes C3 A9. The caller has already refused surrogates
// and values beyond U+10FFFF.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The caller passes at most eight digits, which just fill 32 bits, so the value cannot overflow.
std::optional<std::uint32_t> readHex(std::string_view digits) {
    std::uint32_t value = 0;
    for (const char c : digits) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            return std::nullopt;  // the quoting writes lowercase digits only
        }
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

// Reads a quoted text back: the quotes around it and the escapes the quoting
// writes; nullopt when the text is not of that form.
std::optional<std::string> unquote(std::string_view quoted) {
    // The size check keeps a lone quote from serving as both the opening and the closing one.
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
    quoted = quoted.substr(1, quoted.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < quoted.size();) {
        const char c = quoted[i];
        if (c == '"') return std::nullopt;  // a quote inside must be escaped
        if (c != '\\') {
            out += c;
            ++i;
            continue;
        }
        // A backslash at the very end has nothing to escape.
        if (i + 1 == quoted.size()) return std::nullopt;
        const char kind = quoted[i + 1];
        // From here i stands after the escape letter, at the first hex digit if there are any.
        i += 2;
        // The two strings run in parallel: a letter's position in simple picks its control
        // character in meaning.
        static constexpr std::string_view simple = "abfnrtv";
        static constexpr std::string_view meaning = "\a\b\f\n\r\t\v";
        if (kind == '"' || kind == '\\') {
            out += kind;
        } else if (const auto at = simple.find(kind); at != std::string_view::npos) {
            out += meaning[at];
        } else {
            // A letter that is no known escape gets 0 digits and is refused, as is an escape with
            // too few characters left.
            const std::size_t digits = kind == 'x' ? 2 : kind == 'u' ? 4 : kind == 'U' ? 8 : 0;
            if (digits == 0 || i + digits > quoted.size()) return std::nullopt;
            const auto value = readHex(quoted.substr(i, digits));
            if (!value) return std::nullopt;
            i += digits;
            if (kind == 'x') {
                out += static_cast<char>(*value);  // one byte, whatever it is
            } else {
                // Such values have no UTF-8 form, so they must not reach appendUtf8.
                if (*value > 0x10FFFF || (*value >= 0xD800 && *value <= 0xDFFF))
                    return std::nullopt;
                appendUtf8(out, *value);
            }
        }
    }
    return out;
}

}  // namespace

// Checks the form of both outputs first, then the round trip. Only the quoted form is read back,
// since unquote needs the surrounding quotes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string quoted = cmdline::quote(text);
    // Without the quotes the same escapes apply: the text stays inert too.
    for (const std::string& shown : {quoted, cmdline::escapeUnprintable(text)}) {
        fuzz::check(isWellFormedUtf8(shown), "the escaped text is valid UTF-8", shown);
        for (const char c : shown) {
            const auto byte = static_cast<unsigned char>(c);
            fuzz::check(byte >= 0x20 && byte != 0x7F, "the escaped text holds no control byte",
                        shown);
        }
    }
    const std::optional<std::string> back = unquote(quoted);
    // Must come before the comparison: a failed check aborts, so back holds a value when it is
    // dereferenced.
    fuzz::check(back.has_value(), "the quoted text reads back", quoted);
    fuzz::check(*back == text, "the quoted text reads back to the input", quoted);
    return 0;
}
