// The platform functions the simulated desktop stands in for (in the
// Windows build with the readers of the pointer messages it posts), with
// the platform's signatures, and their lookup by module and name.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "simulated/desktop.h"
#include "simulated/pointer_messages.h"
#include "simulated/simulated_functions.h"
#include "windows/platform_functions.h"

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

#ifdef _WIN32
// The readers of the pointer messages the desktop posts.
std::int32_t simGetPointerType(std::uint32_t pointerId, std::uint32_t* pointerType) {
    return internal::currentPointerType(pointerId, pointerType);
}

std::int32_t simGetPointerInfo(std::uint32_t pointerId, _POINTER_INFO* pointerInfo) {
    return internal::currentPointerRecord(
        pointerId, 0, reinterpret_cast<unsigned char*>(pointerInfo), sizeof(_POINTER_INFO));
}

std::int32_t simGetPointerPenInfo(std::uint32_t pointerId, _POINTER_PEN_INFO* penInfo) {
    return internal::currentPointerRecord(
        pointerId, _PT_PEN, reinterpret_cast<unsigned char*>(penInfo), sizeof(_POINTER_PEN_INFO));
}

std::int32_t simGetPointerTouchInfo(std::uint32_t pointerId, _POINTER_TOUCH_INFO* touchInfo) {
    return internal::currentPointerRecord(pointerId, _PT_TOUCH,
                                          reinterpret_cast<unsigned char*>(touchInfo),
                                          sizeof(_POINTER_TOUCH_INFO));
}
#endif

// The module and function of each export, from the table of platform
// functions; each stand-in must have exactly the platform's type.
enum class Module {
#define QUILLO_SIM_MODULE(module, fileName) module,
    QUILLO_PLATFORM_MODULES(QUILLO_SIM_MODULE)
#undef QUILLO_SIM_MODULE
        count
};

struct Export {
    Module module;
    std::string_view name;
    platform::GenericProc proc;
};

template <class Fn>
platform::GenericProc generic(Fn fn) {
    return reinterpret_cast<platform::GenericProc>(fn);
}

// Function-local, so that lookups made while the library starts, before
// this file's namespace-scope objects exist, find the table filled.
const auto& exports() {
    static const Export table[] = {
#define QUILLO_SIM_EXPORT(name, module, result, parameters) \
    {Module::module, #name, generic<platform::PFN_##name>(&sim##name)},
        QUILLO_SIM_FUNCTIONS(QUILLO_SIM_EXPORT)
#undef QUILLO_SIM_EXPORT
    };
    return table;
}

// A distinct non-null token for each module.
platform::ModuleHandle moduleToken(Module module) {
    static char tokens[static_cast<std::size_t>(Module::count)] = {};
    return &tokens[static_cast<std::size_t>(module)];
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
#define QUILLO_SIM_FIND_MODULE(module, fileName) \
    if (equalsIgnoringCase(name, fileName)) return moduleToken(Module::module);
    QUILLO_PLATFORM_MODULES(QUILLO_SIM_FIND_MODULE)
#undef QUILLO_SIM_FIND_MODULE
    return nullptr;
}

platform::GenericProc findFunction(platform::ModuleHandle module, std::string_view name) {
    for (const Export& entry : exports()) {
        if (moduleToken(entry.module) == module && entry.name == name) {
            return desktop().lacks(name) ? nullptr : entry.proc;
        }
    }
    return nullptr;
}

}  // namespace quillo::sim
