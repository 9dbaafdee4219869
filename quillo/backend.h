// The back end behind the front: which one is in use, and the hooks of the
// uinput tablet the front reaches when it is.
#pragma once

#include <memory>
#include <utility>

#include "pen_device.h"
#include "quillo/quillo.h"

namespace quillo::detail {

enum class Backend { System, Uinput };

// The back end in use: QUILLO_BACKEND's until SelectBackend changes it.
Backend currentBackend();

// The system back end's pen.
std::pair<std::unique_ptr<PenDevice>, Error> createSystemPenDevice();

#ifdef QUILLO_WITH_UINPUT
// The uinput tablet's screens, captured at the first call.
const _VScreensData& uinputScreens();
// A pen on a new uinput tablet spanning those screens.
std::pair<std::unique_ptr<PenDevice>, Error> createUinputPenDevice();
#endif

}  // namespace quillo::detail
