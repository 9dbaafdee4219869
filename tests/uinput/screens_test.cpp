// The uinput tablet's screens without an X server or a compositor: the size
// setting, and the desktop around a layout of outputs.
#include "uinput/screens.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace quillo::uinput {
namespace {

// A successful parse holds a TabletDesktop and a failed one holds the message as a string, so the
// tests check the alternative before std::get, which throws on the wrong one.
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
    // With a single screen at the origin the tablet's area equals that screen, so both must carry
    // the size from the setting.
    EXPECT_EQ(desktop.area.Width, 2560);
    EXPECT_EQ(desktop.area.Height, 1440);
}

TEST(UinputScreenSetting, MalformedSizesAreNamed) {
    // Each text breaks one rule: a missing side or separator, a size of 0, 65536 as the first
    // value past the limit, a sign, a third number, or a space. None may be read as far as it
    // makes sense, so "1920x1080x2" is not taken for 1920x1080.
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
    // Failure to connect shows as a count of 0, not as an error. The test relies on no X server
    // serving display 4711.
    EXPECT_EQ(randrDesktop(":4711").screens.count, 0);
}

TEST(UinputOutputLayout, ACompositorThatCannotBeReachedHasNoScreens) {
    EXPECT_EQ(waylandDesktop("quillo-no-such-compositor").screens.count, 0);
    // An empty list of outputs must give the same answer as a compositor out of reach, although
    // there is no box to draw around nothing.
    EXPECT_EQ(desktopAround({}).screens.count, 0);
}

// Without xdg-output, an output's logical size is its mode, turned by a
// quarter-turn transform, divided by its scale.
TEST(UinputOutputLayout, WlOutputsModeTurnedAndScaled) {
    struct Case {
        std::int32_t transform;
        std::int32_t scale;
        std::int32_t width;
        std::int32_t height;
    };
    // wl_output's transforms: 0 normal, 1 90, 2 180, 3 270, 4 to 7 flipped.
    const Case cases[] = {{0, 1, 2560, 1440}, {1, 1, 1440, 2560}, {2, 1, 2560, 1440},
                          {3, 2, 720, 1280},  {4, 2, 1280, 720},  {5, 1, 1440, 2560},
                          {7, 1, 1440, 2560}, {0, 0, 2560, 1440}};
    // The odd transforms swap the sides before the scale divides them: transform 3 with scale 2
    // turns 2560x1440 into 1440x2560, then into 720x1280. A flip alone, transform 4, swaps
    // nothing. The last case has scale 0, which must count as 1 and not be divided by. The
    // position passes through untouched, negative values included.
    for (const Case& c : cases) {
        const OutputBox box = outputBoxFromMode(1920, -100, 2560, 1440, c.transform, c.scale);
        EXPECT_EQ(box.x, 1920);
        EXPECT_EQ(box.y, -100);
        EXPECT_EQ(box.width, c.width) << c.transform << " " << c.scale;
        EXPECT_EQ(box.height, c.height) << c.transform << " " << c.scale;
    }
}

// Screens keep the outputs' order and places; the tablet spans the box
// around them, which may start left of or above the origin.
TEST(UinputOutputLayout, TheTabletSpansTheBoxAroundTheOutputs) {
    struct Case {
        std::vector<OutputBox> outputs;
        TabletArea area;
    };
    // In the fourth case the outputs reach from x = -1280 to 1920 and from y = 0 to 1080 + 1024,
    // so the area starts at (-1280, 0) and measures 3200 by 2104. The corners that no output
    // covers still belong to it.
    const Case cases[] = {
        {{{0, 0, 1280, 800}}, {0, 0, 1280, 800}},
        {{{0, 0, 1280, 800}, {1280, 0, 1280, 800}}, {0, 0, 2560, 800}},
        {{{1920, 0, 1280, 720}, {0, 0, 1920, 1080}}, {0, 0, 3200, 1080}},
        {{{0, 0, 1920, 1080}, {-1280, 1080, 1280, 1024}}, {-1280, 0, 3200, 2104}},
        {{{0, 0, 1536, 864}, {1536, -200, 2560, 1440}}, {0, -200, 4096, 1440}},
    };
    for (const Case& c : cases) {
        const TabletDesktop desktop = desktopAround(c.outputs);
        ASSERT_EQ(desktop.screens.count, static_cast<std::int64_t>(c.outputs.size()));
        for (std::size_t i = 0; i < c.outputs.size(); ++i) {
            const _Screen& screen = desktop.screens.screens.at(i);
            // An id is the output's index in the list, even where a later output lies further
            // left, as in the third case.
            EXPECT_EQ(screen.id, static_cast<std::int64_t>(i));
            // Offsets stay in the outputs' own coordinates; they are not shifted to start at the
            // area's corner.
            EXPECT_EQ(screen.offsetX, c.outputs[i].x);
            EXPECT_EQ(screen.offsetY, c.outputs[i].y);
            EXPECT_EQ(screen.width, c.outputs[i].width);
            EXPECT_EQ(screen.height, c.outputs[i].height);
        }
        EXPECT_EQ(desktop.area.X, c.area.X);
        EXPECT_EQ(desktop.area.Y, c.area.Y);
        EXPECT_EQ(desktop.area.Width, c.area.Width);
        EXPECT_EQ(desktop.area.Height, c.area.Height);
    }
}

}  // namespace
}  // namespace quillo::uinput
