// The Linux touchscreen: a kernel multitouch device created through
// /dev/uinput. It announces itself as a direct touchscreen over the same
// rectangle of the flat desktop as the pen tablet and turns each touch frame
// into the events of the kernel's multitouch protocol (type B): a slot per
// finger in contact, and the single-touch axes of the oldest finger.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "quillo/error.h"
#include "quillo/quillo.h"
#include "uinput/tablet.h"
#include "uinput/touch_cancel.h"

struct libevdev;
struct libevdev_uinput;

namespace quillo::uinput {

inline constexpr int touchMaxPressure = 1024;
// The orientation axis spans a signed quarter turn in degrees: 0 along the
// y axis, 90 along the x axis, negative turned to the left.
inline constexpr int touchMaxOrientation = 90;
// The kernel keeps tracking ids within 16 bits.
inline constexpr int touchMaxTrackingId = 0xffff;

// Where a frame's events go: the kernel device, or a test's record.
class EventSink {
public:
    virtual Error Write(unsigned type, unsigned code, int value) = 0;

protected:
    EventSink() = default;
    EventSink(const EventSink&) = default;
    EventSink& operator=(const EventSink&) = default;
    ~EventSink() = default;
};

// The events of touch frames. It keeps what the kernel holds for each slot
// and writes a value only where it changes (and a slot number only before
// a change in another slot), which is what the kernel passes on to readers.
// Nothing here allocates.
class TouchFrames {
public:
    TouchFrames(const TabletArea& area, std::uint32_t contacts,
                TouchCancel cancel = TouchCancel::Palm);

    // Writes the frames that take the fingers from the last frame to
    // `contacts` (TouchDevice::Send semantics), in flat desktop pixels
    // clamped to the area. Usually one frame; a second follows in the same
    // call for what must not share a frame with the first: the release of a
    // cancelled finger after its palm frame (a cancel sent as a lift is
    // released in the first), the lift of a finger that hovers
    // elsewhere after its move there, and a new finger when every slot was
    // in use at the frame's start. A frame that changes nothing writes
    // nothing.
    Error Send(std::span<const TouchContact> contacts, EventSink& sink);

    // The largest contact size: the area's diagonal.
    int MaxContactSize() const { return maxContactSize_; }

private:
    enum Axis : unsigned char {
        ToolType,
        TrackingId,
        PositionX,
        PositionY,
        Pressure,
        TouchMajor,
        TouchMinor,
        Orientation,
        axisCount
    };
    enum class Plan : unsigned char { Keep, Move, Down, Lift, MoveThenLift, Palm };

    struct Slot {
        std::array<int, axisCount> value{};
        std::uint32_t finger = 0;  // the caller's Id while in contact
        std::uint64_t downOrder = 0;
        bool active() const { return value[TrackingId] >= 0; }
    };

    struct FramePlan {
        std::array<Plan, maxTouchContacts> plan{};
        std::array<std::size_t, maxTouchContacts> contact{};  // index into the frame
    };

    Error write(EventSink& sink, unsigned type, unsigned code, int value);
    Error setSlot(EventSink& sink, std::size_t slot, Axis axis, int value);
    Error setSingle(EventSink& sink, unsigned type, unsigned code, int value, int& held);
    Error place(EventSink& sink, std::size_t slot, const TouchContact& contact);
    Error apply(const FramePlan& frame, std::span<const TouchContact> contacts, EventSink& sink);
    std::size_t freeSlot(const FramePlan& frame) const;

    TabletArea area_;
    TouchCancel cancel_;
    std::size_t slotCount_;
    int maxContactSize_;
    std::array<Slot, maxTouchContacts> slots_{};
    std::size_t emittedSlot_ = 0;
    int nextTrackingId_ = 0;
    std::uint64_t downs_ = 0;
    int singleX_ = 0;
    int singleY_ = 0;
    int singlePressure_ = 0;
    int touchButton_ = 0;
    bool wrote_ = false;
};

class UinputTouchscreen {
public:
    // Creates the device of `contacts` slots (1..maxTouchContacts) through
    // the uinput node at `uinputPath`, then waits for its readers as the
    // pen tablet does (uinput_device.h); cancelled fingers end as `cancel`
    // says.
    static std::pair<std::unique_ptr<UinputTouchscreen>, Error> Create(
        const TabletArea& area, std::uint32_t contacts, std::chrono::milliseconds settle,
        TouchCancel cancel = TouchCancel::Palm, const std::string& uinputPath = "/dev/uinput");

    UinputTouchscreen(const UinputTouchscreen&) = delete;
    UinputTouchscreen& operator=(const UinputTouchscreen&) = delete;
    ~UinputTouchscreen();

    // Sends the frames of `contacts` (TouchFrames::Send).
    Error Send(std::span<const TouchContact> contacts);

    // The event node the kernel made for the device, e.g. /dev/input/event4.
    std::string DeviceNode() const;

private:
    class DeviceSink final : public EventSink {
    public:
        explicit DeviceSink(libevdev_uinput* device) : device_(device) {}
        Error Write(unsigned type, unsigned code, int value) override;

    private:
        libevdev_uinput* device_;
    };

    UinputTouchscreen(libevdev* description, libevdev_uinput* device, const TabletArea& area,
                      std::uint32_t contacts, TouchCancel cancel);

    libevdev* description_;
    libevdev_uinput* device_;
    DeviceSink sink_;
    TouchFrames frames_;
};

}  // namespace quillo::uinput
