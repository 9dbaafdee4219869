// The screens a uinput tablet maps onto. An absolute tablet lands in the X
// root window, so with an X server they are its RandR monitors; without one,
// a single screen of a set size.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "quillo/quillo.h"
#include "uinput/tablet.h"

namespace quillo::uinput {

// The screen set and the part of the flat desktop the tablet spans.
struct TabletDesktop {
    _VScreensData screens;
    TabletArea area;
};

// The size in QUILLO_UINPUT_SCREEN, "WIDTHxHEIGHT", as one screen at (0, 0);
// or a message naming the setting and the entry.
std::variant<TabletDesktop, std::string> parseScreenSetting(std::string_view text);

// One screen covering `area`.
TabletDesktop singleScreen(const TabletArea& area);

// The monitors of the X server at `display` in root-window coordinates and
// the root window as the tablet's area; an empty set when the server cannot
// be reached.
TabletDesktop randrDesktop(const char* display);

// The desktop from the environment: QUILLO_UINPUT_SCREEN when set, else the
// X server's monitors when DISPLAY is set, else one 1920 x 1080 screen. A
// malformed setting ends the process with its message and status 2.
TabletDesktop tabletDesktopFromEnvironment();

}  // namespace quillo::uinput
