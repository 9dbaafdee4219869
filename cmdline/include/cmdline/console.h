// The programs' console: UTF-8 text to standard output and standard error
// the way the console expects it, and on Windows the command line as UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cmdline {

void writeOut(std::string_view utf8);
void writeError(std::string_view utf8);

#ifdef _WIN32
// The arguments wmain receives, as UTF-8 (an unpaired surrogate becomes
// U+FFFD).
std::vector<std::string> utf8Arguments(int argc, const wchar_t* const* argv);
#endif

}  // namespace cmdline
