// Touch contacts on the Windows pointer-injection interface.
#include "windows/windows_touch_device.h"

namespace quillo::detail {

std::pair<std::unique_ptr<TouchDevice>, Error> createWindowsTouchDevice(std::uint32_t) {
    return {nullptr, Error("touch is not available yet")};
}

}  // namespace quillo::detail
