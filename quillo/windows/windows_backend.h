// The Windows-API back end's row in the table of back ends.
#pragma once

#include "backend_table.h"

namespace quillo::detail {

// "windows" on Windows; elsewhere the same code drives the simulated
// desktop, and the row is named after it.
extern const BackendEntry windowsApiBackend;

}  // namespace quillo::detail
