// The precise pause on every platform: a coarse sleep to shortly before the
// deadline, then a bounded wait on the monotonic clock.
#include "quillo/pause.h"

#include <thread>

#include "pause_detail.h"

namespace quillo::pause {
namespace {

using detail::Clock;

// Per thread, as the system's timer settings and the lateness it shows are.
struct ThreadPacing {
    ThreadPacing() { detail::prepareThread(); }
    detail::WakeMargin margin;
};

ThreadPacing& threadPacing() {
    thread_local ThreadPacing pacing;
    return pacing;
}

}  // namespace

void pauseUntil(Clock::time_point deadline) {
    ThreadPacing& pacing = threadPacing();
    for (Clock::time_point now = Clock::now(); now < deadline; now = Clock::now()) {
        const std::int64_t left = detail::nanosecondsBetween(now, deadline);
        const std::int64_t margin = pacing.margin.marginNs();
        if (left <= margin) {
            std::this_thread::yield();
            continue;
        }
        const std::int64_t asked = left - margin;
        detail::coarseSleep(asked);
        pacing.margin.observe(detail::nanosecondsBetween(now, Clock::now()) - asked);
    }
}

void spinUntil(Clock::time_point deadline) {
    while (Clock::now() < deadline) {
    }
}

void pauseFor(std::int64_t nanoseconds) {
    if (nanoseconds <= 0) return;
    pauseUntil(detail::deadlineAfter(Clock::now(), nanoseconds));
}

}  // namespace quillo::pause
