// Standard input, the terminal and the signals that end a run on POSIX
// systems.
#include <signal.h>

#include <csignal>
#include <iostream>
#include <iterator>

#include "system.h"

namespace quillo::pen {
namespace {

// The first signal that asked the run to end; later ones change nothing.
volatile std::sig_atomic_t interruptSignal = 0;

extern "C" void noteInterrupt(int signal) {
    if (interruptSignal == 0) interruptSignal = signal;
}

constexpr struct {
    int number;
    const char* name;
} endingSignals[] = {
    {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};

}  // namespace

bool readStandardInput(std::string& text) {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return !std::cin.bad();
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
