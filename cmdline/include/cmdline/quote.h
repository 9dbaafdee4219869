// Writes a text in double quotes the way diagnostics show a user's value:
// quotes and backslashes escaped, control characters and characters that
// cannot be printed as escapes, invalid UTF-8 bytes as \xNN.
#pragma once

#include <string>
#include <string_view>

namespace cmdline {

std::string quote(std::string_view text);

// The same escapes without the quotes: quotes and backslashes stand as
// given, so a printable text is shown unchanged and any text on one line.
std::string escapeUnprintable(std::string_view text);

// Whether the code point is printable: Unicode categories L, M, N, P and S,
// and U+0020 as the only printable space.
bool isPrintable(char32_t codePoint);

}  // namespace cmdline
