// The uinput tablet's screens without an X server: the size setting.
#include "uinput/screens.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace quillo::uinput {
namespace {

// Passes good and bad text to parseScreenSetting and checks which alternative of the returned
// variant is held, a TabletDesktop or a std::string with the whole error message, and separately
// expects randrDesktop to report zero screens for a display it cannot reach.
TEST(UinputScreenSetting, ASizeIsOneScreenAtTheOrigin) {
    const auto parsed = parseScreenSetting("2560x1440");
    ASSERT_TRUE(std::holds_alternative<TabletDesktop>(parsed));
    const TabletDesktop& desktop = std::get<TabletDesktop>(parsed);
    ASSERT_EQ(desktop.screens.count, 1);
    const _Screen& screen = desktop.screens.screens.at(0);
    EXPECT_EQ(screen.width, 2560);
    EXPECT_EQ(screen.height, 1440);
    EXPECT_EQ(screen.offsetX, 0);
    EXPECT_EQ(screen.offsetY, 0);
    EXPECT_EQ(desktop.area.Width, 2560);
    EXPECT_EQ(desktop.area.Height, 1440);
}

TEST(UinputScreenSetting, MalformedSizesAreNamed) {
    // The whole text has to match, not just its start: "1920x1080x2" fails although it begins with
    // a good size. 65536 is one past the largest side and "0x1080" one below the smallest.
    for (const char* text : {"", "1920", "1920x", "x1080", "0x1080", "1920x65536", "+1920x1080",
                             "1920x1080x2", "-5x10", "1920 x1080"}) {
        const auto parsed = parseScreenSetting(text);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << text;
        EXPECT_EQ(std::get<std::string>(parsed),
                  "QUILLO_UINPUT_SCREEN: bad value \"" + std::string(text) +
                      "\" (expected WIDTHxHEIGHT with sizes of 1 to 65535)");
    }
}

TEST(UinputScreenSetting, AnXServerThatCannotBeReachedHasNoScreens) {
    EXPECT_EQ(randrDesktop(":4711").screens.count, 0);
}

}  // namespace
}  // namespace quillo::uinput
