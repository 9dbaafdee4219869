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

}  // namespace quillo::pause
