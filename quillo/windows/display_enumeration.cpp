// The displays of the desktop as the platform enumerates them, normalised
// into the screen set, and the window in the foreground.
#include <algorithm>
#include <cstdint>

#include "windows/platform_functions.h"
#include "windows/windows_api.h"

namespace quillo::detail {

using platform::platformFunctions;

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

}  // namespace quillo::detail
