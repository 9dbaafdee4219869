// The one model every reader produces and the player consumes: the pen's
// state at given times from the start of a run.
#pragma once

#include <cstdint>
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

// What a reader returns: the samples, or one message and no samples.
struct ReadResult {
    PenSequence samples;
    Error error;
};

// The whole pen state compared field by field (the library's record has no
// comparison of its own).
bool sameState(const PenState& a, const PenState& b);

// Times divided by `speed` (> 0), rounded to the nanosecond.
PenSequence scaledInTime(const PenSequence& samples, double speed);

}  // namespace quillo::pen
