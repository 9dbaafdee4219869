// Touch contacts on the Windows pointer-injection interface: a PT_TOUCH
// synthetic device, one POINTER_TOUCH_INFO per contact in every frame, and
// the fingers the platform last took, which every frame builds on.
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
    // The flat desktop's far edges, which contact areas stay within (0:
    // no screens, no limit).
    struct Extent {
        std::int64_t right = 0;
        std::int64_t bottom = 0;
    };

    WindowsTouchDevice(std::uint32_t contacts, Extent extent)
        : contacts_(contacts), extent_(extent) {}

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
    // Injects the frame and makes its fingers the ones last told; false,
    // the error kept in `first`, when the platform refuses it.
    bool inject(Error& first, const Frame& frame);
    // The frames that take the fingers from the ones last told to
    // `contacts`, in order, stopping at the first the platform refuses.
    bool plan(std::span<const TouchContact> contacts, Error& first);
    // The same for a platform that holds none of the fingers.
    void planAfresh(std::span<const TouchContact> contacts, Error& first);
    // Every finger in range again as it was last told.
    bool probe(Error& first);
    bool anyInRange() const;

    std::uint32_t contacts_;
    Extent extent_;
    bool refused_ = false;  // a frame was refused since the platform last took one
    _HSYNTHETICPOINTERDEVICE device_ = 0;
    std::array<Finger, maxTouchContacts> fingers_{};
    std::array<_POINTER_TYPE_INFO, maxTouchContacts> records_{};
};

// Creates a synthetic touch device of `contacts` fingers on a desktop of
// `extent`.
std::pair<std::unique_ptr<TouchDevice>, Error> createWindowsTouchDevice(
    std::uint32_t contacts, WindowsTouchDevice::Extent extent);

}  // namespace quillo::detail
