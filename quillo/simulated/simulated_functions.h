// The functions the simulated desktop stands in for: the library's platform
// functions and, in the Windows build, where it posts the pointer messages
// of the frames it accepts to the process's own windows, the four that
// read those messages.
#pragma once

#include "windows/platform_function_table.h"

#ifdef _WIN32
#define QUILLO_SIM_FUNCTIONS(F) QUILLO_PLATFORM_FUNCTIONS(F) QUILLO_POINTER_MESSAGE_FUNCTIONS(F)
#else
#define QUILLO_SIM_FUNCTIONS(F) QUILLO_PLATFORM_FUNCTIONS(F)
#endif
