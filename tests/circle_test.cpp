// The demonstration's arithmetic, including the wraps that must stay defined.
#include "circle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using namespace quillo::demo;

// Tables and single checks hold the circle helpers to exact integer results. Expected points are
// whole pixels, so a change in rounding shows as a failure. The limits below drive products, sums
// and casts past their ranges, where wrapping or saturating has one required answer.
constexpr auto i64min = std::numeric_limits<std::int64_t>::min();
constexpr auto i64max = std::numeric_limits<std::int64_t>::max();
constexpr auto i32min = std::numeric_limits<std::int32_t>::min();
constexpr auto i32max = std::numeric_limits<std::int32_t>::max();

TEST(CircleFrames, IsTheWrappingProduct) {
    const struct {
        std::int64_t fps, duration, frames;
    } cases[] = {
        {240, 1, 240},
        {60, 2, 120},
        {0, 5, 0},
        {5, 0, 0},
        {-240, -1, 240},
        {-240, 1, -240},
        {4294967296, 4294967296, 0},
        {i64max, 2, -2},
        {i64min, -1, i64min},
        {i64min, i64min, 0},
    };
    // Products are taken modulo 2^64: 2^32 x 2^32 is 2^64, which leaves 0, and i64max x 2 leaves
    // -2.
    for (const auto& c : cases) {
        EXPECT_EQ(circleFrames(c.fps, c.duration), c.frames) << c.fps << " x " << c.duration;
    }
}

TEST(FramePause, IsOneSecondDividedByFps) {
    const struct {
        std::int64_t fps, pause;
    } cases[] = {
        {240, 4'166'666},   {60, 16'666'666},
        {4, 250'000'000},   {1, 1'000'000'000},
        {16, 62'500'000},   {2'000'000'000, 0},
        {-240, -4'166'666}, {i64min, 0},
        {i64max, 0},        {0, 0},
    };
    // The quotient drops its fraction: 1,000,000,000 / 240 gives 4,166,666. Zero fps must yield 0,
    // not divide.
    for (const auto& c : cases) EXPECT_EQ(framePause(c.fps), c.pause) << c.fps;
}

TEST(CirclePoint, VisitsTheQuarterTurnsExactly) {
    const Point expected[] = {{1060, 540}, {960, 640}, {860, 540}, {960, 440}};
    for (int i = 0; i < 4; ++i) {
        const Point p = circlePoint(i, 4, 960, 540, 100);
        EXPECT_EQ(p.x, expected[i].x) << i;
        EXPECT_EQ(p.y, expected[i].y) << i;
    }
    const Point first = circlePoint(0, 240, 683, 384, 50);
    EXPECT_EQ(first.x, 733);
    EXPECT_EQ(first.y, 384);
    // Truncation toward zero: cos(2*pi/240)*100 = 99.96.
    EXPECT_EQ(circlePoint(1, 240, 0, 0, 100).x, 99);
    // The sine of 1.5 degrees times 100 is about 2.62, cut to 2.
    EXPECT_EQ(circlePoint(1, 240, 0, 0, 100).y, 2);
}

TEST(CirclePoint, WrapsAndSaturatesWithoutUndefinedBehaviour) {
    // Adding 100 to i32max passes the top by 100 and lands on i32min + 99.
    EXPECT_EQ(circlePoint(0, 4, i32max, 0, 100).x, i32min + 99);
    EXPECT_EQ(circlePoint(2, 4, i32min, 0, 100).x, i32max - 99);
    // cos = -1 turns the most negative radius into 2^31, which saturates.
    EXPECT_EQ(circlePoint(2, 4, 0, 0, i32min).x, i32max);
    EXPECT_EQ(circlePoint(0, 4, 0, 0, i32min).x, i32min);
    // At index 0 the angle is zero even for a negative count, so the full radius is added.
    EXPECT_EQ(circlePoint(0, -3, 0, 0, 10).x, 10);
}

TEST(Low32, KeepsTheLowBitsAsSigned) {
    EXPECT_EQ(low32(960), 960);
    EXPECT_EQ(low32(4294967296LL + 5), 5);
    // Bit 31 becomes the sign bit.
    EXPECT_EQ(low32(2147483648LL), i32min);
    EXPECT_EQ(low32(-1), -1);
    EXPECT_EQ(low32(i64min), 0);
}

}  // namespace
