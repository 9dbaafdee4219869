// The screens a uinput tablet maps onto. A Wayland compositor maps an
// absolute tablet onto its output layout and an X server onto its root
// window, so in a Wayland session they are the compositor's outputs, under X
// its RandR monitors, and without either a single screen of a set size.
#pragma once

#include <cstdint>
#include <span>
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

// An output's place and size in the compositor's logical pixels.
struct OutputBox {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// An output's box from wl_output alone: its position, and its current mode
// turned by its transform (wl_output's numbering: the odd ones turn by a
// quarter) and divided by its whole scale.
OutputBox outputBoxFromMode(std::int32_t x, std::int32_t y, std::int32_t modeWidth,
                            std::int32_t modeHeight, std::int32_t transform, std::int32_t scale);

// One screen for each output, in their order, and the box around them as the
// tablet's area; an empty set for no outputs.
TabletDesktop desktopAround(std::span<const OutputBox> outputs);

// The outputs of the Wayland compositor at `display` (a WAYLAND_DISPLAY
// value), by xdg-output's logical position and size where the compositor
// offers it, else by wl_output's; an empty set when the compositor cannot be
// reached.
TabletDesktop waylandDesktop(const char* display);

// The desktop from the environment: QUILLO_UINPUT_SCREEN when set, else the
// compositor's outputs when WAYLAND_DISPLAY is set, else the X server's
// monitors when DISPLAY is set, else one 1920 x 1080 screen. A malformed
// setting ends the process with its message and status 2.
TabletDesktop tabletDesktopFromEnvironment();

}  // namespace quillo::uinput
