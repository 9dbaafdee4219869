// The platform functions the simulated desktop stands in for, with the
// platform's signatures, and their lookup by module and name.
#include <array>
#include <cstdint>
#include <string_view>

#include "simulated/desktop.h"

namespace quillo::sim {
namespace {

using namespace quillo::detail;
using internal::desktop;
using internal::lastError;

// The platform functions, with the platform's signatures.
_HSYNTHETICPOINTERDEVICE simCreateSyntheticPointerDevice(std::uint32_t pointerType,
                                                         std::uint32_t maxCount,
                                                         std::uint32_t mode) {
    return desktop().createDevice(pointerType, maxCount, mode);
}

std::int32_t simInjectSyntheticPointerInput(_HSYNTHETICPOINTERDEVICE device,
                                            const _POINTER_TYPE_INFO* pointerInfo,
                                            std::uint32_t count) {
    return desktop().inject(device, reinterpret_cast<const unsigned char*>(pointerInfo), count);
}

void simDestroySyntheticPointerDevice(_HSYNTHETICPOINTERDEVICE device) {
    desktop().destroyDevice(device);
}

_HWND simGetForegroundWindow() { return desktop().foregroundWindow(); }

std::int32_t simEnumDisplayDevicesW(const _WCHAR* device, std::uint32_t devNum,
                                    _DISPLAY_DEVICE* displayDevice, std::uint32_t flags) {
    return desktop().enumDisplayDevices(device, devNum,
                                        reinterpret_cast<unsigned char*>(displayDevice), flags);
}

std::int32_t simEnumDisplaySettingsExW(const _WCHAR* deviceName, std::uint32_t modeNum,
                                       _DEVMODE* devMode, std::uint32_t flags) {
    return desktop().enumDisplaySettings(deviceName, modeNum,
                                         reinterpret_cast<unsigned char*>(devMode), flags);
}

std::uint32_t simGetLastError() { return lastError; }

struct Export {
    std::string_view name;
    platform::GenericProc proc;
};

template <class Fn>
platform::GenericProc generic(Fn fn) {
    return reinterpret_cast<platform::GenericProc>(fn);
}

// Function-local, so that lookups made while the library starts, before
// this file's namespace-scope objects exist, find the tables filled.
const std::array<Export, 6>& user32Exports() {
    static const std::array<Export, 6> exports = {{
        {"CreateSyntheticPointerDevice", generic(&simCreateSyntheticPointerDevice)},
        {"InjectSyntheticPointerInput", generic(&simInjectSyntheticPointerInput)},
        {"DestroySyntheticPointerDevice", generic(&simDestroySyntheticPointerDevice)},
        {"GetForegroundWindow", generic(&simGetForegroundWindow)},
        {"EnumDisplayDevicesW", generic(&simEnumDisplayDevicesW)},
        {"EnumDisplaySettingsExW", generic(&simEnumDisplaySettingsExW)},
    }};
    return exports;
}
const std::array<Export, 1>& kernel32Exports() {
    static const std::array<Export, 1> exports = {{
        {"GetLastError", generic(&simGetLastError)},
    }};
    return exports;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

platform::ModuleHandle findModule(std::string_view name) {
    // Distinct non-null tokens for the two modules.
    static char user32 = 0;
    static char kernel32 = 0;
    if (equalsIgnoringCase(name, "user32.dll")) return &user32;
    if (equalsIgnoringCase(name, "kernel32.dll")) return &kernel32;
    return nullptr;
}

platform::GenericProc findFunction(platform::ModuleHandle module, std::string_view name) {
    const auto search = [&](const auto& exports) -> platform::GenericProc {
        for (const Export& entry : exports) {
            if (entry.name == name) return desktop().lacks(name) ? nullptr : entry.proc;
        }
        return nullptr;
    };
    if (module == findModule("user32.dll")) return search(user32Exports());
    if (module == findModule("kernel32.dll")) return search(kernel32Exports());
    return nullptr;
}

}  // namespace quillo::sim
