// The front's touch device: the checks of a frame before anything is sent,
// and its positions mapped onto the flat desktop.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "backend.h"
#include "devices.h"
#include "quillo/quillo.h"
#include "quillo_front.h"

namespace quillo {
namespace {

Error wrongContactCount(std::uint32_t contacts) {
    return Error("a touch device takes 1 to " + std::to_string(maxTouchContacts) +
                 " contacts, not " + std::to_string(contacts));
}

// The flat desktop's extent: from 0 to the far right and bottom edges of
// its screens ("The screen coordinates of each contact must be within the
// bounds of the desktop").
struct Extent {
    std::int64_t right = 0;  // one past the last pixel
    std::int64_t bottom = 0;
};

Extent desktopExtent() {
    Extent extent;
    for (const _Screen& screen : detail::screensCache().screens) {
        extent.right = std::max(extent.right, screen.offsetX + screen.width);
        extent.bottom = std::max(extent.bottom, screen.offsetY + screen.height);
    }
    return extent;
}

// A position brought within the desktop; without screens, as it is.
std::int32_t withinDesktop(std::int32_t value, std::int64_t end) {
    if (end <= 0) return value;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, end - 1));
}

std::pair<std::unique_ptr<detail::TouchDevice>, Error> createDevice(std::uint32_t contacts) {
    if (contacts < 1 || contacts > maxTouchContacts) return {nullptr, wrongContactCount(contacts)};
    return detail::createTouchDevice(contacts);
}

}  // namespace

Touch::Touch(std::unique_ptr<detail::TouchDevice> device, std::int64_t screenId,
             std::uint32_t contacts)
    : d(std::move(device)), screenId(screenId), contacts(contacts) {}

Touch::~Touch() { Destroy(); }

std::pair<std::unique_ptr<Touch>, Error> CreateTouchForScreen(std::int64_t screenId,
                                                              std::uint32_t contacts) {
    if (screenId < 0 || screenId >= detail::screensCache().count) {
        return {nullptr, Error("wrong screenID")};
    }
    auto [device, err] = createDevice(contacts);
    if (err) return {nullptr, err};
    return {std::unique_ptr<Touch>(new Touch(std::move(device), screenId, contacts)), Error{}};
}

std::pair<std::unique_ptr<Touch>, Error> CreateTouchForDesktop(std::uint32_t contacts) {
    auto [device, err] = createDevice(contacts);
    if (err) return {nullptr, err};
    return {std::unique_ptr<Touch>(new Touch(std::move(device), detail::wholeDesktop, contacts)),
            Error{}};
}

Error Touch::Send(std::span<const TouchContact> frame) {
    // Its platform device is gone: nothing may go out through its handle.
    if (destroyed) return Error("the touch device has been destroyed");
    if (frame.size() > contacts) {
        return Error("a frame of " + std::to_string(frame.size()) + " contacts for a device of " +
                     std::to_string(contacts));
    }
    // Held on the stack: a frame allocates nothing.
    std::array<TouchContact, maxTouchContacts> flat;
    static const Extent extent = desktopExtent();  // the screen set never changes
    for (std::size_t i = 0; i < frame.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (frame[j].Id == frame[i].Id) {
                return Error("contact " + std::to_string(frame[i].Id) +
                             " appears twice in one frame");
            }
        }
        flat[i] = detail::inDocumentedRanges(frame[i]);
        const detail::DesktopPoint point = detail::toDesktop(screenId, frame[i].X, frame[i].Y);
        flat[i].X = withinDesktop(point.x, extent.right);
        flat[i].Y = withinDesktop(point.y, extent.bottom);
    }
    return d->Send(std::span<const TouchContact>(flat.data(), frame.size()));
}

void Touch::Destroy() {
    if (destroyed) return;
    destroyed = true;
    (void)d->Send({});  // no finger is left on the screen
    d->Destroy();
}

}  // namespace quillo
