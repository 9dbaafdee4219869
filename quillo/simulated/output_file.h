// The simulated desktop's own files (the trace, the picture): opened so
// that none takes the place of a standard stream the process started
// without (the program would otherwise write its output into the file), and
// a file that cannot be written (a full disk) said once, without ending the
// run: the program lifts and releases as always, and ends with status 1
// where it would have ended with 0.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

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

// The status of a process that would have succeeded but for a file of the
// desktop it could not write.
inline constexpr int outputFailedStatus = 1;

inline std::atomic<bool> outputFailed{false};

#if defined(__GLIBC__)
inline void failTheExitAfterOutputFailure(int status, void* /*unused*/) {
    if (outputFailed && status == 0) {
        std::fflush(nullptr);
        std::_Exit(outputFailedStatus);
    }
}
#else
// Without the exit status at hand, any status becomes 1.
inline void failTheExitAfterOutputFailure() {
    if (outputFailed) {
        std::fflush(nullptr);
        std::_Exit(outputFailedStatus);
    }
}
#endif

// Registers, once, the end of the process that turns its success into a
// failure after a file could not be written. Registered before the desktop
// exists, it runs after the desktop is destroyed (which writes the picture
// a last time).
inline void failExitAfterOutputFailure() {
    static const bool registered = [] {
#if defined(__GLIBC__)
        on_exit(failTheExitAfterOutputFailure, nullptr);
#else
        std::atexit(failTheExitAfterOutputFailure);
#endif
        return true;
    }();
    (void)registered;
}

// Says that a file of the desktop cannot be written; the caller writes to it
// no more.
inline void reportOutputFailure(const char* variable, const std::string& quotedPath,
                                const char* reason) {
    std::fprintf(stderr, "quillo simulated desktop: %s: cannot write to %s: %s\n", variable,
                 quotedPath.c_str(), reason);
    std::fflush(stderr);
    outputFailed = true;
}

}  // namespace quillo::sim::internal
