// The back end in use, as the front reaches it.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "backend_table.h"

namespace quillo::detail {

// The back end in use: QUILLO_BACKEND's until SelectBackend changes it.
const BackendEntry& currentBackend();

// Creates and announces the pen of the back end in use.
std::pair<std::unique_ptr<PenDevice>, Error> createPenDevice();

// Creates the touch device of the back end in use.
std::pair<std::unique_ptr<TouchDevice>, Error> createTouchDevice(std::uint32_t contacts);

}  // namespace quillo::detail
