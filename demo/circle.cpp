/*
 * Computes frame counts, pauses and circle points with integer wrapping and saturation in place of
 * undefined overflow. The frame count feeds circlePoint, which turns a frame index into an angle
 * and a truncated offset from the centre.
 */
#include "circle.h"

#include <cmath>
#include <limits>

namespace quillo::demo {
namespace {

constexpr double pi = 3.141592653589793;

// Truncates toward zero; beyond the 32-bit range the value saturates and NaN
// becomes 0, so the conversion is defined for every radius.
std::int32_t truncateToInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
    // Values just above this bound, such as -2147483648.5, still truncate to the minimum.
    if (value <= -2147483649.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

std::int32_t wrappingAdd(std::int32_t a, std::int32_t b) {
    // Unsigned addition wraps, where signed overflow would be undefined.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

std::int64_t circleFrames(std::int64_t fps, std::int64_t duration) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(duration) *
                                     static_cast<std::uint64_t>(fps));
}

std::int64_t framePause(std::int64_t fps) { return fps == 0 ? 0 : 1'000'000'000 / fps; }

Point circlePoint(std::int64_t i, std::int64_t frames, std::int32_t centerX, std::int32_t centerY,
                  std::int32_t radius) {
    // With centre (960, 540), radius 100 and 240 frames, frame 0 gives (1060, 540) and frame 60
    // gives (960, 640).
    const double angle = static_cast<double>(i) * 2 * pi / static_cast<double>(frames);
    return Point{
        wrappingAdd(centerX, truncateToInt32(std::cos(angle) * static_cast<double>(radius))),
        wrappingAdd(centerY, truncateToInt32(std::sin(angle) * static_cast<double>(radius))),
    };
}

std::int32_t low32(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

}  // namespace quillo::demo
