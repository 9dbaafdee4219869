// The seam between the portable front and a back end: the synthetic pen and
// the synthetic touch contacts as the front drives them, whatever the system
// underneath. All positions here are in the flat desktop space; the front
// has already mapped them and checked the frame.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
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

class TouchDevice {
public:
    TouchDevice() = default;
    TouchDevice(const TouchDevice&) = delete;
    TouchDevice& operator=(const TouchDevice&) = delete;
    virtual ~TouchDevice() = default;

    // Sends one frame of every finger in range: at most the device's
    // contacts, each Id once, values in their documented ranges (pressure
    // 0..1024, orientation 0..359). A finger of the last frame that is
    // absent is lifted, or leaves range, in this frame. An empty frame with
    // no finger of the last one to lift sends nothing.
    virtual Error Send(std::span<const TouchContact> contacts) = 0;

    // Releases the system's device.
    virtual void Destroy() = 0;
};

}  // namespace quillo::detail
