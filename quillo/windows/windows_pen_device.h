// The pen of the Windows pointer-injection interface as the front drives it:
// the device record the tip's updates have always used, and the whole-pen
// state (range, end, barrel button) that Send keeps beside it.
#pragma once

#include <cstdint>

#include "devices.h"
#include "windows/pen_record.h"
#include "windows/windows_records.h"

namespace quillo::detail {

class WindowsPenDevice final : public PenDevice {
public:
    // Creates the platform device and sends the announcement frame.
    Error Create();

    Error Update(std::int32_t x, std::int32_t y, std::uint32_t pressure, std::int32_t tiltX,
                 std::int32_t tiltY) override;
    Error Send(const PenState& state) override;
    void Destroy() override;

private:
    // The values of one frame that Send chooses; the rest of the record is
    // kept from the frame before.
    struct Frame {
        std::uint32_t pointerFlags;
        std::uint32_t penFlags;
        std::int32_t buttonChange;
        std::uint32_t pressure;
        _POINT location;
        std::int32_t tiltX;
        std::int32_t tiltY;
        std::uint32_t rotation;
    };

    Error inject(const Frame& frame);
    // The in-contact frame that brings a touching pen to where it is lifted,
    // or none when it is there already (or not touching).
    Error followInContact(_POINT location);
    // The frame that lifts a touching pen where it last was, or none;
    // `canceled` is _POINTER_FLAG_CANCELED for a contact that is cancelled.
    Error liftWhereItIs(std::uint32_t canceled = _POINTER_FLAG_NONE);
    // The frame that cancels the pen's contact, or its hover, where it is.
    Error cancelWhereItIs();
    // The frame of a pen out of range at `location`.
    Error outOfRange(_POINT location);
    Error inRange(const PenState& state);
    _POINT lastLocation() const;
    // Whether the last frame touched with the barrel held (SECONDBUTTON).
    bool barrelHeldInContact() const;

    _PointerDevice record_{};
    bool inRange_ = false;  // the announcement leaves the pen out of range
    bool eraser_ = false;   // the end last seen in range
    bool drivenBySend_ = false;
};

}  // namespace quillo::detail
