// Module seam on systems other than Windows: the simulated desktop answers.
#include "windows/module_loader.h"
#include "simulated/simulated_desktop.h"

namespace quillo::platform {

ModuleHandle loadSystemModule(const char* name) { return sim::findModule(name); }

GenericProc findProc(ModuleHandle module, const char* name) {
    return sim::findFunction(module, name);
}

}  // namespace quillo::platform
