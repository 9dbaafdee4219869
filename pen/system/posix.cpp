// Standard input, the terminal and the signals that end a run on POSIX
// systems.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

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

}  // namespace

std::istream* standardInput() {
    if (fcntl(STDIN_FILENO, F_GETFD) == -1) return nullptr;
    return &std::cin;
}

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
