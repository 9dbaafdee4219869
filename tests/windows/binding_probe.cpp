// Reports, one line per fact, what the library's binding finds on this
// system when started from its own folder. The binding test runs it from a
// folder that also holds planted DLLs.
#include <windows.h>

#include <cstdio>

#include "windows/module_loader.h"
#include "windows/platform_functions.h"

namespace {

void line(const char* name, bool value) { std::printf("%s=%d\n", name, value ? 1 : 0); }

}  // namespace

int main() {
    const auto& api = quillo::platform::platformFunctions();
    line("CreateSyntheticPointerDevice", api.CreateSyntheticPointerDevice != nullptr);
    line("InjectSyntheticPointerInput", api.InjectSyntheticPointerInput != nullptr);
    line("EnumDisplayDevicesW", api.EnumDisplayDevicesW != nullptr);
    line("probeThroughSeam", quillo::platform::loadSystemModule("quillo_probe.dll") != nullptr);
    line("probeThroughPlainSearch", LoadLibraryW(L"quillo_probe.dll") != nullptr);
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(GetModuleHandleW(L"user32.dll"), path, MAX_PATH);
    std::printf("user32=%ls\n", path);
    return 0;
}
