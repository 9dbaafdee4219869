// The simulated desktop's own files (the trace, the picture), opened so
// that none takes the place of a standard stream the process started
// without: the program would otherwise write its output into the file.
#pragma once

#include <cstdio>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quillo::sim::internal {

// `path` opened for writing from its start, as fopen(path, "wb") does, on a
// descriptor above the standard streams'.
inline std::FILE* openOutputFile(const char* path) {
#ifdef _WIN32
    return std::fopen(path, "wb");
#else
    const int opened = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (opened < 0) return nullptr;
    int fd = opened;
    if (fd <= STDERR_FILENO) {
        fd = fcntl(opened, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        close(opened);
        if (fd < 0) return nullptr;
    }
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) close(fd);
    return file;
#endif
}

}  // namespace quillo::sim::internal
