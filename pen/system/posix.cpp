// Standard input, the terminal and the signals that end a run on POSIX
// systems.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <iterator>

#include "system/system.h"

namespace quillo::pen {
namespace {

// The first signal that asked the run to end; later ones change nothing.
volatile std::sig_atomic_t interruptSignal = 0;

extern "C" void noteInterrupt(int signal) {
    if (interruptSignal == 0) interruptSignal = signal;
}

// SIGXCPU too: a limit of processor time (RLIMIT_CPU, or RLIMIT_RTTIME for a
// real-time thread that did not sleep) ends the run with the pen lifted.
constexpr struct {
    int number;
    const char* name;
} endingSignals[] = {{SIGINT, "SIGINT"},
                     {SIGTERM, "SIGTERM"},
                     {SIGHUP, "SIGHUP"},
                     {SIGQUIT, "SIGQUIT"},
                     {SIGXCPU, "SIGXCPU"}};

// The standard streams closed when the process started, each held since
// on the null device.
bool closedAtStart[3] = {false, false, false};

// Runs before every other initialisation of the program, the library's
// (which may open a file) included.
__attribute__((constructor(101))) void holdClosedStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int held = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        closedAtStart[fd] = true;
        // The lowest free descriptor is this one; should it be another, it
        // is moved here.
        if (held >= 0 && held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
}

}  // namespace

std::istream* standardInput() {
    if (closedAtStart[STDIN_FILENO] || fcntl(STDIN_FILENO, F_GETFD) == -1) return nullptr;
    return &std::cin;
}

bool standardOutputClosed() { return closedAtStart[STDOUT_FILENO]; }

bool memoryIsLimited() {
    rlimit limit{};
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

void watchForInterrupt() {
    struct sigaction action {};
    action.sa_handler = noteInterrupt;
    sigemptyset(&action.sa_mask);
    for (const auto& ending : endingSignals) sigaction(ending.number, &action, nullptr);
}

bool interruptRequested() { return interruptSignal != 0; }

Interruption interruption() {
    const int signal = interruptSignal;
    for (const auto& ending : endingSignals) {
        if (ending.number == signal) return {ending.name, 128 + signal};
    }
    return {"SIGINT", 128 + SIGINT};
}

bool inputOnSecureDesktop() { return false; }

}  // namespace quillo::pen
