// The platform functions the library calls, as typed pointers bound by name
// at first use. A function the system lacks stays null; callers check.
#pragma once

#include <cstdint>

#include "windows_records.h"

namespace quillo::platform {

using namespace quillo::detail;

using PFN_CreateSyntheticPointerDevice = _HSYNTHETICPOINTERDEVICE (*)(std::uint32_t pointerType,
                                                                      std::uint32_t maxCount,
                                                                      std::uint32_t mode);
using PFN_InjectSyntheticPointerInput = std::int32_t (*)(_HSYNTHETICPOINTERDEVICE device,
                                                         const _POINTER_TYPE_INFO* pointerInfo,
                                                         std::uint32_t count);
using PFN_DestroySyntheticPointerDevice = void (*)(_HSYNTHETICPOINTERDEVICE device);
using PFN_GetForegroundWindow = _HWND (*)();
using PFN_EnumDisplayDevicesW = std::int32_t (*)(const _WCHAR* device, std::uint32_t devNum,
                                                 _DISPLAY_DEVICE* displayDevice,
                                                 std::uint32_t flags);
using PFN_EnumDisplaySettingsExW = std::int32_t (*)(const _WCHAR* deviceName, std::uint32_t modeNum,
                                                    _DEVMODE* devMode, std::uint32_t flags);
using PFN_GetLastError = std::uint32_t (*)();

struct PlatformFunctions {
    PFN_CreateSyntheticPointerDevice CreateSyntheticPointerDevice = nullptr;
    PFN_InjectSyntheticPointerInput InjectSyntheticPointerInput = nullptr;
    PFN_DestroySyntheticPointerDevice DestroySyntheticPointerDevice = nullptr;
    PFN_GetForegroundWindow GetForegroundWindow = nullptr;
    PFN_EnumDisplayDevicesW EnumDisplayDevicesW = nullptr;
    PFN_EnumDisplaySettingsExW EnumDisplaySettingsExW = nullptr;
    PFN_GetLastError GetLastError = nullptr;
};

// The table, bound from "user32.dll" and "Kernel32.dll" on its first use.
const PlatformFunctions& platformFunctions();

}  // namespace quillo::platform
