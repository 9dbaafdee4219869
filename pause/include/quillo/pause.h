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
// the clock hold its processor from everything else: from now on the
// calling thread's waits (the three above) sleep to at most `spinNs` before
// their deadline, and a wait that would keep the thread awake longer than
// `maxAwakeNs` since its last sleep sleeps first, unless it is shorter than
// `unsleptWaitNs`. Zero or less lifts the bound.
inline constexpr std::int64_t maxAwakeNs = 1'000'000;
inline constexpr std::int64_t unsleptWaitNs = 10'000;
void boundSpins(std::int64_t spinNs);

// Called before each frame: a thread whose spins are bounded and that has
// been awake longer than `maxAwakeNs` (frames sent back to back, with no
// wait between them) sleeps `breathNs` first, leaving its processor to the
// others; on any other thread it does nothing.
inline constexpr std::int64_t breathNs = 50'000;
void breathe();

// The timer this thread's sleeps rest on, for a run's report:
// "nanosleep", "high-resolution waitable timer", "waitable timer, 1 ms tick"
// or "Sleep".
const char* sleepTimer();

}  // namespace quillo::pause
