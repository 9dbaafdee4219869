// Binds the platform functions by name through the module seam.
#include "windows/platform_functions.h"

#include "windows/module_loader.h"

namespace quillo::platform {
namespace {

template <class Fn>
void bind(Fn& slot, ModuleHandle module, const char* name) {
    if (module == nullptr) return;
    // GenericProc stands for any function type, like the platform's FARPROC;
    // the pointer is converted back to the function's real type here.
    slot = reinterpret_cast<Fn>(findProc(module, name));
}

// Each module is loaded once, before any function is looked up in it.
struct Modules {
#define QUILLO_PLATFORM_MODULE(module, fileName) ModuleHandle module = loadSystemModule(fileName);
    QUILLO_PLATFORM_MODULES(QUILLO_PLATFORM_MODULE)
#undef QUILLO_PLATFORM_MODULE
};

PlatformFunctions bindAll() {
    PlatformFunctions f;
    const Modules modules;
#define QUILLO_PLATFORM_BIND(name, module, result, parameters) bind(f.name, modules.module, #name);
    QUILLO_PLATFORM_FUNCTIONS(QUILLO_PLATFORM_BIND)
#undef QUILLO_PLATFORM_BIND
    return f;
}

}  // namespace

const PlatformFunctions& platformFunctions() {
    static const PlatformFunctions functions = bindAll();
    return functions;
}

}  // namespace quillo::platform
