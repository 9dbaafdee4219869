// The platform back end: display enumeration and the synthetic pen device.
// It reaches the system only through the bound platform functions.
#include "quillo_windows.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "injection_spacing.h"
#include "platform/platform_functions.h"

namespace quillo::detail {
namespace {

using platform::platformFunctions;

// The calling thread's last-error code, or "procedure not found" on a system
// that cannot tell it.
std::uint32_t lastErrorCode() {
    const auto& api = platformFunctions();
    return api.GetLastError != nullptr ? api.GetLastError() : _ERROR_PROC_NOT_FOUND;
}

// "call: failed(code)", the code as an unsigned decimal number.
Error callFailed(const char* call, std::uint32_t code) {
    return Error(std::string(call) + ": failed(" + std::to_string(code) + ")");
}

Error missingFunction(const char* name) {
    return Error(std::string(name) +
                 " is not available: synthetic pen input needs Windows 10 version 1809 or later");
}

}  // namespace

_HWND foregroundWindow() {
    const auto& api = platformFunctions();
    return api.GetForegroundWindow != nullptr ? api.GetForegroundWindow() : 0;
}

_VScreensData nativeGetScreens() {
    const auto& api = platformFunctions();
    _VScreensData set;
    // Without the display functions there is nothing to enumerate.
    if (api.EnumDisplayDevicesW == nullptr || api.EnumDisplaySettingsExW == nullptr) return set;

    std::int64_t fixX = 0;
    std::int64_t fixY = 0;
    for (std::uint32_t index = 0;; ++index) {
        _DISPLAY_DEVICE displayDevice{};
        displayDevice.Cb = sizeof(_DISPLAY_DEVICE);
        if (api.EnumDisplayDevicesW(nullptr, index, &displayDevice, 0) == 0) break;
        if ((displayDevice.StateFlags & _DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) == 0) continue;

        // The name is passed back as a terminated string even if the platform
        // filled the whole field.
        _WCHAR deviceName[_CCHDEVICENAME + 1] = {};
        std::copy_n(displayDevice.DeviceName, _CCHDEVICENAME, deviceName);

        _DEVMODE mode{};
        mode.Size = sizeof(_DEVMODE);
        mode.DriverExtra = 0;
        // The result is not examined: a mode that cannot be read leaves the
        // zeroed record, a 0 x 0 screen at (0, 0).
        api.EnumDisplaySettingsExW(deviceName, _ENUM_CURRENT_SETTINGS, &mode, 0);

        const std::int64_t x = mode.positionX;
        const std::int64_t y = mode.positionY;
        fixX = std::min(fixX, x);
        fixY = std::min(fixY, y);
        set.screens.push_back(_Screen{
            .id = index,
            .width = mode.PelsWidth,
            .height = mode.PelsHeight,
            .scaleX = 1.0,
            .scaleY = 1.0,
            .offsetX = x,
            .offsetY = y,
        });
    }
    for (_Screen& screen : set.screens) {
        screen.offsetX -= fixX;
        screen.offsetY -= fixY;
    }
    set.count = static_cast<std::int64_t>(set.screens.size());
    return set;
}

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
    penInfo.penMask = _PEN_MASK_PRESSURE | _PEN_MASK_TILT_X | _PEN_MASK_TILT_Y;
    penInfo.pressure = 512;
    penInfo.rotation = 0;
    penInfo.tiltX = 0;
    penInfo.tiltY = 0;
}

Error sendDigiData(const _PointerDevice& device) {
    const auto& api = platformFunctions();
    if (api.InjectSyntheticPointerInput == nullptr) {
        return callFailed("injectSyntheticPointerInput", _ERROR_PROC_NOT_FOUND);
    }
    // The platform reads the frame from this copy while the call runs.
    const _PointerDevice copy = device;
    InjectionSpacing& spacing = injectionSpacing();
    const auto firstTry = spacing.awaitTurn();
    for (;;) {
        const bool accepted =
            api.InjectSyntheticPointerInput(copy.device, &copy.pointerTypeInfo, 1) != 0;
        const std::uint32_t code = accepted ? 0 : lastErrorCode();
        spacing.injected();
        if (accepted) return {};
        // "The error will not invalidate the input immediately, but the
        // injection application needs to retry the same frame again."
        if (code != _ERROR_NOT_READY || !spacing.mayRetry(firstTry)) {
            return callFailed("injectSyntheticPointerInput", code);
        }
        spacing.awaitTurn();
    }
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
    const auto& api = platformFunctions();
    // A pen that cannot be created or fed is refused here rather than
    // silently drawing nothing.
    if (api.CreateSyntheticPointerDevice == nullptr) {
        return missingFunction("CreateSyntheticPointerDevice");
    }
    if (api.InjectSyntheticPointerInput == nullptr) {
        return missingFunction("InjectSyntheticPointerInput");
    }
    device = api.CreateSyntheticPointerDevice(_PT_PEN, 1, _POINTER_FEEDBACK_INDIRECT);
    if (device == 0) {
        return callFailed("createSyntheticPointerDevice", lastErrorCode());
    }

    std::memset(&pointerTypeInfo, 0, sizeof(pointerTypeInfo));
    pointerTypeInfo._type = _PT_PEN;
    setupDigiInfo(pointerTypeInfo.penInfo);
    clearDigiFlags(pointerTypeInfo, _POINTER_FLAG_NEW);
    // The announcement's outcome is not reported; later updates report theirs.
    (void)sendDigiData(*this);
    clearDigiFlags(pointerTypeInfo, _POINTER_FLAG_INRANGE | _POINTER_FLAG_PRIMARY);
    return {};
}

Error _PointerDevice::followInContact(_POINT location) {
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
    // The platform takes a lift only where the pen last was: a lift
    // elsewhere first brings the touching pen there.
    Error moved;
    if (_lastContact && pressure == 0 && !samePlace(pen.pointerInfo.ptPixelLocation, location)) {
        moved = followInContact(location);
    }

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
    Error lifted = sendDigiData(*this);
    return moved ? moved : lifted;
}

void _PointerDevice::Destroy() {
    const auto& api = platformFunctions();
    if (api.DestroySyntheticPointerDevice != nullptr) api.DestroySyntheticPointerDevice(device);
}

}  // namespace quillo::detail
