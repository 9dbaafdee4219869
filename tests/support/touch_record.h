// A touch contact's record as the simulated desktop reads it, holding only
// what its picture draws: the contact, its flags, where it is and its
// pressure.
#pragma once

#include <cstdint>

#include "simulated/simulated_desktop.h"

namespace testsupport {

inline quillo::sim::TouchFrame touchRecord(std::uint32_t id, std::int32_t x, std::int32_t y,
                                           std::uint32_t flags, std::uint32_t pressure = 512) {
    quillo::sim::TouchFrame f;
    f.type = 2;
    f.pointerType = 2;
    f.pointerId = id;
    f.pointerFlags = flags;
    f.ptPixelLocation[0] = x;
    f.ptPixelLocation[1] = y;
    f.touchMask = 0x4;  // TOUCH_MASK_PRESSURE
    f.pressure = pressure;
    return f;
}

}  // namespace testsupport
