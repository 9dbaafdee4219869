// The Linux pen: a kernel tablet device created through /dev/uinput. It
// announces itself as a direct pen tablet over a rectangle of the flat
// desktop and turns each pen state into the events of one or more frames.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "quillo/error.h"
#include "quillo/quillo.h"

struct libevdev;
struct libevdev_uinput;

namespace quillo::uinput {

// The part of the flat desktop the tablet's X and Y axes span.
struct TabletArea {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t Width = 1920;
    std::int32_t Height = 1080;

    // The last column and row of an area of at least one pixel, wide enough
    // that an area at the end of the range does not overflow.
    std::int64_t Right() const { return std::int64_t{X} + std::max(Width, 1) - 1; }
    std::int64_t Bottom() const { return std::int64_t{Y} + std::max(Height, 1) - 1; }
    // A position moved onto the area's nearest edge when it lies beyond it.
    int ClampX(std::int32_t x) const {
        return static_cast<int>(std::clamp<std::int64_t>(x, X, Right()));
    }
    int ClampY(std::int32_t y) const {
        return static_cast<int>(std::clamp<std::int64_t>(y, Y, Bottom()));
    }
};

inline constexpr int tabletMaxPressure = 1024;
inline constexpr int tabletMaxTilt = 90;
// Pixels per millimetre of a 96-dpi screen: gives the tablet the physical
// size input stacks ask of a tablet.
inline constexpr int tabletPixelsPerMillimetre = 4;
// Tilt resolution in units per radian: one unit is one degree.
inline constexpr int tabletTiltPerRadian = 57;

class UinputTablet {
public:
    // Creates the device through the uinput node at `uinputPath`, then waits
    // until its event node exists (up to eventNodeWait, uinput_device.h) and
    // `settle` more, so that readers have opened the node before the first
    // frame. A node that cannot be opened gives one message that says what
    // to do.
    static std::pair<std::unique_ptr<UinputTablet>, Error> Create(
        const TabletArea& area, std::chrono::milliseconds settle,
        const std::string& uinputPath = "/dev/uinput");

    UinputTablet(const UinputTablet&) = delete;
    UinputTablet& operator=(const UinputTablet&) = delete;
    ~UinputTablet();

    // Sends the frames that take the pen from its last state to `state`, in
    // flat desktop pixels (clamped to the tablet's area and ranges):
    // out of range it lifts first if touching, then clears the tool; a
    // change between tip and eraser leaves proximity with the old tool
    // before the new one enters. A cancel ends the interaction at the last
    // place in one frame: lifted if touching and out of proximity.
    Error Send(const PenState& state);

    // The event node the kernel made for the device, e.g. /dev/input/event3.
    std::string DeviceNode() const;

private:
    UinputTablet(libevdev* description, libevdev_uinput* device, const TabletArea& area);

    Error write(unsigned type, unsigned code, int value);
    Error endFrame();
    Error lift();
    Error leave();
    Error cancel();

    libevdev* description_;
    libevdev_uinput* device_;
    TabletArea area_;
    bool inRange_ = false;
    bool touching_ = false;
    bool eraser_ = false;
};

}  // namespace quillo::uinput
