// Touch contacts on the Windows pointer-injection interface: a PT_TOUCH
// synthetic device and one POINTER_TOUCH_INFO per contact in every frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "devices.h"
#include "windows/windows_records.h"

namespace quillo::detail {

class WindowsTouchDevice final : public TouchDevice {
public:
    explicit WindowsTouchDevice(std::uint32_t contacts) : contacts_(contacts) {}

    // Creates the platform device; fails, creating nothing, when the
    // platform has no synthetic touch or refuses to create one.
    Error Create();

    Error Send(std::span<const TouchContact> contacts) override;
    void Destroy() override;

private:
    // What the platform was last told of the finger that holds a pointer
    // id (its slot): whether it is in range and touching, and how it was.
    struct Finger {
        bool inRange = false;
        bool touching = false;
        std::uint32_t id = 0;  // the caller's Id
        _POINT at{0, 0};
        std::uint32_t pressure = 0;
        std::uint32_t orientation = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };

    // A frame under construction: at most one record per slot, sent in
    // slot order.
    struct Frame {
        std::array<bool, maxTouchContacts> has{};
        std::array<std::uint32_t, maxTouchContacts> flags{};
        std::array<Finger, maxTouchContacts> finger{};
    };

    // Adds the finger of `slot` as it was, in contact or hovering.
    void repeat(Frame& frame, std::uint32_t slot) const;
    // Adds the frame that ends the finger of `slot` where it last was:
    // `UP` if it touched, `UPDATE` if it hovered, with `extra` flags.
    void end(Frame& frame, std::uint32_t slot, std::uint32_t extra) const;
    // Injects the frame and makes its fingers the ones last told.
    Error inject(const Frame& frame);

    std::uint32_t contacts_;
    _HSYNTHETICPOINTERDEVICE device_ = 0;
    std::array<Finger, maxTouchContacts> fingers_{};
    std::array<_POINTER_TYPE_INFO, maxTouchContacts> records_{};
};

// Creates a synthetic touch device of `contacts` fingers.
std::pair<std::unique_ptr<TouchDevice>, Error> createWindowsTouchDevice(std::uint32_t contacts);

}  // namespace quillo::detail
