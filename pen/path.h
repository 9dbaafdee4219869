// Straight pen moves cut into samples at a fixed rate, as the formats with
// timed moves and the stroke commands need them.
#pragma once

#include <cstdint>

#include "model.h"

namespace quillo::pen {

// The samples a move of `durationNs` is cut into: at least `rateHz` a
// second, at least one; the k-th of n lies at k/n of the way.
std::int64_t stepsOfMove(std::int64_t durationNs, double rateHz);

// Appends the move from `from` to `to` that starts at `startNs` and lasts
// `durationNs`: evenly spaced samples at least `rateHz` a second (at least
// one), the last
// exactly `to` at the move's end. Position, pressure and tilt change
// linearly, the rotation the short way round; the buttons and the range are
// those of `to` throughout.
void appendMove(PenSequence& samples, const PenState& from, const PenState& to,
                std::int64_t startNs, std::int64_t durationNs, double rateHz);

// The same for one finger: position, pressure and size change linearly,
// the orientation the short way round; the rest is `to`'s throughout.
void appendMove(TouchSequence& samples, const TouchContact& from, const TouchContact& to,
                std::int64_t startNs, std::int64_t durationNs, double rateHz);

}  // namespace quillo::pen
