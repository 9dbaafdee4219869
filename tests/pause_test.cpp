// The precise pause: how its wake-up margin follows observed lateness, its
// deadline arithmetic at the clock's limits, and that it never ends early.
#include "quillo/pause.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

#include "pause_detail.h"

namespace {

using quillo::pause::detail::Clock;
using quillo::pause::detail::WakeMargin;

// The margin and the clock both count in nanoseconds; this keeps the tables readable in
// microseconds.
constexpr std::int64_t microsecond = 1'000;

// Works on a copy of the margin and returns it, so a test can go on from a settled margin by
// passing it back in. Without one it starts from a fresh margin.
WakeMargin afterWakeUps(std::int64_t latenessNs, int count, WakeMargin margin = {}) {
    for (int i = 0; i < count; ++i) margin.observe(latenessNs);
    return margin;
}

// A margin below the lateness would wake after the deadline, and one far above it would spin for
// longer than needed. For 80 microseconds anything from 80 to 120 passes.
TEST(WakeMargin, SettlesJustAboveASteadyLateness) {
    for (const std::int64_t lateness : {30 * microsecond, 80 * microsecond, 400 * microsecond}) {
        SCOPED_TRACE(lateness);
        const std::int64_t margin = afterWakeUps(lateness, 2000).marginNs();
        EXPECT_GE(margin, lateness);
        EXPECT_LE(margin, lateness * 3 / 2);
    }
}

// All three values divide by four without a remainder, so equality holds: 40 microseconds must
// settle at exactly 50.
TEST(WakeMargin, HasAQuarterOfThePeakAsHeadroom) {
    for (const std::int64_t lateness : {40 * microsecond, 100 * microsecond, 1'000 * microsecond}) {
        SCOPED_TRACE(lateness);
        EXPECT_EQ(afterWakeUps(lateness, 2000).marginNs(), lateness + lateness / 4);
    }
}

// The margin rises in one step and falls slowly. From 30 microseconds a single 900 lifts it to at
// least 900, 40 punctual wake-ups still leave it above 300, and 1000 more bring it to 45 or less.
TEST(WakeMargin, OneLateWakeUpRaisesItAtOnceAndPunctualOnesLowerItAgain) {
    WakeMargin margin = afterWakeUps(30 * microsecond, 2000);
    margin.observe(900 * microsecond);
    EXPECT_GE(margin.marginNs(), 900 * microsecond);
    margin = afterWakeUps(30 * microsecond, 40, margin);
    EXPECT_GT(margin.marginNs(), 300 * microsecond) << "forgets a late wake-up too soon";
    margin = afterWakeUps(30 * microsecond, 1000, margin);
    EXPECT_LE(margin.marginNs(), 45 * microsecond);
}

// The largest lateness also tests the arithmetic: adding a quarter to it before clamping would
// overflow.
TEST(WakeMargin, StaysWithinItsBounds) {
    const struct {
        std::int64_t lateness;
        std::int64_t margin;
    } cases[] = {
        {0, WakeMargin::floorNs},
        {-5'000'000, WakeMargin::floorNs},  // woken early, by a signal or a coarse timer
        {50'000'000'000, WakeMargin::ceilingNs},
        {std::numeric_limits<std::int64_t>::max(), WakeMargin::ceilingNs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lateness);
        EXPECT_EQ(afterWakeUps(c.lateness, 2000).marginNs(), c.margin);
    }
    // A machine back from suspend does not leave a margin that takes ages to shrink.
    const WakeMargin resumed = afterWakeUps(std::numeric_limits<std::int64_t>::max(), 1);
    // Holds only if the peak is clamped when it is stored, since 400 punctual wake-ups could not
    // wear down an unclamped one.
    EXPECT_EQ(afterWakeUps(0, 400, resumed).marginNs(), WakeMargin::floorNs);
}

TEST(PauseDeadline, SaturatesAtTheEndOfTheClock) {
    using quillo::pause::detail::deadlineAfter;
    using quillo::pause::detail::nanosecondsBetween;
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    const Clock::time_point now{Clock::duration(1'000'000)};
    EXPECT_EQ(deadlineAfter(now, 5), Clock::time_point(Clock::duration(1'000'005)));
    // The plain sum would pass the end of the 64-bit count, so it stops at the last time point.
    EXPECT_EQ(deadlineAfter(now, max), Clock::time_point::max());
    // From a negative time the same length still fits, so the exact sum is wanted and not the
    // limit.
    EXPECT_EQ(deadlineAfter(Clock::time_point(Clock::duration(-10)), max),
              Clock::time_point(Clock::duration(max - 10)));
    EXPECT_EQ(nanosecondsBetween(now, deadlineAfter(now, 5)), 5);
    // The whole span is about twice what the result can hold, so it is cut to the maximum.
    EXPECT_EQ(nanosecondsBetween(Clock::time_point::min(), Clock::time_point::max()), max);
}

TEST(PauseStep, ABoundedThreadSpinsNoLongerThanTheBoundNorStaysAwakeLong) {
    using quillo::pause::maxAwakeNs;
    using quillo::pause::detail::sleepBefore;
    constexpr std::int64_t bound = 200 * microsecond;
    const struct {
        std::int64_t left, margin, spinBound, awake;
        std::int64_t sleep;
    } cases[] = {
        // Unbounded: sleep to the margin, then only the clock, however long
        // the thread has been awake.
        {4'000 * microsecond, 50 * microsecond, 0, 0, 3'950 * microsecond},
        {40 * microsecond, 50 * microsecond, 0, 5 * maxAwakeNs, 0},
        {4'000 * microsecond, 1'500 * microsecond, 0, 0, 2'500 * microsecond},
        // Bounded: a margin above the bound is cut to it.
        {4'000 * microsecond, 1'500 * microsecond, bound, 0, 3'800 * microsecond},
        {4'000 * microsecond, 50 * microsecond, bound, 0, 3'950 * microsecond},
        // Within the margin: the clock, unless awake too long already.
        {150 * microsecond, 180 * microsecond, bound, 100 * microsecond, 0},
        {150 * microsecond, 180 * microsecond, bound, maxAwakeNs - 150 * microsecond, 0},
        {150 * microsecond, 180 * microsecond, bound, maxAwakeNs, 75 * microsecond},
        // Too short to sleep for.
        {quillo::pause::unsleptWaitNs - 1, 180 * microsecond, bound, maxAwakeNs, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << " ns left, margin " << c.margin << ", bound "
                                        << c.spinBound << ", awake " << c.awake);
        const std::int64_t sleep = sleepBefore(c.left, c.margin, c.spinBound, c.awake);
        EXPECT_EQ(sleep, c.sleep);
        if (c.spinBound > 0) {
            EXPECT_LE(c.left - sleep, c.spinBound) << "spins past the bound";
        }
    }
}

TEST(PauseStep, ABoundedThreadLongAwakeSleepsBeforeAFrame) {
    using quillo::pause::breathNs;
    using quillo::pause::maxAwakeNs;
    using quillo::pause::detail::breathBefore;
    EXPECT_EQ(breathBefore(0, 50 * maxAwakeNs), 0);
    EXPECT_EQ(breathBefore(200 * microsecond, maxAwakeNs - 1), 0);
    EXPECT_EQ(breathBefore(200 * microsecond, maxAwakeNs), breathNs);
}

TEST(Pause, NeverEndsBeforeItsDeadline) {
    for (const std::int64_t length : {std::int64_t{1}, 50 * microsecond, 3'000 * microsecond}) {
        SCOPED_TRACE(length);
        for (const std::int64_t bound : {std::int64_t{0}, 200 * microsecond}) {
            quillo::pause::boundSpins(bound);
            for (int i = 0; i < 10; ++i) {
                const Clock::time_point deadline = Clock::now() + Clock::duration(length);
                quillo::pause::pauseUntil(deadline);
                EXPECT_GE(Clock::now(), deadline);
                const Clock::time_point start = Clock::now();
                quillo::pause::pauseFor(length);
                EXPECT_GE(Clock::now() - start, Clock::duration(length));
                const Clock::time_point spunTo = Clock::now() + Clock::duration(length);
                quillo::pause::spinUntil(spunTo);
                EXPECT_GE(Clock::now(), spunTo);
            }
        }
        quillo::pause::boundSpins(0);
    }
}

// There is nothing to assert: returning at all is the pass.
TEST(Pause, PastDeadlinesAndNonPositiveLengthsDoNotWait) {
    // Each would hang or overflow if taken for a wait.
    quillo::pause::pauseUntil(Clock::time_point::min());
    quillo::pause::spinUntil(Clock::time_point::min());
    quillo::pause::pauseUntil(Clock::now() - std::chrono::hours(1));
    quillo::pause::pauseFor(0);
    quillo::pause::pauseFor(-1);
    // This value has no positive counterpart, so negating it would overflow.
    quillo::pause::pauseFor(std::numeric_limits<std::int64_t>::min());
}

}  // namespace
