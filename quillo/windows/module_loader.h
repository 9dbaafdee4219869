// The lowest seam of the back end: load a system module and look up a
// function in it by name. The library leaves it to the platform library a
// program links: quillo_platform_windows answers from the system directory,
// quillo_simulated from the simulated desktop.
#pragma once

namespace quillo::platform {

using ModuleHandle = void*;
using GenericProc = void (*)();

// The module of that name from the system's own modules, or null.
ModuleHandle loadSystemModule(const char* name);

// The function of that name in `module`, or null when the system lacks it.
GenericProc findProc(ModuleHandle module, const char* name);

}  // namespace quillo::platform
