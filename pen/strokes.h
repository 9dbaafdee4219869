// The input of the draw, touch and tap commands: a pen's stroke along a
// polyline, or its tap, each between a hover before and a leave after;
// fingers along paths, or a finger's tap.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "model.h"

namespace quillo::pen {

// A stroke without a given duration moves at this speed along its path:
// an unhurried hand writing.
inline constexpr double naturalSpeedPixelsPerSecond = 250.0;

// A tap without a given hold stays down this long.
inline constexpr std::int64_t defaultTapHoldNs = 50'000'000;

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// How the pen is held during a stroke or a tap.
struct PenStyle {
    double pressure = 0.5;  // 0..1
    std::int32_t tiltX = 0;
    std::int32_t tiltY = 0;
    std::uint32_t twist = 0;
    bool barrel = false;
    bool eraser = false;
};

// Hover over the first point, touch it one sample period later, move
// through every point (each segment cut at `rateHz`, its share of the
// duration by its length), then lift one sample period after the last
// point and leave range one more period after. `points` is not empty.
PenSequence drawStroke(const std::vector<Point>& points, const PenStyle& style,
                       std::optional<std::int64_t> durationNs, double rateHz);

// Hover, touch, hold, lift and leave at one point.
PenSequence tap(Point at, const PenStyle& style, std::int64_t holdNs, double rateHz);

// The time a stroke along `points` takes at the natural speed.
std::int64_t naturalDurationNs(const std::vector<Point>& points);

// Fingers, one along each path (none empty, at most maxTouchContacts): all
// touch their first points at once, move along their paths in step (every
// finger in every frame, each at the same share of its path's length, at
// `rateHz` over `durationNs`, with a frame too wherever a finger passes a
// point of its path), and lift together one sample period after the end.
// Finger n is contact n.
TouchSequence touchGesture(const std::vector<std::vector<Point>>& paths, double pressure,
                           std::int64_t durationNs, double rateHz);

// A finger that touches one point, holds and lifts.
TouchSequence touchTap(Point at, double pressure, std::int64_t holdNs);

}  // namespace quillo::pen
