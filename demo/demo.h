// The demonstration run: parse the options, then hover once around a circle
// of radius 100 and draw a pressed circle of radius 50 around the centre of
// screen 0, lift the pen at the centre and release it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quillo/quillo.h"

namespace quillo::demo {

// The run settings as the command line gives them.
struct RunSettings {
    std::int64_t fps = 0;
    std::int64_t duration = 0;
};

// Returns the process's exit status: 0 after a run or a help request, 1 when
// there is nothing to draw with, 2 after a bad command line.
int runDemo(const std::string& programPath, const std::vector<std::string>& args);

// One circle of duration x fps points with the pause after each frame.
void drawCircle(Pointer& pointer, const RunSettings& settings, std::int32_t centerX,
                std::int32_t centerY, std::int32_t radius, std::uint32_t pressure);

}  // namespace quillo::demo
