// Touch contacts on the Windows pointer-injection interface: a PT_TOUCH
// synthetic device and one POINTER_TOUCH_INFO per contact in every frame.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "devices.h"

namespace quillo::detail {

// Creates a synthetic touch device of `contacts` fingers.
std::pair<std::unique_ptr<TouchDevice>, Error> createWindowsTouchDevice(std::uint32_t contacts);

}  // namespace quillo::detail
