// Conversions between UTF-16 (the Windows command line and console) and
// UTF-8 (everything else in the program).
#pragma once

#include <string>
#include <string_view>

namespace cmdline {

// An unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

// A byte that is not part of valid UTF-8 becomes U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);

}  // namespace cmdline
