// The one model every reader produces and the player consumes: the pen's
// state at given times from the start of a run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quillo/error.h"
#include "quillo/quillo.h"

namespace quillo::pen {

// Pressure in the pen state's units for a contact of 0..1; a contact is
// never lighter than 1.
std::uint32_t contactPressure(double fraction);

struct PenSample {
    std::int64_t tNs = 0;  // from the start of the run
    PenState state;
    bool interpolated = false;  // made up between two given states, not given itself
};

// Limits that keep a run's arithmetic and memory within bounds.
inline constexpr std::int64_t maxRunNs = 100LL * 24 * 3600 * 1'000'000'000;  // 100 days
inline constexpr std::size_t maxSamples = 4'000'000;

// Samples in time order (times never decrease).
using PenSequence = std::vector<PenSample>;

// Pixels from `left`, `top` up to but not including `right`, `bottom`.
struct PixelRect {
    std::int64_t left = 0, top = 0, right = 0, bottom = 0;
};

// Where the pen can be placed: one screen, or every screen of the desktop.
struct Area {
    std::string name;  // "screen 0", "the desktop"
    std::vector<PixelRect> rects;

    bool contains(double x, double y) const;
    // "screen 0 (x 0 to 1919, y 0 to 1079)"
    std::string describe() const;
};

// What a reader needs beyond its text.
struct ReadOptions {
    double rateHz = 240;       // timed moves are cut into samples at this rate
    std::optional<Area> area;  // positions outside it are refused
};

// Lines of a recording that carry nothing to play, by why.
struct SkippedLines {
    std::size_t mouse = 0;       // a mouse's events (the page's own buttons)
    std::size_t noChange = 0;    // events that change no pointer's state
    std::size_t rawUpdates = 0;  // pointerrawupdate where pointermove reports the same
    std::size_t total() const { return mouse + noChange + rawUpdates; }
};

// What a reader returns: the samples, or one message and no samples.
struct ReadResult {
    PenSequence samples;
    Error error;
    SkippedLines skipped;
};

// The whole pen state compared field by field (the library's record has no
// comparison of its own).
bool sameState(const PenState& a, const PenState& b);

// Times divided by `speed` (> 0), rounded to the nanosecond, in place.
void scaleInTime(PenSequence& samples, double speed);

// Tilt in whole degrees for altitude and azimuth angles (radians), as the
// Pointer Events rules convert them.
void tiltFromAngles(double altitude, double azimuth, std::int32_t& tiltX, std::int32_t& tiltY);

}  // namespace quillo::pen
