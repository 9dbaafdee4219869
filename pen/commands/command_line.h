// quillo-pen's command line read into values, without touching the system:
// which command, its arguments and its options, each number checked
// against its range.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "strokes.h"

namespace quillo::pen {

inline constexpr int statusDone = 0, statusFailed = 1, statusBadInput = 2;

// The options every command that moves the pen takes.
struct CommonOptions {
    std::int64_t screen = 0;
    bool desktop = false;
    double rateHz = 240;
    double speed = 1;
    std::int64_t keepaliveMs = 50;
    bool dryRun = false;
    bool json = false;
    // --priority normal: the frames are sent at the process's own priority,
    // nothing asked of the system.
    bool normalPriority = false;
    std::string backend;  // empty: the one the library started with
};

enum class Command { None, Screens, Play, Draw, Touch, Tap, Check };

struct CommandLine {
    Command command = Command::None;
    CommonOptions common;
    bool screensJson = false;
    // play
    std::string file;
    std::string format;
    // draw (its points), touch (each finger's path)
    std::vector<std::string> pointArgs;
    PenStyle style;
    std::string tilt;
    std::optional<double> durationMs;
    // tap
    std::int32_t tapX = 0, tapY = 0;
    double holdMs = static_cast<double>(defaultTapHoldNs) / 1e6;
    bool tapBarrel = false;
    bool tapTouch = false;  // a finger taps, not the pen
};

// What reading the command line came to: a command to run, or an end with
// a status and what to print (help, the version, or one message).
struct CommandLineOutcome {
    bool run = false;
    int status = statusDone;
    std::string out;
    std::string err;
};

CommandLineOutcome parseCommandLine(const std::vector<std::string>& args, CommandLine& line);

}  // namespace quillo::pen
