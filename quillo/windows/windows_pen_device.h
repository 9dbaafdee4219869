// The pen of the Windows pointer-injection interface as the front drives it:
// the device record the tip's updates have always used, the whole-pen state
// (range, end, barrel button) that Send keeps beside it, and what the
// platform last took, which every frame after a refused one builds on.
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

    // The device as it was when the platform last took one of its frames.
    struct Taken {
        _PointerDevice record;
        bool inRange;
        bool eraser;
        bool drivenBySend;
    };

    // The frames of one call. `plan` sends them in order and stops at the
    // first the platform refuses (false). After a refusal the platform may
    // still hold the pen as it last took it, or may have cancelled its
    // contact: a touching pen is first tried where it was, and when that is
    // refused, the call's frames are sent again as to a pen the platform
    // no longer holds.
    template <class Plan>
    Error perform(Plan plan);
    // Keeps what the platform took, or goes back to it after a refusal;
    // true when it took the frame. The first error is kept in `first`.
    bool settle(Error& first, Error result);
    void restoreTaken();
    // The touching UPDATE where the platform last took the pen.
    bool probe(Error& first);
    // Makes the working state that of a pen the platform holds nowhere.
    void forgetContact();

    bool tipUpdate(Error& first, std::int32_t x, std::int32_t y, std::uint32_t pressure,
                   std::int32_t tiltX, std::int32_t tiltY);
    bool send(Error& first, const PenState& state);
    bool inject(Error& first, const Frame& frame);
    // The in-contact frame that brings a touching pen to where it is lifted,
    // or none when it is there already (or not touching).
    bool followInContact(Error& first, _POINT location);
    // The frame that lifts a touching pen where it last was, or none;
    // `canceled` is _POINTER_FLAG_CANCELED for a contact that is cancelled.
    bool liftWhereItIs(Error& first, std::uint32_t canceled = _POINTER_FLAG_NONE);
    // The frame that cancels the pen's contact, or its hover, where it is.
    bool cancelWhereItIs(Error& first);
    // The frame of a pen out of range at `location`.
    bool outOfRange(Error& first, _POINT location);
    bool inRange(Error& first, const PenState& state);
    _POINT lastLocation() const;
    // Whether the last frame touched with the barrel held (SECONDBUTTON).
    bool barrelHeldInContact() const;

    _PointerDevice record_{};
    bool inRange_ = false;  // the announcement leaves the pen out of range
    bool eraser_ = false;   // the end last seen in range
    bool drivenBySend_ = false;
    Taken taken_{};
    bool refused_ = false;  // a frame was refused since the platform last took one
};

}  // namespace quillo::detail
