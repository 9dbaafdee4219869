// The screen-bound pointer on a desktop of two screens side by side:
// 1920x1080 at (0, 0) and 1920x1080 at (1920, 0), set by the test runner.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "quillo/quillo.h"
#include "quillo_front.h"
#include "support/desktop_fixture.h"

namespace {

using quillo::sim::Call;

// Drives screen-bound pointers and checks the frames that reach the simulated desktop. A test
// creates a pointer by screen index, calls Update or UpdateWithTilt, and reads back the recorded
// calls through calls() or frames(). Creation injects a frame of its own, so tests that count from
// the first update clear the record in between. Expected positions rest on the runner's layout,
// where screen 1 starts at x 1920.
class PointerTest : public testsupport::DesktopTest {};

TEST_F(PointerTest, TheRunnerSetUpTwoScreens) {
    const auto set = quillo::GetScreenSet();
    ASSERT_EQ(set.count, 2);
    EXPECT_EQ(set.GetScreen(1).first.Uid, "780000");
}

TEST_F(PointerTest, MapsScreenPointsOntoTheDesktop) {
    const struct {
        std::int64_t screen;
        std::int32_t x, y;
        std::int32_t sentX, sentY;
    } cases[] = {
        {1, 100, 50, 2020, 50},      {0, 100, 50, 100, 50},
        {0, -10, 5, 0, 5},     // clamped by the device
        {1, -10, 5, 1910, 5},  // lands on screen 0: points are not clipped
        {0, 5000, 3000, 5000, 3000},
    };
    for (const auto& c : cases) {
        // A fresh pointer for each case keeps one case's position out of the next.
        auto [pointer, error] = quillo::CreatePointerForScreen(c.screen);
        ASSERT_FALSE(error);
        // Without this, frames().at(0) would be the frame injected at creation, not the one from
        // Update.
        quillo::sim::clearCalls();
        EXPECT_FALSE(pointer->Update(c.x, c.y, 0));
        const auto f = frames().at(0);
        EXPECT_EQ(f.ptPixelLocation[0], c.sentX) << c.screen << ": " << c.x << "," << c.y;
        EXPECT_EQ(f.ptPixelLocation[1], c.sentY) << c.screen << ": " << c.x << "," << c.y;
        pointer->Destroy();
    }
}

TEST(MapToDesktop, KeepsTheLowThirtyTwoBits) {
    // An x offset of 4294967295 has all low 32 bits set, so x 0 maps to -1 and x 1 wraps to 0. For
    // y, 2147483647 + 1 becomes the smallest int32.
    const quillo::_Screen far{0, 1, 1, 1.0, 1.0, 4294967295LL, 2147483647LL};
    const struct {
        std::int32_t x, y;
        std::int32_t mappedX, mappedY;
    } cases[] = {
        {0, 0, -1, 2147483647},
        {1, 1, 0, std::numeric_limits<std::int32_t>::min()},
        {std::numeric_limits<std::int32_t>::max(), 0, 2147483646, 2147483647},
    };
    for (const auto& c : cases) {
        const auto p = quillo::detail::mapToDesktop(far, c.x, c.y);
        EXPECT_EQ(p.x, c.mappedX) << c.x;
        EXPECT_EQ(p.y, c.mappedY) << c.y;
    }
}

TEST_F(PointerTest, RefusesIndicesOutsideTheScreenSet) {
    for (const std::int64_t bad :
         {std::int64_t{-1}, std::int64_t{2}, std::numeric_limits<std::int64_t>::max()}) {
        auto [pointer, error] = quillo::CreatePointerForScreen(bad);
        EXPECT_EQ(pointer, nullptr);
        EXPECT_EQ(error.Text(), "wrong screenID") << bad;
    }
    // An index must be refused before a device is created, so nothing is recorded.
    EXPECT_TRUE(calls().empty());
}

TEST_F(PointerTest, CarriesThePenStateFromUpdateToUpdate) {
    auto [pointer, error] = quillo::CreatePointerForScreen(0);
    ASSERT_FALSE(error);
    EXPECT_FALSE(pointer->Update(10, 10, 500));
    EXPECT_FALSE(pointer->Update(11, 10, 500));
    // Pressure 0 after contact is a lift, which takes two frames: a move to the new point still in
    // contact, then the UP there.
    EXPECT_FALSE(pointer->Update(12, 10, 0));
    pointer->Destroy();
    const auto recorded = calls();
    // Create, the creation frame, one frame for each of the first two updates, two for the lift,
    // and Destroy.
    ASSERT_EQ(recorded.size(), 7u);
    EXPECT_EQ(recorded[0].kind, Call::Kind::Create);
    EXPECT_EQ(recorded[1].frame->pointerFlags, 0x1u);
    EXPECT_EQ(recorded[2].frame->pointerFlags, 0x12016u);
    EXPECT_EQ(recorded[3].frame->pointerFlags, 0x22016u);
    EXPECT_EQ(recorded[4].frame->pointerFlags, 0x22016u);  // to where the lift lands
    EXPECT_EQ(recorded[5].frame->pointerFlags, 0x42002u);
    EXPECT_EQ(recorded[6].kind, Call::Kind::Destroy);
    EXPECT_EQ(recorded[6].device, recorded[0].result);
}

TEST_F(PointerTest, UpdateIsUpdateWithTiltWithoutTilt) {
    auto [a, errorA] = quillo::CreatePointerForScreen(1);
    auto [b, errorB] = quillo::CreatePointerForScreen(1);
    ASSERT_FALSE(errorA);
    ASSERT_FALSE(errorB);
    quillo::sim::clearCalls();
    EXPECT_FALSE(a->Update(30, 40, 700));
    EXPECT_FALSE(b->UpdateWithTilt(30, 40, 700, 0, 0));
    // The same point again with a tilt: only the tilt may differ, and x is still 1920 + 30 = 1950.
    EXPECT_FALSE(b->UpdateWithTilt(30, 40, 700, 12, -7));
    const auto recorded = calls();
    ASSERT_EQ(recorded.size(), 3u);
    const auto& fa = *recorded[0].frame;
    const auto& fb = *recorded[1].frame;
    EXPECT_EQ(fa.pointerFlags, fb.pointerFlags);
    EXPECT_EQ(fa.ptPixelLocation[0], fb.ptPixelLocation[0]);
    EXPECT_EQ(fa.ptPixelLocation[1], fb.ptPixelLocation[1]);
    EXPECT_EQ(fa.pressure, fb.pressure);
    EXPECT_EQ(fa.tiltX, 0);
    EXPECT_EQ(fa.tiltY, 0);
    EXPECT_EQ(recorded[2].frame->tiltX, 12);
    EXPECT_EQ(recorded[2].frame->tiltY, -7);
    EXPECT_EQ(recorded[2].frame->ptPixelLocation[0], 1950);
    a->Destroy();
    b->Destroy();
}

TEST_F(PointerTest, UpdateReturnsTheInjectionError) {
    auto [pointer, error] = quillo::CreatePointerForScreen(0);
    ASSERT_FALSE(error);
    // Set only after creation, because creating a pointer injects too and would fail first.
    quillo::sim::setInjectError(5);
    EXPECT_EQ(pointer->Update(1, 1, 0).Text(), "injectSyntheticPointerInput: failed(5)");
    pointer->Destroy();
}

}  // namespace
