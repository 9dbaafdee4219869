// The console on POSIX systems: the UTF-8 bytes as they are.
#include <cstdio>

#include "cmdline/console.h"

namespace cmdline {
namespace {

void writeAll(std::FILE* stream, std::string_view utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}

}  // namespace

void writeOut(std::string_view utf8) { writeAll(stdout, utf8); }
void writeError(std::string_view utf8) { writeAll(stderr, utf8); }

}  // namespace cmdline
