// The uinput touchscreen: its announcement, and the frames of each touch
// frame as the kernel's multitouch protocol (type B) has them. A finger in
// contact holds a slot and a tracking id; a finger that hovers or leaves
// holds none, since touchscreens have no hover in libinput; a cancelled
// finger turns into a palm before it is released, as the kernel's own
// touchscreen driver (hid-multitouch) reports a cancelled contact, or, when
// so set, is released as a lift.
#include "uinput/touchscreen.h"

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "uinput/uinput_device.h"

namespace quillo::uinput {
namespace {

constexpr unsigned axisCodes[] = {ABS_MT_TOOL_TYPE,   ABS_MT_TRACKING_ID, ABS_MT_POSITION_X,
                                  ABS_MT_POSITION_Y,  ABS_MT_PRESSURE,    ABS_MT_TOUCH_MAJOR,
                                  ABS_MT_TOUCH_MINOR, ABS_MT_ORIENTATION};

std::size_t slotsFor(std::uint32_t contacts) {
    return std::clamp<std::size_t>(contacts, 1, maxTouchContacts);
}

// The kernel's largest contact: the diagonal of the surface.
int diagonalOf(const TabletArea& area) {
    const double width = std::max(area.Width, 1);
    const double height = std::max(area.Height, 1);
    return static_cast<int>(std::ceil(std::hypot(width, height)));
}

// The kernel measures the contact's major axis from the y axis (north),
// clockwise, as a signed quarter turn: an ellipse is the same turned by half
// a revolution. The contact's width lies along its orientation, measured
// clockwise from the x axis (90 degrees clockwise from north).
int orientationAxisValue(const TouchContact& contact) {
    const std::uint32_t majorFromX =
        contact.Orientation % 360 + (contact.Width >= contact.Height ? 0 : 90);
    const int fromNorth = static_cast<int>((majorFromX + 90) % 180);
    return fromNorth > touchMaxOrientation ? fromNorth - 180 : fromNorth;
}

// The touchscreen's capabilities: what the kernel gives a direct multitouch
// device (BTN_TOUCH and the single-touch axes beside the slots), and no
// finger tool, which would make it a touchpad, nor any pen tool.
libevdev* describeTouchscreen(const TabletArea& area, std::size_t slots, int maxContactSize) {
    libevdev* description = describeDirectDevice("quillo touchscreen", 0x0002);

    libevdev_enable_event_type(description, EV_KEY);
    libevdev_enable_event_code(description, EV_KEY, BTN_TOUCH, nullptr);
    libevdev_enable_event_type(description, EV_ABS);
    const int right = static_cast<int>(area.Right());
    const int bottom = static_cast<int>(area.Bottom());
    enableAxis(description, ABS_X, area.X, right, tabletPixelsPerMillimetre);
    enableAxis(description, ABS_Y, area.Y, bottom, tabletPixelsPerMillimetre);
    enableAxis(description, ABS_PRESSURE, 0, touchMaxPressure, 0);
    enableAxis(description, ABS_MT_SLOT, 0, static_cast<int>(slots) - 1, 0);
    enableAxis(description, ABS_MT_TRACKING_ID, 0, touchMaxTrackingId, 0);
    enableAxis(description, ABS_MT_POSITION_X, area.X, right, tabletPixelsPerMillimetre);
    enableAxis(description, ABS_MT_POSITION_Y, area.Y, bottom, tabletPixelsPerMillimetre);
    enableAxis(description, ABS_MT_PRESSURE, 0, touchMaxPressure, 0);
    enableAxis(description, ABS_MT_TOUCH_MAJOR, 0, maxContactSize, tabletPixelsPerMillimetre);
    enableAxis(description, ABS_MT_TOUCH_MINOR, 0, maxContactSize, tabletPixelsPerMillimetre);
    enableAxis(description, ABS_MT_ORIENTATION, -touchMaxOrientation, touchMaxOrientation, 0);
    enableAxis(description, ABS_MT_TOOL_TYPE, MT_TOOL_FINGER, MT_TOOL_PALM, 0);
    return description;
}

}  // namespace

TouchFrames::TouchFrames(const TabletArea& area, std::uint32_t contacts, TouchCancel cancel)
    : area_(area),
      cancel_(cancel),
      slotCount_(slotsFor(contacts)),
      maxContactSize_(diagonalOf(area)) {
    for (Slot& slot : slots_) slot.value[TrackingId] = -1;
}

Error TouchFrames::write(EventSink& sink, unsigned type, unsigned code, int value) {
    if (Error err = sink.Write(type, code, value)) return err;
    wrote_ = true;
    return Error{};
}

Error TouchFrames::setSlot(EventSink& sink, std::size_t slot, Axis axis, int value) {
    int& held = slots_[slot].value[axis];
    if (held == value) return Error{};
    if (emittedSlot_ != slot) {
        if (Error err = write(sink, EV_ABS, ABS_MT_SLOT, static_cast<int>(slot))) return err;
        emittedSlot_ = slot;
    }
    if (Error err = write(sink, EV_ABS, axisCodes[axis], value)) return err;
    held = value;
    return Error{};
}

Error TouchFrames::setSingle(EventSink& sink, unsigned type, unsigned code, int value, int& held) {
    if (held == value) return Error{};
    if (Error err = write(sink, type, code, value)) return err;
    held = value;
    return Error{};
}

Error TouchFrames::place(EventSink& sink, std::size_t slot, const TouchContact& contact) {
    const auto size = [this](std::uint32_t pixels) {
        return static_cast<int>(
            std::min<std::uint32_t>(pixels, static_cast<std::uint32_t>(maxContactSize_)));
    };
    const std::pair<Axis, int> values[] = {
        {PositionX, area_.ClampX(contact.X)},
        {PositionY, area_.ClampY(contact.Y)},
        {Pressure, static_cast<int>(std::min<std::uint32_t>(contact.Pressure, touchMaxPressure))},
        {TouchMajor, size(std::max(contact.Width, contact.Height))},
        {TouchMinor, size(std::min(contact.Width, contact.Height))},
        {Orientation, orientationAxisValue(contact)},
    };
    for (const auto& [axis, value] : values) {
        if (Error err = setSlot(sink, slot, axis, value)) return err;
    }
    return Error{};
}

std::size_t TouchFrames::freeSlot(const FramePlan& frame) const {
    for (std::size_t slot = 0; slot < slotCount_; ++slot) {
        if (!slots_[slot].active() && frame.plan[slot] == Plan::Keep) return slot;
    }
    return slotCount_;
}

Error TouchFrames::apply(const FramePlan& frame, std::span<const TouchContact> contacts,
                         EventSink& sink) {
    wrote_ = false;
    for (std::size_t slot = 0; slot < slotCount_; ++slot) {
        // The frame's finger in this slot, for the plans that place one.
        const auto contact = [&]() -> const TouchContact& { return contacts[frame.contact[slot]]; };
        Error err;
        switch (frame.plan[slot]) {
            case Plan::Keep:
                break;
            case Plan::Move:
                err = place(sink, slot, contact());
                break;
            case Plan::Down:
                // A slot that last held a palm is a finger again before its new
                // contact begins, so that readers take the contact for a finger.
                if ((err = setSlot(sink, slot, ToolType, MT_TOOL_FINGER))) break;
                if ((err = setSlot(sink, slot, TrackingId, nextTrackingId_))) break;
                nextTrackingId_ = nextTrackingId_ == touchMaxTrackingId ? 0 : nextTrackingId_ + 1;
                slots_[slot].finger = contact().Id;
                slots_[slot].downOrder = ++downs_;
                err = place(sink, slot, contact());
                break;
            case Plan::MoveThenLift:
                if ((err = setSlot(sink, slot, PositionX, area_.ClampX(contact().X)))) break;
                err = setSlot(sink, slot, PositionY, area_.ClampY(contact().Y));
                break;
            case Plan::Lift:
                err = setSlot(sink, slot, TrackingId, -1);
                break;
            case Plan::Palm:
                err = setSlot(sink, slot, ToolType, MT_TOOL_PALM);
                break;
        }
        if (err) return err;
    }

    // The single-touch axes follow the oldest finger in contact, as the
    // kernel's input_mt_report_pointer_emulation has them.
    const Slot* oldest = nullptr;
    for (std::size_t slot = 0; slot < slotCount_; ++slot) {
        if (slots_[slot].active() &&
            (oldest == nullptr || slots_[slot].downOrder < oldest->downOrder)) {
            oldest = &slots_[slot];
        }
    }
    if (Error err = setSingle(sink, EV_KEY, BTN_TOUCH, oldest != nullptr ? 1 : 0, touchButton_)) {
        return err;
    }
    if (oldest != nullptr) {
        if (Error err = setSingle(sink, EV_ABS, ABS_X, oldest->value[PositionX], singleX_))
            return err;
        if (Error err = setSingle(sink, EV_ABS, ABS_Y, oldest->value[PositionY], singleY_))
            return err;
    }
    const int pressure = oldest != nullptr ? oldest->value[Pressure] : 0;
    if (Error err = setSingle(sink, EV_ABS, ABS_PRESSURE, pressure, singlePressure_)) return err;
    return wrote_ ? write(sink, EV_SYN, SYN_REPORT, 0) : Error{};
}

Error TouchFrames::Send(std::span<const TouchContact> contacts, EventSink& sink) {
    if (contacts.size() > slotCount_) {
        return Error("a frame of " + std::to_string(contacts.size()) +
                     " contacts for a touchscreen of " + std::to_string(slotCount_));
    }
    FramePlan first;
    FramePlan second;
    bool secondFrame = false;
    std::array<bool, maxTouchContacts> held{};
    for (std::size_t slot = 0; slot < slotCount_; ++slot) {
        if (!slots_[slot].active()) continue;
        const auto found =
            std::find_if(contacts.begin(), contacts.end(),
                         [&](const TouchContact& c) { return c.Id == slots_[slot].finger; });
        if (found == contacts.end()) {
            first.plan[slot] = Plan::Lift;
            continue;
        }
        const auto index = static_cast<std::size_t>(found - contacts.begin());
        held[index] = true;
        first.contact[slot] = index;
        if (found->Canceled && cancel_ == TouchCancel::Lift) {
            first.plan[slot] = Plan::Lift;
            continue;
        }
        if (found->Canceled) {
            first.plan[slot] = Plan::Palm;
        } else if (found->Touching) {
            first.plan[slot] = Plan::Move;
            continue;
        } else if (area_.ClampX(found->X) != slots_[slot].value[PositionX] ||
                   area_.ClampY(found->Y) != slots_[slot].value[PositionY]) {
            first.plan[slot] = Plan::MoveThenLift;
        } else {
            first.plan[slot] = Plan::Lift;
            continue;
        }
        second.plan[slot] = Plan::Lift;
        secondFrame = true;
    }

    // New fingers take slots free at the frame's start: a slot released in
    // this frame cannot begin another contact in it.
    std::array<std::size_t, maxTouchContacts> waiting{};
    std::size_t waitingCount = 0;
    for (std::size_t index = 0; index < contacts.size(); ++index) {
        if (held[index] || !contacts[index].Touching || contacts[index].Canceled) continue;
        const std::size_t slot = freeSlot(first);
        if (slot < slotCount_) {
            first.plan[slot] = Plan::Down;
            first.contact[slot] = index;
        } else {
            waiting[waitingCount++] = index;
        }
    }
    if (Error err = apply(first, contacts, sink)) return err;
    if (!secondFrame && waitingCount == 0) return Error{};

    for (std::size_t k = 0; k < waitingCount; ++k) {
        const std::size_t slot = freeSlot(second);
        if (slot == slotCount_) break;  // cannot happen: the frame holds at most slotCount_
        second.plan[slot] = Plan::Down;
        second.contact[slot] = waiting[k];
    }
    return apply(second, contacts, sink);
}

std::pair<std::unique_ptr<UinputTouchscreen>, Error> UinputTouchscreen::Create(
    const TabletArea& area, std::uint32_t contacts, std::chrono::milliseconds settle,
    TouchCancel cancel, const std::string& uinputPath) {
    libevdev* description = describeTouchscreen(area, slotsFor(contacts), diagonalOf(area));
    auto [device, err] = createUinputDevice(description, uinputPath, "touchscreen");
    if (err) {
        libevdev_free(description);
        return {nullptr, err};
    }
    std::unique_ptr<UinputTouchscreen> touchscreen(
        new UinputTouchscreen(description, device, area, contacts, cancel));
    awaitReaders(device, settle);
    return {std::move(touchscreen), Error{}};
}

UinputTouchscreen::UinputTouchscreen(libevdev* description, libevdev_uinput* device,
                                     const TabletArea& area, std::uint32_t contacts,
                                     TouchCancel cancel)
    : description_(description), device_(device), sink_(device), frames_(area, contacts, cancel) {}

UinputTouchscreen::~UinputTouchscreen() {
    destroyUinputDevice(device_);
    libevdev_free(description_);
}

Error UinputTouchscreen::Send(std::span<const TouchContact> contacts) {
    return frames_.Send(contacts, sink_);
}

std::string UinputTouchscreen::DeviceNode() const { return eventNodeOf(device_); }

Error UinputTouchscreen::DeviceSink::Write(unsigned type, unsigned code, int value) {
    return writeEvent(device_, type, code, value);
}

}  // namespace quillo::uinput
