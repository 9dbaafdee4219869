// Temporary stand-in for the library's whole pen state until it lands in
// <quillo/quillo.h>; deleted then.
#pragma once

#include <cstdint>

namespace quillo {

struct PenState {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::uint32_t Pressure = 0;
    std::int32_t TiltX = 0;
    std::int32_t TiltY = 0;
    std::uint32_t Rotation = 0;
    bool Barrel = false;
    bool Eraser = false;
    bool InRange = true;
};

}  // namespace quillo
