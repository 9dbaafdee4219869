// quillo: drive a synthetic pen on the displays of the desktop.
//
// The display layout is captured once when the library starts. Positions are
// given in a screen's own pixels; a Pointer maps them onto the flat desktop
// space that covers every display.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quillo/detail/pointer_device.h"
#include "quillo/error.h"

namespace quillo {

// What a lookup tells about one screen.
struct ScreenData {
    std::string Uid;
    std::int64_t Width = 0;
    std::int64_t Height = 0;
};

// One attached display as captured at start-up.
struct _Screen {
    std::int64_t id = 0;  // the platform's display enumeration index
    std::int64_t width = 0;
    std::int64_t height = 0;
    double scaleX = 1.0;
    double scaleY = 1.0;
    std::int64_t offsetX = 0;  // left edge in the flat desktop space
    std::int64_t offsetY = 0;  // top edge in the flat desktop space
};

// The screen set: attached displays in enumeration order; the position in
// `screens` is the screen index every other operation takes.
struct _VScreensData {
    std::int64_t count = 0;
    std::vector<_Screen> screens;

    // Size and identifier of the screen at index `screenId`, or
    // "Wrong screenId" when there is no such screen.
    std::pair<ScreenData, Error> GetScreen(std::int64_t screenId) const;
};

// A copy of the screen set captured at start-up.
_VScreensData GetScreenSet();

class Pointer;

// Creates a pen bound to the screen at index `screenId`. The caller owns the
// pointer; its platform device lives until Destroy.
std::pair<std::unique_ptr<Pointer>, Error> CreatePointerForScreen(std::int64_t screenId);

// A synthetic pen bound to one screen.
class Pointer {
public:
    // Moves the pen to (x, y) in the screen's pixels with the given pressure
    // (0 hovers) and tilt.
    Error UpdateWithTilt(std::int32_t x, std::int32_t y, std::uint32_t pressure, std::int32_t tiltX,
                         std::int32_t tiltY);

    // UpdateWithTilt without tilt.
    Error Update(std::int32_t x, std::int32_t y, std::uint32_t pressure);

    // Releases the platform device. The pointer sends nothing afterwards
    // that the platform would accept.
    void Destroy();

private:
    explicit Pointer(std::int64_t screenId);
    friend std::pair<std::unique_ptr<Pointer>, Error> CreatePointerForScreen(std::int64_t);

    detail::_PointerDevice d;
    std::int64_t screenId;
};

}  // namespace quillo
