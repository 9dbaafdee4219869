// How the touchscreen ends a cancelled finger. The kernel's own touchscreen
// driver reports a cancelled contact as a palm before it releases it, which
// libinput passes on as a touch cancel; a compositor that drops that cancel
// (sway before 1.9) leaves the application's touch down until the device
// goes away, and for it the cancel may be sent as a plain lift instead.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace quillo::uinput {

enum class TouchCancel {
    Palm,  // a palm in one frame, released in the next: a cancel to libinput
    Lift,  // released in one frame: a finished touch to every reader
};

// The value of QUILLO_UINPUT_TOUCH_CANCEL, "palm" or "lift"; or a message
// naming the setting and the entry.
std::variant<TouchCancel, std::string> parseTouchCancelSetting(std::string_view text);

// QUILLO_UINPUT_TOUCH_CANCEL when set, else a palm. A malformed setting ends
// the process with its message and status 2.
TouchCancel touchCancelFromEnvironment();

}  // namespace quillo::uinput
