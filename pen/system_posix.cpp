// Standard input, the terminal and the interrupt on POSIX systems.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <iterator>

#include "system.h"

namespace quillo::pen {
namespace {

// A signal handler may portably write only such a type. Nothing resets it, so an interrupt stays
// noted.
volatile std::sig_atomic_t interruptSeen = 0;

extern "C" void noteInterrupt(int) { interruptSeen = 1; }

}  // namespace

bool errorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::istream* standardInput() {
    // Asking for the descriptor's flags reads no input and fails when it is closed.
    if (fcntl(STDIN_FILENO, F_GETFD) == -1) return nullptr;
    return &std::cin;
}

void watchForInterrupt() {
    // Zeroed flags leave out SA_RESTART.
    struct sigaction action {};
    action.sa_handler = noteInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

bool interruptRequested() { return interruptSeen != 0; }

}  // namespace quillo::pen
