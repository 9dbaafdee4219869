// What quillo-pen needs of the system around it: standard input, the
// signals that end a run, the clock, the screens' area, the pen and the touch
// device.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "run/player.h"

namespace quillo::pen {

// Standard input as bytes, or null when it is closed.
std::istream* standardInput();

// Whether standard output was closed when the program started. On POSIX
// systems each standard stream found closed is held open on the null
// device before anything else runs, so that no file the program opens
// takes its place (and receives what is meant for it).
bool standardOutputClosed();

// Whether the process runs under a limit of its memory (ulimit -v).
bool memoryIsLimited();

// From now on the signals that ask a program to end (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, and SIGXCPU of a limit of processor time), and on Windows every console control
// event, are noted instead of ending the process; a closing console is held until the process ends
// by itself.
void watchForInterrupt();
bool interruptRequested();

// What interrupted the run: the signal's or the console event's name, and
// the exit status that tells it (128 + the signal's number).
struct Interruption {
    std::string name;
    int status = 130;
};
Interruption interruption();

// Whether the input goes to the secure desktop (the lock screen, an
// elevation prompt), which injected input cannot reach; never on POSIX
// systems.
bool inputOnSecureDesktop();

// The steady clock with the precise pause.
Clock& systemClock();

// Where the pen's positions are: one screen's pixels or the flat desktop.
struct Target {
    bool desktop = false;
    std::int64_t screen = 0;
};

// Where the target's positions lie, when the target exists.
std::optional<Area> areaOf(const Target& target);

// A pen on the target; it is released when the sink is destroyed.
std::pair<std::unique_ptr<PenSink>, Error> createPen(const Target& target);

// A touch device of `contacts` fingers on the target; it lifts every finger
// and is released when the sink is destroyed.
std::pair<std::unique_ptr<TouchSink>, Error> createTouch(const Target& target,
                                                         std::uint32_t contacts);

}  // namespace quillo::pen
