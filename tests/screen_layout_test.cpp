// Display capture, normalisation, lookup and the screen identifier.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "quillo/quillo.h"
#include "quillo_front.h"
#include "simulated/simulated_desktop.h"
#include "windows/windows_api.h"

namespace {

using quillo::_Screen;
using quillo::_VScreensData;
using quillo::sim::Display;

// Captures display layouts from the simulated desktop and checks the resulting screens, their
// identifiers and their lookup by index. Each capture case pairs the displays to install with the
// screens expected; the test installs them, captures and compares field by field. The installed
// displays are shared by the whole process, so the capture fixture restores one 1920x1080 display
// after each case. The lookup tests build their sets by hand, while the last test reads the set
// captured before main.
struct CaptureCase {
    const char* name;
    std::vector<Display> displays;
    std::vector<_Screen> expected;
};

// Takes a copy, so a display can be wrapped in place inside a layout list.
Display detached(Display d) {
    d.attached = false;
    return d;
}

// The display stays attached, so the capture still lists it, but with no size or position.
Display unreadable(Display d) {
    d.modeReadable = false;
    return d;
}

// Arguments follow the order of a Display's values, after the id; both scales are 1.0, as the
// capture reports them.
_Screen screen(std::int64_t id, std::int64_t w, std::int64_t h, std::int64_t x, std::int64_t y) {
    return _Screen{id, w, h, 1.0, 1.0, x, y};
}

class CaptureTest : public ::testing::TestWithParam<CaptureCase> {
protected:
    void TearDown() override { quillo::sim::setDisplays({{1920, 1080, 0, 0}}); }
};

TEST_P(CaptureTest, NormalisesTheLayout) {
    const CaptureCase& c = GetParam();
    quillo::sim::setDisplays(c.displays);
    const _VScreensData set = quillo::detail::nativeGetScreens();
    // Both sizes must match before the loop indexes the two lists side by side.
    ASSERT_EQ(set.count, static_cast<std::int64_t>(c.expected.size()));
    ASSERT_EQ(set.screens.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        const _Screen& got = set.screens[i];
        const _Screen& want = c.expected[i];
        SCOPED_TRACE("screen " + std::to_string(i));
        EXPECT_EQ(got.id, want.id);
        EXPECT_EQ(got.width, want.width);
        EXPECT_EQ(got.height, want.height);
        EXPECT_EQ(got.scaleX, 1.0);
        EXPECT_EQ(got.scaleY, 1.0);
        EXPECT_EQ(got.offsetX, want.offsetX);
        EXPECT_EQ(got.offsetY, want.offsetY);
    }
}

constexpr std::uint32_t maxSize = std::numeric_limits<std::uint32_t>::max();
constexpr std::int32_t minPos = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t maxPos = std::numeric_limits<std::int32_t>::max();

// A negative minimum on an axis is shifted to 0 for all screens: with the leftmost at -1920, x 0
// becomes 1920. Axes shift separately, and a positive minimum stays. Detached and unreadable
// displays have no part in the shift. In the extreme case 2147483647 + 2147483648 gives
// 4294967295, which needs the 64-bit offsets.
INSTANTIATE_TEST_SUITE_P(
    Layouts, CaptureTest,
    ::testing::Values(
        CaptureCase{"single", {{1920, 1080, 0, 0}}, {screen(0, 1920, 1080, 0, 0)}},
        CaptureCase{"leftOfOrigin",
                    {{1920, 1080, -1920, 0}, {1920, 1080, 0, 0}},
                    {screen(0, 1920, 1080, 0, 0), screen(1, 1920, 1080, 1920, 0)}},
        CaptureCase{"aboveOrigin",
                    {{1920, 1080, 0, 0}, {1280, 1024, 300, -1024}},
                    {screen(0, 1920, 1080, 0, 1024), screen(1, 1280, 1024, 300, 0)}},
        CaptureCase{"positiveOnlyKeepsOffsets",
                    {{1920, 1080, 100, 0}, {1920, 1080, 2020, 50}},
                    {screen(0, 1920, 1080, 100, 0), screen(1, 1920, 1080, 2020, 50)}},
        CaptureCase{"detachedIsSkippedAndKeepsIndices",
                    {{1920, 1080, 0, 0}, detached({800, 600, -5000, -5000}), {1280, 720, 1920, 0}},
                    {screen(0, 1920, 1080, 0, 0), screen(2, 1280, 720, 1920, 0)}},
        CaptureCase{"unreadableModeIsAnEmptyScreenAtOrigin",
                    {{1920, 1080, 100, 100}, unreadable({1024, 768, -1024, 0})},
                    {screen(0, 1920, 1080, 100, 100), screen(1, 0, 0, 0, 0)}},
        CaptureCase{
            "extremeValuesWidenWithoutOverflow",
            {{maxSize, maxSize, minPos, minPos}, {1, 1, maxPos, maxPos}},
            {screen(0, maxSize, maxSize, 0, 0), screen(1, 1, 1, 4294967295LL, 4294967295LL)}},
        CaptureCase{"noDisplay", {}, {}},
        CaptureCase{"onlyDetached", {detached({1920, 1080, 0, 0})}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Three digits is a minimum width, not a limit: 15 gives 00f, while 4660 gives 1234. Different
// offsets can therefore share an identifier, as the two rows giving 1234567 show.
TEST(ScreenUid, HexOffsetsPaddedToThreeDigits) {
    const struct {
        std::int64_t x, y;
        const char* uid;
    } cases[] = {
        {0, 0, "000000"},        {1920, 0, "780000"},
        {2560, 1440, "a005a0"},  {4096, 1080, "1000438"},
        {4660, 1383, "1234567"}, {291, 17767, "1234567"},
        {15, 255, "00f0ff"},     {0x123456789, 1, "123456789001"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quillo::detail::getScreenUid(c.x, c.y), c.uid) << c.x << "," << c.y;
    }
}

TEST(GetScreen, AnswersInsideTheSetAndRefusesOutside) {
    _VScreensData set;
    // The second screen has id 3 but is found at index 1: lookup goes by position, not by id.
    set.screens = {screen(0, 1920, 1080, 0, 0), screen(3, 2560, 1440, 1920, 0)};
    set.count = 2;

    const auto [last, lastError] = set.GetScreen(1);
    EXPECT_FALSE(lastError);
    EXPECT_EQ(last.Uid, "780000");
    EXPECT_EQ(last.Width, 2560);
    EXPECT_EQ(last.Height, 1440);

    for (const std::int64_t bad :
         {std::int64_t{-1}, std::int64_t{2}, std::numeric_limits<std::int64_t>::min(),
          std::numeric_limits<std::int64_t>::max()}) {
        const auto [data, error] = set.GetScreen(bad);
        ASSERT_TRUE(error) << bad;
        EXPECT_EQ(error.Text(), "Wrong screenId");
        EXPECT_EQ(data.Uid, "");
        EXPECT_EQ(data.Width, 0);
        EXPECT_EQ(data.Height, 0);
    }
    // A default set has no screens, so even index 0 is refused.
    EXPECT_EQ(_VScreensData{}.GetScreen(0).second.Text(), "Wrong screenId");
}

TEST(GetScreen, ACountRaisedPastTheHeldScreensIsNotBelieved) {
    _VScreensData set;
    set.screens = {screen(0, 1920, 1080, 0, 0)};
    // The count is a public field that callers can change, so the lookup must also check the size
    // of the screen list.
    set.count = 3;
    EXPECT_FALSE(set.GetScreen(0).second);
    for (const std::int64_t beyond : {1, 2}) {
        const auto [data, error] = set.GetScreen(beyond);
        EXPECT_EQ(error.Text(), "Wrong screenId") << beyond;
        EXPECT_EQ(data.Width, 0) << beyond;
    }
}

TEST(GetScreen, ACountLoweredBelowTheHeldScreensIsBelieved) {
    _VScreensData set;
    set.screens = {screen(0, 1920, 1080, 0, 0), screen(1, 1280, 1024, 1920, 0)};
    // The lower of the count and the list size decides, so index 1 is refused although a screen is
    // held there.
    set.count = 1;
    EXPECT_FALSE(set.GetScreen(0).second);
    const auto [data, error] = set.GetScreen(1);
    EXPECT_EQ(error.Text(), "Wrong screenId");
    EXPECT_EQ(data.Width, 0);
}

TEST(GetScreenSet, HandsOutCopiesOfTheStartUpCapture) {
    // Captured from the default simulated desktop before main ran; a later
    // change of the desktop is not seen.
    quillo::sim::setDisplays({});
    // The desktop has no displays at this moment, so a fresh capture would give a count of 0
    // instead of 1.
    _VScreensData copy = quillo::GetScreenSet();
    quillo::sim::setDisplays({{1920, 1080, 0, 0}});
    ASSERT_EQ(copy.count, 1);
    const auto [data, error] = copy.GetScreen(0);
    EXPECT_FALSE(error);
    EXPECT_EQ(data.Uid, "000000");
    EXPECT_EQ(data.Width, 1920);
    EXPECT_EQ(data.Height, 1080);

    // Changes to the copy must not reach the stored set, which is asked for again below.
    copy.screens[0].width = 1;
    copy.screens.clear();
    copy.count = 0;
    EXPECT_EQ(quillo::GetScreenSet().count, 1);
    EXPECT_EQ(quillo::GetScreenSet().screens.at(0).width, 1920);
}

}  // namespace
