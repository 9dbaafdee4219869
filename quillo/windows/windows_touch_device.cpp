// Touch contacts on the Windows pointer-injection interface: how each frame
// of fingers becomes one POINTER_TOUCH_INFO per contact in range, with the
// states of the InjectTouchInput table, and the frames a lift elsewhere or
// a change of fingers requires before it.
#include "windows/windows_touch_device.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "windows/platform_functions.h"
#include "windows/windows_api.h"

namespace quillo::detail {
namespace {

using platform::platformFunctions;

constexpr std::uint32_t hovering = _POINTER_FLAG_INRANGE | _POINTER_FLAG_UPDATE;
constexpr std::uint32_t touchDown =
    _POINTER_FLAG_INRANGE | _POINTER_FLAG_INCONTACT | _POINTER_FLAG_DOWN;
constexpr std::uint32_t inContact =
    _POINTER_FLAG_INRANGE | _POINTER_FLAG_INCONTACT | _POINTER_FLAG_UPDATE;
constexpr std::uint32_t liftToHover = _POINTER_FLAG_INRANGE | _POINTER_FLAG_UP;
constexpr std::uint32_t hoverEnds = _POINTER_FLAG_UPDATE;
constexpr std::uint32_t touchEnds = _POINTER_FLAG_UP;

constexpr std::uint32_t noSlot = std::numeric_limits<std::uint32_t>::max();

std::int32_t clampToInt32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The size of the axis-aligned box around a contact whose width lies along
// `orientation` (degrees clockwise from the x axis): the box of the turned
// rectangle, since rcContact cannot turn.
std::pair<std::uint32_t, std::uint32_t> boxSize(std::uint32_t width, std::uint32_t height,
                                                std::uint32_t orientation) {
    if (orientation % 180 == 0) return {width, height};
    if (orientation % 180 == 90) return {height, width};
    constexpr double degree = 3.14159265358979323846 / 180;
    const double c = std::abs(std::cos(orientation * degree));
    const double s = std::abs(std::sin(orientation * degree));
    const auto side = [](double length) {
        return static_cast<std::uint32_t>(
            std::min(std::round(length), double{std::numeric_limits<std::uint32_t>::max()}));
    };
    return {side(width * c + height * s), side(width * s + height * c)};
}

// The contact area centred on the point, or the 0-by-0 rectangle at the
// point that POINTER_TOUCH_INFO names as the default.
_RECT contactRect(_POINT at, std::uint32_t width, std::uint32_t height, std::uint32_t orientation) {
    const auto [boxWidth, boxHeight] = boxSize(width, height, orientation);
    const std::int64_t left = std::int64_t{at.x} - boxWidth / 2;
    const std::int64_t top = std::int64_t{at.y} - boxHeight / 2;
    return {clampToInt32(left), clampToInt32(top), clampToInt32(left + boxWidth),
            clampToInt32(top + boxHeight)};
}

}  // namespace

Error WindowsTouchDevice::Create() {
    if (Error missing = missingSyntheticPointerFunctions("touch")) return missing;
    const auto& api = platformFunctions();
    // The default feedback, as InitializeTouchInjection's TOUCH_FEEDBACK_DEFAULT.
    device_ = api.CreateSyntheticPointerDevice(_PT_TOUCH, contacts_, _POINTER_FEEDBACK_DEFAULT);
    if (device_ == 0) return callFailed("createSyntheticPointerDevice", lastErrorCode());
    return {};
}

void WindowsTouchDevice::repeat(Frame& frame, std::uint32_t slot) const {
    frame.has[slot] = true;
    frame.flags[slot] = fingers_[slot].touching ? inContact : hovering;
    frame.finger[slot] = fingers_[slot];
}

void WindowsTouchDevice::end(Frame& frame, std::uint32_t slot, std::uint32_t extra) const {
    frame.has[slot] = true;
    frame.flags[slot] = (fingers_[slot].touching ? touchEnds : hoverEnds) | extra;
    frame.finger[slot] = fingers_[slot];
}

Error WindowsTouchDevice::inject(const Frame& frame) {
    const _HWND target = foregroundWindow();
    std::uint32_t count = 0;
    for (std::uint32_t slot = 0; slot < contacts_; ++slot) {
        if (!frame.has[slot]) continue;
        const Finger& f = frame.finger[slot];
        const std::uint32_t flags = frame.flags[slot];
        _POINTER_TYPE_INFO& record = records_[count++];
        record = {};
        record._type = _PT_TOUCH;
        _POINTER_TOUCH_INFO& touch = record.touchInfo;
        touch.pointerInfo.pointerType = _PT_TOUCH;
        touch.pointerInfo.pointerId = slot;
        touch.pointerInfo.pointerFlags = flags;
        touch.pointerInfo.hwndTarget = target;
        touch.pointerInfo.ptPixelLocation = f.at;
        touch.pointerInfo.ptPixelLocationRaw = f.at;
        touch.touchFlags = _TOUCH_FLAG_NONE;
        touch.touchMask = _TOUCH_MASK_PRESSURE | _TOUCH_MASK_ORIENTATION;
        if (f.width > 0 || f.height > 0) touch.touchMask |= _TOUCH_MASK_CONTACTAREA;
        touch.rcContact = contactRect(f.at, f.width, f.height, f.orientation);
        touch.rcContactRaw = touch.rcContact;
        touch.orientation = f.orientation;
        touch.pressure = f.pressure;
    }
    if (count == 0) return {};
    if (Error err = injectFrames(device_, records_.data(), count)) return err;
    // The platform keeps what it accepted: a refused frame changes none of
    // the fingers it holds, so the next frame builds on the last accepted.
    for (std::uint32_t slot = 0; slot < contacts_; ++slot) {
        if (!frame.has[slot]) continue;
        const std::uint32_t flags = frame.flags[slot];
        fingers_[slot] = frame.finger[slot];
        fingers_[slot].inRange = (flags & _POINTER_FLAG_INRANGE) != 0;
        fingers_[slot].touching = (flags & _POINTER_FLAG_INCONTACT) != 0;
    }
    return {};
}

Error WindowsTouchDevice::Send(std::span<const TouchContact> contacts) {
    if (contacts.size() > contacts_) {
        return Error("a frame of " + std::to_string(contacts.size()) +
                     " contacts for a device of " + std::to_string(contacts_));
    }
    // The slot of each of the caller's contacts, and the contact of each
    // slot in range (noSlot: none).
    std::array<std::uint32_t, maxTouchContacts> slotOf;
    std::array<std::uint32_t, maxTouchContacts> contactOf;
    slotOf.fill(noSlot);
    contactOf.fill(noSlot);
    std::uint32_t inRange = 0;
    std::uint32_t arriving = 0;
    for (std::uint32_t slot = 0; slot < contacts_; ++slot) {
        if (fingers_[slot].inRange) ++inRange;
    }
    for (std::uint32_t i = 0; i < contacts.size(); ++i) {
        for (std::uint32_t slot = 0; slot < contacts_; ++slot) {
            if (fingers_[slot].inRange && fingers_[slot].id == contacts[i].Id) {
                slotOf[i] = slot;
                contactOf[slot] = i;
            }
        }
        if (slotOf[i] == noSlot && !contacts[i].Canceled) ++arriving;
    }

    Error first;
    // "When POINTER_FLAG_UP is set, ptPixelLocation ... should be the same
    // as the value of the previous touch injection frame": fingers lifted
    // elsewhere are first brought there in contact, the others repeated.
    const auto liftsElsewhere = [&](std::uint32_t slot) {
        const std::uint32_t i = contactOf[slot];
        if (i == noSlot || !fingers_[slot].touching) return false;
        const TouchContact& c = contacts[i];
        return !c.Canceled && !c.Touching && !samePlace(framePixel(c.X, c.Y), fingers_[slot].at);
    };
    bool moves = false;
    for (std::uint32_t slot = 0; slot < contacts_ && !moves; ++slot) moves = liftsElsewhere(slot);
    if (moves) {
        Frame follow;
        for (std::uint32_t slot = 0; slot < contacts_; ++slot) {
            if (!fingers_[slot].inRange) continue;
            repeat(follow, slot);
            if (liftsElsewhere(slot)) {
                const TouchContact& c = contacts[contactOf[slot]];
                follow.finger[slot].at = framePixel(c.X, c.Y);
            }
        }
        keepFirst(first, inject(follow));
    }

    // The platform takes no more records than the device has contacts, each
    // pointer id once: when the fingers that end and those that arrive
    // would not fit in one frame, the ones that end go first.
    std::uint32_t leaving = 0;
    for (std::uint32_t slot = 0; slot < contacts_; ++slot) {
        if (fingers_[slot].inRange && contactOf[slot] == noSlot) ++leaving;
    }
    if (leaving > 0 && inRange + arriving > contacts_) {
        Frame ends;
        for (std::uint32_t slot = 0; slot < contacts_; ++slot) {
            if (!fingers_[slot].inRange) continue;
            if (contactOf[slot] == noSlot) {
                end(ends, slot, _POINTER_FLAG_NONE);
            } else {
                repeat(ends, slot);
            }
        }
        keepFirst(first, inject(ends));
    }

    Frame frame;
    // "Array of POINTER_TOUCH_INFO structures that represents all contacts
    // on the desktop": a finger absent from the caller's frame ends where
    // it last was.
    for (std::uint32_t slot = 0; slot < contacts_; ++slot) {
        if (fingers_[slot].inRange && contactOf[slot] == noSlot)
            end(frame, slot, _POINTER_FLAG_NONE);
    }
    for (std::uint32_t i = 0; i < contacts.size(); ++i) {
        const TouchContact& c = contacts[i];
        std::uint32_t slot = slotOf[i];
        if (slot != noSlot && c.Canceled) {
            // "Cancel individual contacts by setting POINTER_FLAG_CANCELED
            // with POINTER_FLAG_UP or POINTER_FLAG_UPDATE."
            end(frame, slot, _POINTER_FLAG_CANCELED);
            continue;
        }
        if (c.Canceled) continue;  // never in range: nothing to cancel
        const bool wasTouching = slot != noSlot && fingers_[slot].touching;
        if (slot == noSlot) {
            // A slot free in the platform's view and in this frame. There is
            // always one, unless the frame that was to end other fingers
            // first was refused: then the new finger waits for a frame
            // that has room, and that refusal is the error returned.
            slot = 0;
            while (slot < contacts_ && (fingers_[slot].inRange || frame.has[slot])) ++slot;
            if (slot == contacts_) continue;
        }
        frame.has[slot] = true;
        if (c.Touching) {
            frame.flags[slot] = wasTouching ? inContact : touchDown;
        } else {
            frame.flags[slot] = wasTouching ? liftToHover : hovering;
        }
        frame.finger[slot] = Finger{.inRange = true,
                                    .touching = c.Touching,
                                    .id = c.Id,
                                    .at = framePixel(c.X, c.Y),
                                    .pressure = c.Pressure,
                                    .orientation = c.Orientation,
                                    .width = c.Width,
                                    .height = c.Height};
    }
    keepFirst(first, inject(frame));
    return first;
}

void WindowsTouchDevice::Destroy() {
    const auto& api = platformFunctions();
    if (device_ != 0 && api.DestroySyntheticPointerDevice != nullptr) {
        api.DestroySyntheticPointerDevice(device_);
    }
    device_ = 0;
}

std::pair<std::unique_ptr<TouchDevice>, Error> createWindowsTouchDevice(std::uint32_t contacts) {
    auto device = std::make_unique<WindowsTouchDevice>(contacts);
    if (Error err = device->Create()) return {nullptr, err};
    return {std::move(device), Error{}};
}

}  // namespace quillo::detail
