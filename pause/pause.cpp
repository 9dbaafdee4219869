// The precise pause on every platform: a coarse sleep to shortly before the
// deadline, then a bounded wait on the monotonic clock.
#include "quillo/pause.h"

#include <algorithm>
#include <thread>

#include "pause_detail.h"

namespace quillo::pause {
namespace {

using detail::Clock;

// Per thread, as the system's timer settings and the lateness it shows are.
struct ThreadPacing {
    ThreadPacing() { detail::prepareThread(); }
    detail::WakeMargin margin;
    std::int64_t spinBoundNs = 0;
    // When the thread's last sleep ended (or it first paused).
    Clock::time_point awakeSince = Clock::now();
};

ThreadPacing& threadPacing() {
    thread_local ThreadPacing pacing;
    return pacing;
}

}  // namespace

void pauseUntil(Clock::time_point deadline) {
    ThreadPacing& pacing = threadPacing();
    for (Clock::time_point now = Clock::now(); now < deadline; now = Clock::now()) {
        const std::int64_t asked = detail::sleepBefore(
            detail::nanosecondsBetween(now, deadline), pacing.margin.marginNs(), pacing.spinBoundNs,
            detail::nanosecondsBetween(pacing.awakeSince, now));
        if (asked == 0) {
            std::this_thread::yield();
            continue;
        }
        detail::coarseSleep(asked);
        pacing.awakeSince = Clock::now();
        pacing.margin.observe(detail::nanosecondsBetween(now, pacing.awakeSince) - asked);
    }
}

void spinUntil(Clock::time_point deadline) {
    if (threadPacing().spinBoundNs > 0) {
        pauseUntil(deadline);
        return;
    }
    while (Clock::now() < deadline) {
    }
}

void breathe() {
    ThreadPacing& pacing = threadPacing();
    if (pacing.spinBoundNs <= 0) return;
    const std::int64_t sleep = detail::breathBefore(
        pacing.spinBoundNs, detail::nanosecondsBetween(pacing.awakeSince, Clock::now()));
    if (sleep == 0) return;
    detail::coarseSleep(sleep);
    pacing.awakeSince = Clock::now();
}

void boundSpins(std::int64_t spinNs) {
    threadPacing().spinBoundNs = std::max<std::int64_t>(spinNs, 0);
}

void pauseFor(std::int64_t nanoseconds) {
    if (nanoseconds <= 0) return;
    pauseUntil(detail::deadlineAfter(Clock::now(), nanoseconds));
}

}  // namespace quillo::pause
