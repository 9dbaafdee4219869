// The precise pause: waits for a length of time or until a point on the
// monotonic clock, never returning before it and overshooting it by little
// more than the time it takes to read the clock.
#pragma once

#include <chrono>
#include <cstdint>

namespace quillo::pause {

// Pauses for `nanoseconds`; zero or less returns at once.
void pauseFor(std::int64_t nanoseconds);

// Pauses until `deadline`; a deadline already passed returns at once.
void pauseUntil(std::chrono::steady_clock::time_point deadline);

// Waits until `deadline` on the clock alone, never sleeping nor giving the
// processor up: for waits of a fraction of a millisecond that a sleep or a
// yield on a busy machine would stretch to milliseconds. Longer waits
// belong to pauseUntil.
void spinUntil(std::chrono::steady_clock::time_point deadline);

// For a thread raised above the others (a real-time class), whose waits on
// the clock hold its processor from everything else: from now on every wait
// of the calling thread (the three above) sleeps first and waits at most
// `spinNs` on the clock after each sleep; a wait shorter than
// `unsleptWaitNs` only reads the clock. Zero or less lifts the bound: short
// waits are spun again, as above.
inline constexpr std::int64_t unsleptWaitNs = 10'000;
void boundSpins(std::int64_t spinNs);

// The timer this thread's sleeps rest on, for a run's report:
// "nanosleep", "high-resolution waitable timer", "waitable timer, 1 ms tick"
// or "Sleep".
const char* sleepTimer();

}  // namespace quillo::pause
