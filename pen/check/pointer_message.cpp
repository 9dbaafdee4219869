// A pointer message read as the check's event: WM_POINTERDOWN begins a
// contact, WM_POINTERUP ends it (cancelled with POINTER_FLAG_CANCELED),
// WM_POINTERUPDATE moves in contact, hovers in range, or leaves range
// without POINTER_FLAG_INRANGE; WM_POINTERENTER and WM_POINTERLEAVE tell a
// pointer coming into range over the window and leaving it.
#include "check/pointer_message.h"

namespace quillo::pen::check {

Observation fromPointerMessage(std::uint32_t message, const PointerFrame& frame,
                               std::int32_t cornerX, std::int32_t cornerY) {
    Observation o;
    o.device = frame.device;
    o.pointer = frame.pointerId;
    o.x = frame.screenX - cornerX;
    o.y = frame.screenY - cornerY;
    if (frame.device == Device::Pen) {
        o.pressure = frame.pressure;
        o.rotation = frame.rotation;
        o.tiltX = frame.tiltX;
        o.tiltY = frame.tiltY;
        o.barrel = (frame.penFlags & penFlagBarrel) != 0;
        o.eraser = (frame.penFlags & (penFlagInverted | penFlagEraser)) != 0;
        o.buttons = ((frame.pointerFlags & pointerFlagFirstButton) != 0 ? 1U : 0U) |
                    ((frame.pointerFlags & pointerFlagSecondButton) != 0 ? 2U : 0U);
    }
    const std::uint32_t flags = frame.pointerFlags;
    const bool canceled = (flags & pointerFlagCanceled) != 0;
    switch (message) {
        case wmPointerDown:
            o.phase = Phase::Down;
            break;
        case wmPointerUp:
            o.phase = canceled ? Phase::Cancel : Phase::Up;
            break;
        case wmPointerEnter:
            o.phase = Phase::Hover;
            break;
        case wmPointerLeave:
            o.phase = Phase::Leave;
            break;
        default:
            o.phase = canceled                              ? Phase::Cancel
                      : (flags & pointerFlagInContact) != 0 ? Phase::Move
                      : (flags & pointerFlagInRange) != 0   ? Phase::Hover
                                                            : Phase::Leave;
    }
    return o;
}

}  // namespace quillo::pen::check
