// The spacing of the process's injections, pen and touch alike.
#include "windows/injection_spacing.h"

#include "quillo/pause.h"

namespace quillo::detail {

InjectionSpacing::Clock::time_point InjectionSpacing::awaitTurn() {
    const std::int64_t last = lastEndNs_.load(std::memory_order_relaxed);
    const Clock::time_point now = Clock::now();
    if (last == never) return now;
    // The stored count goes back in as raw clock ticks, so the sum holds where the steady clock
    // ticks in nanoseconds.
    const Clock::time_point turn{Clock::duration(last + gapNs)};
    if (now >= turn) return now;
    pause::spinUntil(turn);
    return Clock::now();
}

void InjectionSpacing::injected() {
    lastEndNs_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

bool InjectionSpacing::mayRetry(Clock::time_point firstTry) const {
    const std::int64_t last = lastEndNs_.load(std::memory_order_relaxed);
    // Judges when the next try could start, not the time now: first tried at 0, a last return at
    // 19,850,000 gives exactly 20,000,000 and may retry; one nanosecond later may not.
    return last + gapNs - firstTry.time_since_epoch().count() <= retryForNs;
}

InjectionSpacing& injectionSpacing() {
    static InjectionSpacing spacing;
    return spacing;
}

}  // namespace quillo::detail
