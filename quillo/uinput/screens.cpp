// The uinput tablet's screens: a size setting, or the X server's RandR
// monitors.
#include "uinput/screens.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "cmdline/quote.h"

namespace quillo::uinput {
namespace {

// Works out which screens the tablet covers and the rectangle its axes span.
// tabletDesktopFromEnvironment tries the size setting first, then the X server, then a default
// size. parseScreenSetting checks both numbers with readSize and, like the fallback in
// randrDesktop, builds its result through singleScreen.
bool readSize(std::string_view text, std::int32_t& value) {
    if (text.empty() || text.front() == '+') return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc{} && ptr == end && value >= 1 && value <= 65535;
}

_Screen screenOver(std::int64_t id, std::int64_t x, std::int64_t y, std::int64_t width,
                   std::int64_t height) {
    return _Screen{.id = id, .width = width, .height = height, .offsetX = x, .offsetY = y};
}

}  // namespace

std::variant<TabletDesktop, std::string> parseScreenSetting(std::string_view text) {
    const auto cross = text.find('x');
    TabletArea area;
    // The npos test must come first, since npos + 1 would wrap to 0. For "1920x1080" the cross is
    // at 4, giving "1920" and "1080"; "1920x1080x2" fails because its second part does not parse
    // to the end.
    if (cross == std::string_view::npos || !readSize(text.substr(0, cross), area.Width) ||
        !readSize(text.substr(cross + 1), area.Height)) {
        return "QUILLO_UINPUT_SCREEN: bad value " + cmdline::quote(text) +
               " (expected WIDTHxHEIGHT with sizes of 1 to 65535)";
    }
    return singleScreen(area);
}

TabletDesktop singleScreen(const TabletArea& area) {
    TabletDesktop desktop{.screens = {}, .area = area};
    desktop.screens.screens.push_back(screenOver(0, area.X, area.Y, area.Width, area.Height));
    // The count is stored apart from the list, so the two must be set together.
    desktop.screens.count = 1;
    return desktop;
}

TabletDesktop randrDesktop(const char* displayName) {
    Display* display = XOpenDisplay(displayName);
    if (display == nullptr) return TabletDesktop{.screens = {}, .area = {}};
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const TabletArea rootArea{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
    TabletDesktop desktop{.screens = {}, .area = rootArea};

    int eventBase = 0;
    int errorBase = 0;
    // Stays 0 when the server lacks RandR, so the loop below never touches the null monitor list.
    int count = 0;
    XRRMonitorInfo* monitors = nullptr;
    if (XRRQueryExtension(display, &eventBase, &errorBase)) {
        // True asks for active monitors only.
        monitors = XRRGetMonitors(display, root, True, &count);
    }
    for (int index = 0; index < count; ++index) {
        const XRRMonitorInfo& monitor = monitors[index];
        desktop.screens.screens.push_back(
            screenOver(index, monitor.x, monitor.y, monitor.width, monitor.height));
    }
    // The sizes and positions have been copied by now, so both the list and the connection can go.
    if (monitors != nullptr) XRRFreeMonitors(monitors);
    XCloseDisplay(display);
    // A server without monitors to tell shows the root window as one.
    if (desktop.screens.screens.empty()) return singleScreen(rootArea);
    desktop.screens.count = static_cast<std::int64_t>(desktop.screens.screens.size());
    return desktop;
}

TabletDesktop tabletDesktopFromEnvironment() {
    if (const char* size = std::getenv("QUILLO_UINPUT_SCREEN")) {
        auto parsed = parseScreenSetting(size);
        if (auto* message = std::get_if<std::string>(&parsed)) {
            std::fprintf(stderr, "quillo: %s\n", message->c_str());
            std::exit(2);
        }
        return std::get<TabletDesktop>(std::move(parsed));
    }
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as unset. An unreachable server does not lead to the default below:
    // its empty screen set is returned as it is.
    if (display != nullptr && *display != '\0') return randrDesktop(display);
    return singleScreen(TabletArea{});
}

}  // namespace quillo::uinput
