// Touch contacts on the Windows pointer-injection interface: how each frame
// of fingers becomes one POINTER_TOUCH_INFO per contact in range, with the
// states of the InjectTouchInput table; the frames a lift elsewhere or a
// change of fingers requires before it; and after a refused frame, the
// frames the platform takes whether it kept the fingers or cancelled them.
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
// point that POINTER_TOUCH_INFO names as the default; within the desktop,
// as working hosts clamp it to the screen (the point is always inside).
_RECT contactRect(_POINT at, std::uint32_t width, std::uint32_t height, std::uint32_t orientation,
                  WindowsTouchDevice::Extent extent) {
    const auto [boxWidth, boxHeight] = boxSize(width, height, orientation);
    const std::int64_t left = std::int64_t{at.x} - boxWidth / 2;
    const std::int64_t top = std::int64_t{at.y} - boxHeight / 2;
    std::int64_t right = left + boxWidth;
    std::int64_t bottom = top + boxHeight;
    if (extent.right > 0) right = std::min(right, std::max<std::int64_t>(extent.right, at.x));
    if (extent.bottom > 0) bottom = std::min(bottom, std::max<std::int64_t>(extent.bottom, at.y));
    return {clampToInt32(std::max<std::int64_t>(left, 0)),
            clampToInt32(std::max<std::int64_t>(top, 0)), clampToInt32(right),
            clampToInt32(bottom)};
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

bool WindowsTouchDevice::inject(Error& first, const Frame& frame) {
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
        // Working hosts leave the target to the platform, which routes
        // touch by position.
        touch.pointerInfo.hwndTarget = 0;
        touch.pointerInfo.ptPixelLocation = f.at;
        touch.pointerInfo.ptPixelLocationRaw = f.at;
        touch.touchFlags = _TOUCH_FLAG_NONE;
        touch.touchMask = _TOUCH_MASK_ORIENTATION;
        // A pressure only while the finger presses, as working hosts send it.
        if ((flags & _POINTER_FLAG_INCONTACT) != 0 && f.pressure > 0) {
            touch.touchMask |= _TOUCH_MASK_PRESSURE;
            touch.pressure = f.pressure;
        }
        if (f.width > 0 || f.height > 0) touch.touchMask |= _TOUCH_MASK_CONTACTAREA;
        touch.rcContact = contactRect(f.at, f.width, f.height, f.orientation, extent_);
        touch.rcContactRaw = touch.rcContact;
        touch.orientation = f.orientation;
    }
    if (count == 0) return true;
    if (Error err = injectFrames(device_, records_.data(), count)) {
        // Refused, the frame changes none of the fingers last told.
        refused_ = true;
        keepFirst(first, std::move(err));
        return false;
    }
    refused_ = false;
    for (std::uint32_t slot = 0; slot < contacts_; ++slot) {
        if (!frame.has[slot]) continue;
        const std::uint32_t flags = frame.flags[slot];
        fingers_[slot] = frame.finger[slot];
        fingers_[slot].inRange = (flags & _POINTER_FLAG_INRANGE) != 0;
        fingers_[slot].touching = (flags & _POINTER_FLAG_INCONTACT) != 0;
    }
    return true;
}

bool WindowsTouchDevice::anyInRange() const {
    for (std::uint32_t slot = 0; slot < contacts_; ++slot) {
        if (fingers_[slot].inRange) return true;
    }
    return false;
}

bool WindowsTouchDevice::probe(Error& first) {
    Frame frame;
    for (std::uint32_t slot = 0; slot < contacts_; ++slot) {
        if (fingers_[slot].inRange) repeat(frame, slot);
    }
    return inject(first, frame);
}

void WindowsTouchDevice::planAfresh(std::span<const TouchContact> contacts, Error& first) {
    const std::array<Finger, maxTouchContacts> told = fingers_;
    fingers_ = {};
    // Unless the platform took a frame of it, it may still hold them.
    if (!plan(contacts, first) || refused_) fingers_ = told;
}

Error WindowsTouchDevice::Send(std::span<const TouchContact> contacts) {
    if (contacts.size() > contacts_) {
        return Error("a frame of " + std::to_string(contacts.size()) +
                     " contacts for a device of " + std::to_string(contacts_));
    }
    Error first;
    // "All active injection contacts are cancelled" after a misplaced UP,
    // and on a display change or a second of silence. After a refused
    // frame the fingers are first repeated as the platform last took them;
    // refused again, the platform holds none of them, and each finger
    // begins again with DOWN (or its hover) where it is, and none is
    // lifted or ended.
    if (refused_ && anyInRange() && !probe(first)) {
        planAfresh(contacts, first);
        return first;
    }
    if (!plan(contacts, first) && anyInRange()) planAfresh(contacts, first);
    return first;
}

bool WindowsTouchDevice::plan(std::span<const TouchContact> contacts, Error& first) {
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

    // "When POINTER_FLAG_UP is set, ptPixelLocation ... should be the same
    // as the value of the previous touch injection frame": fingers lifted
    // elsewhere are first brought there in contact, the others repeated,
    // and the lift waits until the platform has taken that frame.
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
        if (!inject(first, follow)) return false;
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
        if (!inject(first, ends)) return false;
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
            // A slot free in the platform's view and in this frame; the
            // frame that ends other fingers first has made room.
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
    return inject(first, frame);
}

void WindowsTouchDevice::Destroy() {
    const auto& api = platformFunctions();
    if (device_ != 0 && api.DestroySyntheticPointerDevice != nullptr) {
        api.DestroySyntheticPointerDevice(device_);
    }
    device_ = 0;
}

std::pair<std::unique_ptr<TouchDevice>, Error> createWindowsTouchDevice(
    std::uint32_t contacts, WindowsTouchDevice::Extent extent) {
    auto device = std::make_unique<WindowsTouchDevice>(contacts, extent);
    if (Error err = device->Create()) return {nullptr, err};
    return {std::move(device), Error{}};
}

}  // namespace quillo::detail
