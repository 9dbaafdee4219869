// Whether this Windows test program runs under Wine, whose desktop and
// missing functions the Windows tests know.
#pragma once

#include <windows.h>

namespace testsupport {

inline bool underWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

}  // namespace testsupport
