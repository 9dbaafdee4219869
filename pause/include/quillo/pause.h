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

}  // namespace quillo::pause
