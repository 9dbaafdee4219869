/*
 * Writes the bytes to stderr unchanged and flushes at once.
 */
#include <cstdio>

#include "console.h"

namespace quillo::demo {

void writeError(std::string_view utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    std::fflush(stderr);
}

}  // namespace quillo::demo
