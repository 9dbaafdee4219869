// The front's touch device: the checks of a frame before anything is sent,
// and its positions mapped onto the flat desktop.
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
    if (frame.size() > contacts) {
        return Error("a frame of " + std::to_string(frame.size()) + " contacts for a device of " +
                     std::to_string(contacts));
    }
    // Held on the stack: a frame allocates nothing.
    std::array<TouchContact, maxTouchContacts> flat;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (frame[j].Id == frame[i].Id) {
                return Error("contact " + std::to_string(frame[i].Id) +
                             " appears twice in one frame");
            }
        }
        flat[i] = detail::inDocumentedRanges(frame[i]);
        const detail::DesktopPoint point = detail::toDesktop(screenId, frame[i].X, frame[i].Y);
        flat[i].X = point.x;
        flat[i].Y = point.y;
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
