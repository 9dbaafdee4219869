// Decoding of UTF-8, one sequence at a time.
#pragma once

#include <cstddef>
#include <string_view>

namespace cmdline {

struct DecodedUtf8 {
    char32_t codePoint;
    std::size_t length;  // 0 when the bytes do not start a valid sequence
};

// Decodes the sequence at the start of a non-empty text. Overlong forms,
// surrogates, values above U+10FFFF and truncated sequences are invalid.
DecodedUtf8 decodeUtf8(std::string_view text);

}  // namespace cmdline
