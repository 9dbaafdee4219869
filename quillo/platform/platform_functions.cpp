// Binds the platform functions by name through the module seam.
#include "platform/platform_functions.h"

#include "platform/module_loader.h"

namespace quillo::platform {
namespace {

template <class Fn>
void bind(Fn& slot, ModuleHandle module, const char* name) {
    if (module == nullptr) return;
    // GenericProc stands for any function type, like the platform's FARPROC;
    // the pointer is converted back to the function's real type here.
    slot = reinterpret_cast<Fn>(findProc(module, name));
}

PlatformFunctions bindAll() {
    PlatformFunctions f;
    ModuleHandle user32 = loadSystemModule("user32.dll");
    ModuleHandle kernel32 = loadSystemModule("Kernel32.dll");
    bind(f.CreateSyntheticPointerDevice, user32, "CreateSyntheticPointerDevice");
    bind(f.InjectSyntheticPointerInput, user32, "InjectSyntheticPointerInput");
    bind(f.DestroySyntheticPointerDevice, user32, "DestroySyntheticPointerDevice");
    bind(f.GetForegroundWindow, user32, "GetForegroundWindow");
    bind(f.EnumDisplayDevicesW, user32, "EnumDisplayDevicesW");
    bind(f.EnumDisplaySettingsExW, user32, "EnumDisplaySettingsExW");
    bind(f.GetLastError, kernel32, "GetLastError");
    return f;
}

}  // namespace

const PlatformFunctions& platformFunctions() {
    static const PlatformFunctions functions = bindAll();
    return functions;
}

}  // namespace quillo::platform
