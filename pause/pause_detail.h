// The parts of the precise pause below its interface: the adaptive wake-up
// margin, overflow-free deadline arithmetic, and the coarse sleep each
// platform provides.
//
// A pause sleeps until `margin` before its deadline and waits out the rest
// on the clock. The margin follows how late this thread's sleeps actually
// wake: a maximum that decays with every wake-up, so one late wake-up raises
// it at once and a run of punctual ones lowers it again.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "quillo/pause.h"

namespace quillo::pause::detail {

using Clock = std::chrono::steady_clock;
static_assert(std::is_same_v<Clock::duration, std::chrono::nanoseconds>,
              "the pause counts the monotonic clock in nanoseconds");

class WakeMargin {
public:
    // The margin never drops below what a quiet machine needs nor grows
    // beyond a bounded wait.
    static constexpr std::int64_t floorNs = 20'000;
    static constexpr std::int64_t ceilingNs = 2'000'000;
    // Assumed before the first wake-up is seen.
    static constexpr std::int64_t initialPeakNs = 200'000;
    // Each wake-up takes this fraction (1/n) off the remembered peak.
    static constexpr std::int64_t decayDivisor = 64;

    // Folds in how late one sleep woke; an early wake-up (negative) tells
    // nothing about lateness.
    constexpr void observe(std::int64_t latenessNs) {
        const std::int64_t decayed = peakNs_ - peakNs_ / decayDivisor;
        peakNs_ = std::max(decayed, std::min(latenessNs, ceilingNs));
    }

    // How long before a deadline the sleep must end: the peak with a
    // quarter's headroom, within the bounds.
    constexpr std::int64_t marginNs() const {
        return std::clamp(peakNs_ + peakNs_ / 4, floorNs, ceilingNs);
    }

private:
    std::int64_t peakNs_ = initialPeakNs;
};

// `now` plus `nanoseconds` (> 0), or the clock's last point when that lies
// beyond it.
constexpr Clock::time_point deadlineAfter(Clock::time_point now, std::int64_t nanoseconds) {
    const std::int64_t since = now.time_since_epoch().count();
    if (since > 0 && nanoseconds > std::numeric_limits<std::int64_t>::max() - since) {
        return Clock::time_point::max();
    }
    return now + Clock::duration(nanoseconds);
}

// Nanoseconds from `from` to the later `to`, saturating.
constexpr std::int64_t nanosecondsBetween(Clock::time_point from, Clock::time_point to) {
    const std::uint64_t difference = static_cast<std::uint64_t>(to.time_since_epoch().count()) -
                                     static_cast<std::uint64_t>(from.time_since_epoch().count());
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(std::min(difference, largest));
}

// How long a wait sleeps before it looks at the clock again; 0: it waits
// the rest on the clock. `leftNs` (> 0) remains to the deadline, `marginNs`
// is the thread's wake-up margin, `spinBoundNs` the most it may wait on the
// clock after a sleep (0 or less: no bound), `awakeNs` how long the thread
// has gone without sleeping.
constexpr std::int64_t sleepBefore(std::int64_t leftNs, std::int64_t marginNs,
                                   std::int64_t spinBoundNs, std::int64_t awakeNs) {
    if (spinBoundNs <= 0) return leftNs > marginNs ? leftNs - marginNs : 0;
    const std::int64_t spinNs = std::min(marginNs, spinBoundNs);
    if (leftNs > spinNs) return leftNs - spinNs;
    // Within the margin a sleep would likely end past the deadline, so the
    // rest is waited on the clock, unless the thread has been awake too
    // long already (frames back to back): then it sleeps half of it first.
    if (awakeNs + leftNs <= maxAwakeNs || leftNs < unsleptWaitNs) return 0;
    return leftNs / 2;
}

// How long a thread sleeps before a frame: `breathNs` when its spins are
// bounded and it has been awake `maxAwakeNs` or longer, else 0.
constexpr std::int64_t breathBefore(std::int64_t spinBoundNs, std::int64_t awakeNs) {
    return spinBoundNs > 0 && awakeNs >= maxAwakeNs ? breathNs : 0;
}

// Platform: sets the calling thread up for short, punctual sleeps (once per
// thread), and sleeps about `nanoseconds` (> 0), possibly less when
// interrupted, possibly more by the system's wake-up latency.
void prepareThread();
void coarseSleep(std::int64_t nanoseconds);

}  // namespace quillo::pause::detail
