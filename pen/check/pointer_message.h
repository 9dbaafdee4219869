// What one of a window's pointer messages tells, read into the check's
// event: the message and the frame's flags give the phase (and the pen's
// buttons), the pen's flags its barrel and eraser, and the position is
// taken from the window's corner. Portable, so that the reading is tested
// on every build; the window that receives the messages is Windows' own
// (probe_windows.cpp).
#pragma once

#include <cstdint>

#include "check/observation.h"

namespace quillo::pen::check {

// The messages and flags, as the platform documents them.
inline constexpr std::uint32_t wmPointerUpdate = 0x0245, wmPointerDown = 0x0246,
                               wmPointerUp = 0x0247, wmPointerEnter = 0x0249,
                               wmPointerLeave = 0x024A;
inline constexpr std::uint32_t pointerFlagInRange = 0x2, pointerFlagInContact = 0x4,
                               pointerFlagFirstButton = 0x10, pointerFlagSecondButton = 0x20,
                               pointerFlagCanceled = 0x8000;
inline constexpr std::uint32_t penFlagBarrel = 0x1, penFlagInverted = 0x2, penFlagEraser = 0x4;

// One message's frame: POINTER_INFO's fields and, for the pen,
// POINTER_PEN_INFO's.
struct PointerFrame {
    Device device = Device::Pen;
    std::uint32_t pointerId = 0;
    std::uint32_t pointerFlags = 0;
    std::int32_t screenX = 0, screenY = 0;  // ptPixelLocation
    std::uint32_t penFlags = 0;
    std::uint32_t pressure = 0;
    std::uint32_t rotation = 0;
    std::int32_t tiltX = 0, tiltY = 0;
};

// The event `message` with `frame` stands for, in the pixels of a window
// whose client area begins at (cornerX, cornerY).
Observation fromPointerMessage(std::uint32_t message, const PointerFrame& frame,
                               std::int32_t cornerX, std::int32_t cornerY);

}  // namespace quillo::pen::check
