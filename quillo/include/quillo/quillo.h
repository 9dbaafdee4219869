// quillo: drive a synthetic pen, and touch contacts, on the displays of the
// desktop.
//
// The display layout is captured once when the library starts. A pointer
// bound to a screen takes positions in that screen's own pixels and maps them
// onto the flat desktop space that covers every display; a desktop-wide
// pointer takes positions in the flat desktop space itself.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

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

namespace detail {
class PenDevice;    // the synthetic pen of the back end in use
class TouchDevice;  // the synthetic touch contacts of the back end in use
}  // namespace detail

class Pointer;

// Creates a pen bound to the screen at index `screenId`. The caller owns the
// pointer; its platform device lives until Destroy.
std::pair<std::unique_ptr<Pointer>, Error> CreatePointerForScreen(std::int64_t screenId);

// Creates a pen in the flat desktop space spanning every screen: positions
// are flat desktop pixels, whose origin lies at the left-most and top-most
// display edge (or at 0 if no display lies further left or up).
std::pair<std::unique_ptr<Pointer>, Error> CreatePointerForDesktop();

// The pen's whole state; Pointer::Send turns it into a frame.
struct PenState {
    std::int32_t X = 0;  // screen pixels (screen pointer) or flat desktop pixels
    std::int32_t Y = 0;
    std::uint32_t Pressure = 0;  // 0: not touching; in contact 1..1024 (larger: 1024)
    std::int32_t TiltX = 0;      // degrees, -90..90 (clamped), positive to the right
    std::int32_t TiltY = 0;      // degrees, -90..90 (clamped), positive toward the user
    std::uint32_t Rotation = 0;  // degrees clockwise, taken modulo 360
    bool Barrel = false;         // the barrel (side) button is held
    bool Eraser = false;         // the eraser end is the one in use
    bool InRange = true;         // false: the pen leaves range (lifted first if touching)
    // The interaction is cancelled, not finished: the pen's contact (or its
    // hover) ends as cancelled, so that an application discards the stroke,
    // and the pen leaves range. The rest of the state is not used.
    bool Canceled = false;
};

// A synthetic pen, bound to one screen or spanning the desktop. Not copyable:
// each pointer owns its own platform device.
class Pointer {
public:
    Pointer(const Pointer&) = delete;
    Pointer& operator=(const Pointer&) = delete;
    // Unless Destroy was called: lifts a touching pen where it is, takes
    // the pen out of range and releases the device, so that a pointer that
    // goes away early (an exception, a return between down and up) leaves
    // no application with a pressed pen.
    ~Pointer();

    // Sends the pen's whole state as one frame. A touching pen that leaves
    // range, or changes between tip and eraser, is first lifted and taken
    // out of range, so that no application is left with a pressed pen.
    Error Send(const PenState& state);

    // Moves the pen's tip to (x, y) with the given pressure (0 hovers) and
    // tilt.
    Error UpdateWithTilt(std::int32_t x, std::int32_t y, std::uint32_t pressure, std::int32_t tiltX,
                         std::int32_t tiltY);

    // UpdateWithTilt without tilt.
    Error Update(std::int32_t x, std::int32_t y, std::uint32_t pressure);

    // Releases the platform device. The pointer sends nothing afterwards
    // that the platform would accept.
    void Destroy();

private:
    Pointer(std::unique_ptr<detail::PenDevice> device, std::int64_t screenId);
    friend std::pair<std::unique_ptr<Pointer>, Error> CreatePointerForScreen(std::int64_t);
    friend std::pair<std::unique_ptr<Pointer>, Error> CreatePointerForDesktop();

    std::unique_ptr<detail::PenDevice> d;
    std::int64_t screenId;  // index in the screen set, or -1 for the whole desktop
    // The last state sent, in flat desktop pixels: where the destructor
    // leaves range.
    PenState last{.InRange = false};
    bool destroyed = false;
};

// One finger in a touch frame: where it is and how it touches.
struct TouchContact {
    std::uint32_t Id = 0;  // the caller's name for the finger while it is in range
    std::int32_t X = 0;    // screen pixels (screen device) or flat desktop pixels
    std::int32_t Y = 0;
    std::uint32_t Pressure = 512;  // 0..1024 (larger: 1024)
    // The contact's size in pixels, centred on (X, Y), its width along
    // Orientation; 0 x 0 gives no contact area, only the point.
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint32_t Orientation = 0;  // degrees from the x axis, clockwise, taken modulo 360
    bool Touching = true;           // false: the finger hovers in range
    // The contact is cancelled, not finished: it ends where it last was, so
    // that an application discards what it did; the rest is not used.
    bool Canceled = false;
};

// Most contacts a touch device takes. The platform documents up to 256, but
// its injection is reported to do nothing above 10.
inline constexpr std::uint32_t maxTouchContacts = 10;

class Touch;

// Creates a touch device of `contacts` fingers (1..maxTouchContacts) bound
// to the screen at index `screenId`.
std::pair<std::unique_ptr<Touch>, Error> CreateTouchForScreen(std::int64_t screenId,
                                                              std::uint32_t contacts);

// Creates a touch device of `contacts` fingers spanning the flat desktop.
std::pair<std::unique_ptr<Touch>, Error> CreateTouchForDesktop(std::uint32_t contacts);

// Synthetic touch contacts, bound to one screen or spanning the desktop. Not
// copyable: each owns its own platform device.
class Touch {
public:
    Touch(const Touch&) = delete;
    Touch& operator=(const Touch&) = delete;
    // Lifts every contact still in range and releases the device.
    ~Touch();

    // Sends one frame holding every finger in range, at most the device's
    // number of contacts, each Id once; a position beyond the desktop lands
    // on its edge. A finger of the frame before that is
    // absent from this one is lifted where it last was (or leaves range, if
    // it hovered) in this frame; a finger lifted elsewhere is first brought
    // there in contact. Returns the first error; a frame refused before
    // anything is sent says why.
    Error Send(std::span<const TouchContact> contacts);

    // The number of contacts the device was made for.
    std::uint32_t Contacts() const { return contacts; }

    // Lifts every contact still in range and releases the platform device.
    // A Send afterwards sends nothing and returns an error.
    void Destroy();

private:
    Touch(std::unique_ptr<detail::TouchDevice> device, std::int64_t screenId,
          std::uint32_t contacts);
    friend std::pair<std::unique_ptr<Touch>, Error> CreateTouchForScreen(std::int64_t,
                                                                         std::uint32_t);
    friend std::pair<std::unique_ptr<Touch>, Error> CreateTouchForDesktop(std::uint32_t);

    std::unique_ptr<detail::TouchDevice> d;
    std::int64_t screenId;  // index in the screen set, or -1 for the whole desktop
    std::uint32_t contacts;
    bool destroyed = false;
};

}  // namespace quillo
