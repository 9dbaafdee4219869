// The setting of how the touchscreen ends a cancelled finger.
#include "uinput/touch_cancel.h"

#include <cstdio>
#include <cstdlib>

#include "cmdline/quote.h"

namespace quillo::uinput {

// Accepts only the exact words, so "Palm" with a capital is refused like any unknown value; the
// environment reader below prints that message and exits.
std::variant<TouchCancel, std::string> parseTouchCancelSetting(std::string_view text) {
    if (text == "palm") return TouchCancel::Palm;
    if (text == "lift") return TouchCancel::Lift;
    return "QUILLO_UINPUT_TOUCH_CANCEL: bad value " + cmdline::quote(text) +
           " (expected palm or lift)";
}

TouchCancel touchCancelFromEnvironment() {
    const char* text = std::getenv("QUILLO_UINPUT_TOUCH_CANCEL");
    // Only an unset variable gets the default; one set to an empty string goes on to the parser
    // and ends the process.
    if (text == nullptr) return TouchCancel::Palm;
    auto parsed = parseTouchCancelSetting(text);
    if (auto* message = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "quillo: %s\n", message->c_str());
        std::exit(2);
    }
    return std::get<TouchCancel>(parsed);
}

}  // namespace quillo::uinput
