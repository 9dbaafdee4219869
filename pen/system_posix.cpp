// Standard input, the terminal and the interrupt on POSIX systems.
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <iterator>

#include "system.h"

namespace quillo::pen {
namespace {

volatile std::sig_atomic_t interruptSeen = 0;

extern "C" void noteInterrupt(int) { interruptSeen = 1; }

}  // namespace

bool errorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool readStandardInput(std::string& text) {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return !std::cin.bad();
}

void watchForInterrupt() {
    struct sigaction action {};
    action.sa_handler = noteInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

bool interruptRequested() { return interruptSeen != 0; }

}  // namespace quillo::pen
