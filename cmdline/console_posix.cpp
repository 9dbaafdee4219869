// The console on POSIX systems: the UTF-8 bytes as they are.
#include <cerrno>
#include <cstdio>

#include "cmdline/console.h"

namespace cmdline {
namespace {

std::error_code writeAll(std::FILE* stream, std::string_view utf8) {
    errno = 0;
    const std::size_t written = std::fwrite(utf8.data(), 1, utf8.size(), stream);
    if (std::fflush(stream) == 0 && written == utf8.size()) return {};
    const int reason = errno != 0 ? errno : EIO;
    std::clearerr(stream);
    return {reason, std::generic_category()};
}

}  // namespace

std::error_code writeOut(std::string_view utf8) { return writeAll(stdout, utf8); }
std::error_code writeError(std::string_view utf8) { return writeAll(stderr, utf8); }

}  // namespace cmdline
