// The one table of the platform functions the library binds: each row names
// a function, the module that holds it, its return type and its parameters.
// The binding struct, the binding, the simulated desktop's exports and the
// names its QUILLO_SIM_MISSING setting accepts are all expanded from it.
// A second table names the functions an application reads its pointer
// messages with: the library never calls them, quillo-pen check does,
// through the same module seam, and on Windows the simulated desktop
// answers them for the messages it posts.
//
// Expand a table by passing a macro of the matching shape:
//   QUILLO_PLATFORM_MODULES(M)          M(module, fileName)
//   QUILLO_PLATFORM_FUNCTIONS(F)        F(name, module, result, parameters)
//   QUILLO_POINTER_MESSAGE_FUNCTIONS(F) F(name, module, result, parameters)
// where `parameters` is a parenthesised parameter list.
#pragma once

#include <cstdint>

#include "windows/windows_records.h"

#define QUILLO_PLATFORM_MODULES(M) \
    M(user32, "user32.dll")        \
    M(kernel32, "Kernel32.dll")

#define QUILLO_PLATFORM_FUNCTIONS(F)                                                    \
    F(CreateSyntheticPointerDevice, user32, ::quillo::detail::_HSYNTHETICPOINTERDEVICE, \
      (std::uint32_t pointerType, std::uint32_t maxCount, std::uint32_t mode))          \
    F(InjectSyntheticPointerInput, user32, std::int32_t,                                \
      (::quillo::detail::_HSYNTHETICPOINTERDEVICE device,                               \
       const ::quillo::detail::_POINTER_TYPE_INFO* pointerInfo, std::uint32_t count))   \
    F(DestroySyntheticPointerDevice, user32, void,                                      \
      (::quillo::detail::_HSYNTHETICPOINTERDEVICE device))                              \
    F(GetForegroundWindow, user32, ::quillo::detail::_HWND, ())                         \
    F(EnumDisplayDevicesW, user32, std::int32_t,                                        \
      (const ::quillo::detail::_WCHAR* device, std::uint32_t devNum,                    \
       ::quillo::detail::_DISPLAY_DEVICE* displayDevice, std::uint32_t flags))          \
    F(EnumDisplaySettingsExW, user32, std::int32_t,                                     \
      (const ::quillo::detail::_WCHAR* deviceName, std::uint32_t modeNum,               \
       ::quillo::detail::_DEVMODE* devMode, std::uint32_t flags))                       \
    F(GetLastError, kernel32, std::uint32_t, ())

#define QUILLO_POINTER_MESSAGE_FUNCTIONS(F)                                     \
    F(GetPointerType, user32, std::int32_t,                                     \
      (std::uint32_t pointerId, std::uint32_t * pointerType))                   \
    F(GetPointerInfo, user32, std::int32_t,                                     \
      (std::uint32_t pointerId, ::quillo::detail::_POINTER_INFO * pointerInfo)) \
    F(GetPointerPenInfo, user32, std::int32_t,                                  \
      (std::uint32_t pointerId, ::quillo::detail::_POINTER_PEN_INFO * penInfo)) \
    F(GetPointerTouchInfo, user32, std::int32_t,                                \
      (std::uint32_t pointerId, ::quillo::detail::_POINTER_TOUCH_INFO * touchInfo))
