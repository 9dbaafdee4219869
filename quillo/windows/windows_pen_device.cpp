// The whole pen on the Windows pointer-injection interface: how each pen
// state becomes pointer flags, pen flags and the button change of a frame,
// and the lift, cancel and leave frames a change of range or end requires.
#include "windows/windows_pen_device.h"

#include "windows/windows_api.h"

namespace quillo::detail {
namespace {

constexpr std::uint32_t wholePenMask =
    _PEN_MASK_PRESSURE | _PEN_MASK_ROTATION | _PEN_MASK_TILT_X | _PEN_MASK_TILT_Y;
constexpr std::uint32_t tipUpdateMask = _PEN_MASK_PRESSURE | _PEN_MASK_TILT_X | _PEN_MASK_TILT_Y;

std::uint32_t contactButton(bool barrel) {
    return barrel ? _POINTER_FLAG_SECONDBUTTON : _POINTER_FLAG_FIRSTBUTTON;
}

// The eraser end is inverted in range; touching, it erases too, as the
// platform's pens report a flip-style eraser.
std::uint32_t penFlagsOf(bool barrel, bool eraser, bool touching) {
    std::uint32_t flags = barrel ? _PEN_FLAG_BARREL : _PEN_FLAG_NONE;
    if (eraser) flags |= touching ? _PEN_FLAG_INVERTED | _PEN_FLAG_ERASER : _PEN_FLAG_INVERTED;
    return flags;
}

}  // namespace

Error WindowsPenDevice::Create() {
    Error created = record_.Create();
    taken_ = {record_, inRange_, eraser_, drivenBySend_};
    return created;
}

bool WindowsPenDevice::barrelHeldInContact() const {
    return (record_.pointerTypeInfo.penInfo.pointerInfo.pointerFlags &
            _POINTER_FLAG_SECONDBUTTON) != 0;
}

_POINT WindowsPenDevice::lastLocation() const {
    return record_.pointerTypeInfo.penInfo.pointerInfo.ptPixelLocation;
}

bool WindowsPenDevice::settle(Error& first, Error result) {
    if (!result) {
        taken_ = {record_, inRange_, eraser_, drivenBySend_};
        refused_ = false;
        return true;
    }
    restoreTaken();
    refused_ = true;
    keepFirst(first, std::move(result));
    return false;
}

void WindowsPenDevice::restoreTaken() {
    record_ = taken_.record;
    inRange_ = taken_.inRange;
    eraser_ = taken_.eraser;
    drivenBySend_ = taken_.drivenBySend;
}

bool WindowsPenDevice::probe(Error& first) {
    _POINTER_INFO& info = record_.pointerTypeInfo.penInfo.pointerInfo;
    unsetDigiFlags(record_.pointerTypeInfo, _POINTER_FLAG_DOWN | _POINTER_FLAG_UP);
    setDigiFlags(record_.pointerTypeInfo, _POINTER_FLAG_UPDATE);
    info.ButtonChangeType = _POINTER_CHANGE_NONE;
    info.hwndTarget = foregroundWindow();
    return settle(first, sendDigiData(record_));
}

void WindowsPenDevice::forgetContact() {
    unsetDigiFlags(record_.pointerTypeInfo, _POINTER_FLAG_INCONTACT | _POINTER_FLAG_FIRSTBUTTON |
                                                _POINTER_FLAG_SECONDBUTTON);
    record_._inContact = false;
    record_._lastContact = false;
    inRange_ = false;
}

template <class Plan>
Error WindowsPenDevice::perform(Plan plan) {
    Error first;
    // "All active injection contacts are cancelled" after a misplaced UP,
    // and on a display change or a second of silence: a pen that was
    // touching when a frame was refused is lifted only once the platform
    // has taken it where it was; refused there, it is held nowhere, and
    // the pen begins again with DOWN where it is.
    const auto afresh = [&] {
        forgetContact();
        // Unless the platform took a frame of it, it may still hold the pen.
        if (plan(first) && refused_) restoreTaken();
    };
    const bool probeRefused = refused_ && record_._lastContact && !probe(first);
    if (probeRefused || (!plan(first) && record_._lastContact)) afresh();
    return first;
}

bool WindowsPenDevice::inject(Error& first, const Frame& frame) {
    _POINTER_PEN_INFO& pen = record_.pointerTypeInfo.penInfo;
    clearDigiFlags(record_.pointerTypeInfo, frame.pointerFlags);
    pen.pointerInfo.ButtonChangeType = frame.buttonChange;
    pen.pointerInfo.ptPixelLocation = frame.location;
    pen.pointerInfo.ptPixelLocationRaw = frame.location;
    pen.pointerInfo.hwndTarget = foregroundWindow();
    pen.penFlags = frame.penFlags;
    pen.penMask = wholePenMask;
    pen.pressure = frame.pressure;
    pen.rotation = frame.rotation;
    pen.tiltX = frame.tiltX;
    pen.tiltY = frame.tiltY;
    drivenBySend_ = true;
    return settle(first, sendDigiData(record_));
}

bool WindowsPenDevice::liftWhereItIs(Error& first, std::uint32_t canceled) {
    if (!record_._lastContact) return true;
    const _POINTER_PEN_INFO& last = record_.pointerTypeInfo.penInfo;
    const bool barrel = barrelHeldInContact();
    record_._inContact = false;
    record_._lastContact = false;
    return inject(first, Frame{
                             .pointerFlags = _POINTER_FLAG_INRANGE | _POINTER_FLAG_PRIMARY |
                                             _POINTER_FLAG_UP | canceled,
                             .penFlags = penFlagsOf(barrel, eraser_, false),
                             .buttonChange = barrel ? _POINTER_CHANGE_SECONDBUTTON_UP
                                                    : _POINTER_CHANGE_FIRSTBUTTON_UP,
                             .pressure = 0,
                             .location = lastLocation(),
                             .tiltX = last.tiltX,
                             .tiltY = last.tiltY,
                             .rotation = last.rotation,
                         });
}

bool WindowsPenDevice::cancelWhereItIs(Error& first) {
    // "Cancel individual contacts by setting POINTER_FLAG_CANCELED with
    // POINTER_FLAG_UP or POINTER_FLAG_UPDATE."
    if (record_._lastContact) return liftWhereItIs(first, _POINTER_FLAG_CANCELED);
    const _POINTER_PEN_INFO& last = record_.pointerTypeInfo.penInfo;
    return inject(first, Frame{
                             .pointerFlags = _POINTER_FLAG_INRANGE | _POINTER_FLAG_PRIMARY |
                                             _POINTER_FLAG_UPDATE | _POINTER_FLAG_CANCELED,
                             .penFlags = last.penFlags & (_PEN_FLAG_BARREL | _PEN_FLAG_INVERTED),
                             .buttonChange = _POINTER_CHANGE_NONE,
                             .pressure = 0,
                             .location = lastLocation(),
                             .tiltX = last.tiltX,
                             .tiltY = last.tiltY,
                             .rotation = last.rotation,
                         });
}

bool WindowsPenDevice::outOfRange(Error& first, _POINT location) {
    const _POINTER_PEN_INFO& last = record_.pointerTypeInfo.penInfo;
    inRange_ = false;
    return inject(first, Frame{
                             .pointerFlags = _POINTER_FLAG_PRIMARY | _POINTER_FLAG_UPDATE,
                             .penFlags = _PEN_FLAG_NONE,
                             .buttonChange = _POINTER_CHANGE_NONE,
                             .pressure = 0,
                             .location = location,
                             .tiltX = last.tiltX,
                             .tiltY = last.tiltY,
                             .rotation = last.rotation,
                         });
}

bool WindowsPenDevice::followInContact(Error& first, _POINT location) {
    if (!record_._lastContact || samePlace(location, lastLocation())) return true;
    const _POINTER_PEN_INFO& last = record_.pointerTypeInfo.penInfo;
    const bool barrel = barrelHeldInContact();
    return inject(first, Frame{
                             .pointerFlags = _POINTER_FLAG_INRANGE | _POINTER_FLAG_PRIMARY |
                                             _POINTER_FLAG_INCONTACT | contactButton(barrel) |
                                             _POINTER_FLAG_UPDATE,
                             .penFlags = penFlagsOf(barrel, eraser_, true),
                             .buttonChange = _POINTER_CHANGE_NONE,
                             .pressure = last.pressure,
                             .location = location,
                             .tiltX = last.tiltX,
                             .tiltY = last.tiltY,
                             .rotation = last.rotation,
                         });
}

bool WindowsPenDevice::inRange(Error& first, const PenState& state) {
    const bool touching = state.Pressure != 0;
    const _POINT location = framePixel(state.X, state.Y);
    // The platform takes a lift only where the pen last was: a lift
    // elsewhere first brings the touching pen there, and is not sent when
    // that frame is refused.
    if (!touching && !followInContact(first, location)) return false;
    const bool wasTouching = record_._lastContact;
    const bool heldBarrel = barrelHeldInContact();

    std::uint32_t flags = _POINTER_FLAG_INRANGE | _POINTER_FLAG_PRIMARY;
    if (touching) flags |= _POINTER_FLAG_INCONTACT | contactButton(state.Barrel);
    std::int32_t change = _POINTER_CHANGE_NONE;
    if (touching && !wasTouching) {
        flags |= _POINTER_FLAG_DOWN;
        change =
            state.Barrel ? _POINTER_CHANGE_SECONDBUTTON_DOWN : _POINTER_CHANGE_FIRSTBUTTON_DOWN;
    } else if (!touching && wasTouching) {
        flags |= _POINTER_FLAG_UP;
        change = heldBarrel ? _POINTER_CHANGE_SECONDBUTTON_UP : _POINTER_CHANGE_FIRSTBUTTON_UP;
    } else {
        flags |= _POINTER_FLAG_UPDATE;
        // The barrel pressed or released during contact swaps the primary
        // action for the secondary one; the change names the barrel's button.
        if (touching && state.Barrel != heldBarrel) {
            change =
                state.Barrel ? _POINTER_CHANGE_SECONDBUTTON_DOWN : _POINTER_CHANGE_SECONDBUTTON_UP;
        }
    }

    record_._inContact = touching;
    record_._lastContact = touching;
    inRange_ = true;
    eraser_ = state.Eraser;
    return inject(first, Frame{
                             .pointerFlags = flags,
                             .penFlags = penFlagsOf(state.Barrel, state.Eraser, touching),
                             .buttonChange = change,
                             .pressure = state.Pressure,
                             .location = location,
                             .tiltX = state.TiltX,
                             .tiltY = state.TiltY,
                             .rotation = state.Rotation,
                         });
}

bool WindowsPenDevice::send(Error& first, const PenState& state) {
    // A cancelled interaction ends where the pen is, and the pen leaves.
    if (state.Canceled && inRange_) {
        return cancelWhereItIs(first) && outOfRange(first, lastLocation());
    }
    if (!state.InRange || state.Canceled) {
        // A touching pen that leaves at another place is brought there in
        // contact first, since the platform lifts it only where it was. The
        // platform's pen guidelines: the report that leaves range repeats
        // the position of the last one in range. Out of range already, the
        // frame goes where the caller says.
        if (!followInContact(first, framePixel(state.X, state.Y))) return false;
        const _POINT where = inRange_ ? lastLocation() : framePixel(state.X, state.Y);
        return liftWhereItIs(first) && outOfRange(first, where);
    }
    // The platform tells the ends apart only as the pen enters range, so the
    // end in range leaves before the other one comes.
    if (inRange_ && state.Eraser != eraser_ &&
        !(liftWhereItIs(first) && outOfRange(first, lastLocation()))) {
        return false;
    }
    return inRange(first, state);
}

Error WindowsPenDevice::Send(const PenState& state) {
    return perform([&](Error& first) { return send(first, state); });
}

bool WindowsPenDevice::tipUpdate(Error& first, std::int32_t x, std::int32_t y,
                                 std::uint32_t pressure, std::int32_t tiltX, std::int32_t tiltY) {
    // Updates move the tip: an eraser in range leaves first.
    if (inRange_ && eraser_ && !(liftWhereItIs(first) && outOfRange(first, lastLocation()))) {
        return false;
    }
    // Back to the frame the tip's updates build on, as creation leaves it.
    if (drivenBySend_) {
        _POINTER_PEN_INFO& pen = record_.pointerTypeInfo.penInfo;
        clearDigiFlags(record_.pointerTypeInfo, _POINTER_FLAG_INRANGE | _POINTER_FLAG_PRIMARY);
        if (record_._lastContact) {
            setDigiFlags(record_.pointerTypeInfo,
                         _POINTER_FLAG_INCONTACT | _POINTER_FLAG_FIRSTBUTTON);
        }
        pen.pointerInfo.ButtonChangeType = _POINTER_CHANGE_NONE;
        pen.penFlags = _PEN_FLAG_NONE;
        pen.penMask = tipUpdateMask;
        pen.rotation = 0;
        drivenBySend_ = false;
    }
    // The platform takes a lift only where the pen last was: a lift
    // elsewhere first brings the touching pen there, and is not sent when
    // that frame is refused.
    const _POINT location = framePixel(x, y);
    if (record_._lastContact && pressure == 0 &&
        !samePlace(record_.pointerTypeInfo.penInfo.pointerInfo.ptPixelLocation, location) &&
        !settle(first, record_.followInContact(location))) {
        return false;
    }
    inRange_ = true;
    eraser_ = false;
    return settle(first, record_.Update(x, y, pressure, tiltX, tiltY));
}

Error WindowsPenDevice::Update(std::int32_t x, std::int32_t y, std::uint32_t pressure,
                               std::int32_t tiltX, std::int32_t tiltY) {
    return perform([&](Error& first) { return tipUpdate(first, x, y, pressure, tiltX, tiltY); });
}

void WindowsPenDevice::Destroy() { record_.Destroy(); }

}  // namespace quillo::detail
