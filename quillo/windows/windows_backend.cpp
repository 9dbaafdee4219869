// The Windows-API back end behind the front: the displays the platform
// enumerates, its synthetic pen and its synthetic touch contacts.
#include "windows/windows_backend.h"

#include <algorithm>

#include "windows/windows_api.h"
#include "windows/windows_pen_device.h"
#include "windows/windows_touch_device.h"

namespace quillo::detail {
namespace {

const _VScreensData& windowsScreens() {
    static const _VScreensData cache = nativeGetScreens();
    return cache;
}

std::pair<std::unique_ptr<PenDevice>, Error> createWindowsPen() {
    auto device = std::make_unique<WindowsPenDevice>();
    if (Error err = device->Create()) return {nullptr, err};
    return {std::move(device), Error{}};
}

// A touch device whose contact areas stay within the flat desktop the
// platform's screens span.
std::pair<std::unique_ptr<TouchDevice>, Error> createWindowsTouch(std::uint32_t contacts) {
    WindowsTouchDevice::Extent extent;
    for (const _Screen& screen : windowsScreens().screens) {
        extent.right = std::max(extent.right, screen.offsetX + screen.width);
        extent.bottom = std::max(extent.bottom, screen.offsetY + screen.height);
    }
    return createWindowsTouchDevice(contacts, extent);
}

}  // namespace

constinit const BackendEntry windowsApiBackend{
#ifdef _WIN32
    .name = "windows",
#else
    .name = "simulated",
#endif
    .screens = windowsScreens,
    .createPen = createWindowsPen,
    .createTouch = createWindowsTouch,
};

}  // namespace quillo::detail
