// The pen's device record: the frame the tip's updates build, the
// announcement, and the fold of one tip update into the frame.
#include <cstring>

#include "windows/platform_functions.h"
#include "windows/windows_api.h"

namespace quillo::detail {
using platform::platformFunctions;

void setupDigiInfo(_POINTER_PEN_INFO& penInfo) {
    penInfo.pointerInfo.pointerType = _PT_PEN;
    penInfo.pointerInfo.pointerId = 0;
    penInfo.pointerInfo.frameId = 0;
    penInfo.pointerInfo.pointerFlags = _POINTER_FLAG_NONE;
    penInfo.pointerInfo.sourceDevice = 0;
    penInfo.pointerInfo.hwndTarget = foregroundWindow();
    penInfo.pointerInfo.ptPixelLocation = {0, 0};
    penInfo.pointerInfo.ptPixelLocationRaw = {0, 0};
    penInfo.pointerInfo.dwTime = 0;
    penInfo.pointerInfo.historyCount = 0;
    penInfo.pointerInfo.InputData = 0;
    penInfo.pointerInfo.dwKeyStates = 0;
    penInfo.pointerInfo.PerformanceCount = 0;
    penInfo.pointerInfo.ButtonChangeType = 0;
    penInfo.penFlags = _PEN_FLAG_NONE;
    // Rotation stays out of the mask, so the platform disregards that field in frames built by the
    // tip's updates.
    penInfo.penMask = _PEN_MASK_PRESSURE | _PEN_MASK_TILT_X | _PEN_MASK_TILT_Y;
    penInfo.pressure = 512;
    penInfo.rotation = 0;
    penInfo.tiltX = 0;
    penInfo.tiltY = 0;
}

Error sendDigiData(const _PointerDevice& device) {
    // The platform reads the frame from this copy while the call runs.
    const _PointerDevice copy = device;
    return injectFrames(copy.device, &copy.pointerTypeInfo, 1);
}

void clearDigiFlags(_POINTER_TYPE_INFO& pointerTypeInfo, std::uint32_t flags) {
    pointerTypeInfo.penInfo.pointerInfo.pointerFlags = flags;
}

void setDigiFlags(_POINTER_TYPE_INFO& pointerTypeInfo, std::uint32_t flags) {
    pointerTypeInfo.penInfo.pointerInfo.pointerFlags |= flags;
}

void unsetDigiFlags(_POINTER_TYPE_INFO& pointerTypeInfo, std::uint32_t flags) {
    pointerTypeInfo.penInfo.pointerInfo.pointerFlags &= ~flags;
}

Error _PointerDevice::Create() {
    // Past this check both the creating and the injecting function are bound, so the call below
    // needs no null test of its own.
    if (Error missing = missingSyntheticPointerFunctions("pen")) return missing;
    const auto& api = platformFunctions();
    device = api.CreateSyntheticPointerDevice(_PT_PEN, 1, _POINTER_FEEDBACK_INDIRECT);
    if (device == 0) {
        // The error code is read right after the refusal, before another platform call on this
        // thread can replace it.
        return callFailed("createSyntheticPointerDevice", lastErrorCode());
    }

    // Zeroes what setupDigiInfo does not set, such as the himetric locations and the bytes only a
    // touch record uses. It has to come before the type and the creation values, which it would
    // otherwise wipe.
    std::memset(&pointerTypeInfo, 0, sizeof(pointerTypeInfo));
    pointerTypeInfo._type = _PT_PEN;
    setupDigiInfo(pointerTypeInfo.penInfo);
    clearDigiFlags(pointerTypeInfo, _POINTER_FLAG_NEW);
    // The announcement's outcome is not reported; later updates report theirs.
    (void)sendDigiData(*this);
    // NEW belongs to the announcement alone. Update adds and removes only contact and transition
    // bits, so the in-range and primary bits set here stay in every frame it builds.
    clearDigiFlags(pointerTypeInfo, _POINTER_FLAG_INRANGE | _POINTER_FLAG_PRIMARY);
    return {};
}

Error _PointerDevice::followInContact(_POINT location) {
    // DOWN, UPDATE and UP exclude one another, so the previous frame's transition is removed
    // before UPDATE is set. The contact bits are left as they were.
    unsetDigiFlags(pointerTypeInfo, _POINTER_FLAG_DOWN | _POINTER_FLAG_UP);
    setDigiFlags(pointerTypeInfo, _POINTER_FLAG_UPDATE);
    pointerTypeInfo.penInfo.pointerInfo.ptPixelLocation = location;
    pointerTypeInfo.penInfo.pointerInfo.ptPixelLocationRaw = location;
    pointerTypeInfo.penInfo.pointerInfo.hwndTarget = foregroundWindow();
    return sendDigiData(*this);
}

Error _PointerDevice::Update(std::int32_t x, std::int32_t y, std::uint32_t pressure,
                             std::int32_t tiltX, std::int32_t tiltY) {
    _POINTER_PEN_INFO& pen = pointerTypeInfo.penInfo;
    constexpr std::uint32_t contactFlags = _POINTER_FLAG_FIRSTBUTTON | _POINTER_FLAG_INCONTACT;
    const _POINT location = framePixel(x, y);
    if (pressure != 0) {
        pen.pressure = pressure;
        setDigiFlags(pointerTypeInfo, contactFlags);
        _inContact = true;
    } else {
        pen.pressure = 1;
        unsetDigiFlags(pointerTypeInfo, contactFlags);
        _inContact = false;
    }

    pen.pointerInfo.ptPixelLocation = location;
    pen.pointerInfo.ptPixelLocationRaw = location;
    pen.tiltX = tiltX;
    pen.tiltY = tiltY;

    if (_inContact == _lastContact) {
        unsetDigiFlags(pointerTypeInfo, _POINTER_FLAG_DOWN | _POINTER_FLAG_UP);
        setDigiFlags(pointerTypeInfo, _POINTER_FLAG_UPDATE);
    } else if (_inContact) {
        unsetDigiFlags(pointerTypeInfo, _POINTER_FLAG_UP | _POINTER_FLAG_UPDATE);
        setDigiFlags(pointerTypeInfo, _POINTER_FLAG_DOWN);
        _lastContact = true;
    } else {
        unsetDigiFlags(pointerTypeInfo, _POINTER_FLAG_DOWN | _POINTER_FLAG_UPDATE);
        setDigiFlags(pointerTypeInfo, _POINTER_FLAG_UP);
        _lastContact = false;
    }

    pen.pointerInfo.hwndTarget = foregroundWindow();
    return sendDigiData(*this);
}

void _PointerDevice::Destroy() {
    const auto& api = platformFunctions();
    // The handle keeps its old value afterwards, so no frame may be sent through this record until
    // Create has run again.
    if (api.DestroySyntheticPointerDevice != nullptr) api.DestroySyntheticPointerDevice(device);
}

}  // namespace quillo::detail
