// What quillo-pen needs of the system around it: the terminal, standard
// input, the interrupt, the clock and the pen.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <utility>

#include "player.h"

namespace quillo::pen {

// Whether standard error is a terminal, where a progress line may show.
bool errorIsTerminal();

// Standard input as bytes, or null when it is closed.
std::istream* standardInput();

// From now on an interrupt (Ctrl-C) is noted instead of ending the process.
void watchForInterrupt();
bool interruptRequested();

// The steady clock with the precise pause.
Clock& systemClock();

// Where the pen's positions are: one screen's pixels or the flat desktop.
struct Target {
    bool desktop = false;
    std::int64_t screen = 0;
};

// A pen on the target; it is released when the sink is destroyed.
std::pair<std::unique_ptr<PenSink>, Error> createPen(const Target& target);

}  // namespace quillo::pen
