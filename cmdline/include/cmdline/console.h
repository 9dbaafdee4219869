// The programs' console: UTF-8 text to standard output and standard error
// the way the console expects it, and on Windows the command line as UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace cmdline {

// Each writes the whole text and says why it could not (a full disk, a
// closed pipe), or nothing.
std::error_code writeOut(std::string_view utf8);
std::error_code writeError(std::string_view utf8);

#ifdef _WIN32
// The arguments wmain receives, as UTF-8 (an unpaired surrogate becomes
// U+FFFD).
std::vector<std::string> utf8Arguments(int argc, const wchar_t* const* argv);
#endif

}  // namespace cmdline
