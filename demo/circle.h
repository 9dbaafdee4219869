// The arithmetic of the demonstration's circles, written so that every
// input has a defined result.
#pragma once

#include <cstdint>

namespace quillo::demo {

struct Point {
    std::int32_t x;
    std::int32_t y;
};

// Frames per circle: duration x fps, wrapping in two's complement.
std::int64_t circleFrames(std::int64_t fps, std::int64_t duration);

// Nanoseconds to pause after each frame; zero or less means no pause.
std::int64_t framePause(std::int64_t fps);

// Point `i` of `frames` on the circle around (centerX, centerY): the angle
// i * 2 * pi / frames, each coordinate the centre plus the truncated offset.
Point circlePoint(std::int64_t i, std::int64_t frames, std::int32_t centerX, std::int32_t centerY,
                  std::int32_t radius);

// The low 32 bits of a value, read as signed.
std::int32_t low32(std::int64_t value);

}  // namespace quillo::demo
