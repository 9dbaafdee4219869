// The seam between the portable front and a back end: one synthetic pen as
// the front drives it, whatever the system underneath. All positions here are
// in the flat desktop space; the front has already mapped and clamped them.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "quillo/error.h"
#include "quillo/quillo.h"

namespace quillo::detail {

class PenDevice {
public:
    PenDevice() = default;
    PenDevice(const PenDevice&) = delete;
    PenDevice& operator=(const PenDevice&) = delete;
    virtual ~PenDevice() = default;

    // Moves the tip to (x, y) with the given pressure (0 hovers) and tilt,
    // exactly as the library always has.
    virtual Error Update(std::int32_t x, std::int32_t y, std::uint32_t pressure, std::int32_t tiltX,
                         std::int32_t tiltY) = 0;

    // Sends a whole pen state whose values lie in their documented ranges
    // (pressure 0..1024, tilt -90..90, rotation 0..359).
    virtual Error Send(const PenState& state) = 0;

    // Releases the system's device.
    virtual void Destroy() = 0;
};

// Creates and announces the pen of the back end in use (see backend.h).
std::pair<std::unique_ptr<PenDevice>, Error> createPenDevice();

}  // namespace quillo::detail
