// The uinput back end's row in the table of back ends.
#pragma once

#include "backend_table.h"

namespace quillo::detail {

// "uinput": a kernel pen tablet (and touchscreen) that the X server or the
// compositor picks up as real hardware.
extern const BackendEntry uinputBackend;

}  // namespace quillo::detail
