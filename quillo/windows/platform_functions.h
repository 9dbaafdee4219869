// The platform functions the library calls, as typed pointers bound by name
// at first use. A function the system lacks stays null; callers check.
#pragma once

#include <cstdint>
#include <type_traits>

#include "windows/platform_function_table.h"
#include "windows/windows_records.h"

namespace quillo::platform {

using namespace quillo::detail;

#define QUILLO_PLATFORM_POINTER_TYPE(name, module, result, parameters) \
    using PFN_##name = std::add_pointer_t<result parameters>;
QUILLO_PLATFORM_FUNCTIONS(QUILLO_PLATFORM_POINTER_TYPE)
QUILLO_POINTER_MESSAGE_FUNCTIONS(QUILLO_PLATFORM_POINTER_TYPE)
#undef QUILLO_PLATFORM_POINTER_TYPE

struct PlatformFunctions {
#define QUILLO_PLATFORM_SLOT(name, module, result, parameters) PFN_##name name = nullptr;
    QUILLO_PLATFORM_FUNCTIONS(QUILLO_PLATFORM_SLOT)
#undef QUILLO_PLATFORM_SLOT
};

// The table, bound from the modules that hold the functions on its first use.
const PlatformFunctions& platformFunctions();

}  // namespace quillo::platform
