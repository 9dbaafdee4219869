// The pen device: one synthetic pen of the platform and the frame that
// describes its current state. Held by value inside quillo::Pointer.
#pragma once

#include <algorithm>
#include <cstdint>

#include "quillo/error.h"
#include "windows/windows_records.h"

namespace quillo::detail {

// The pixel a frame places the pen at: the flat desktop space has no negative
// coordinates, so a position beyond its left or top edge lands on that edge.
inline _POINT framePixel(std::int32_t x, std::int32_t y) {
    return {std::max(x, 0), std::max(y, 0)};
}

inline bool samePlace(_POINT a, _POINT b) { return a.x == b.x && a.y == b.y; }

struct _PointerDevice {
    _HSYNTHETICPOINTERDEVICE device;
    _POINTER_TYPE_INFO pointerTypeInfo;
    bool _inContact;
    bool _lastContact;

    // Creates the platform device and sends the announcement frame. Fails,
    // creating and sending nothing, when the platform has no synthetic pen
    // or refuses to create one.
    Error Create();

    // Folds one pen state into the frame and injects it; coordinates are in
    // the flat desktop space.
    Error Update(std::int32_t x, std::int32_t y, std::uint32_t pressure, std::int32_t tiltX,
                 std::int32_t tiltY);

    // Releases the platform device.
    void Destroy();

    // Moves the touching pen to `location` with the pressure and tilt of the
    // frame before, as one in-contact UPDATE frame.
    Error followInContact(_POINT location);
};

}  // namespace quillo::detail
