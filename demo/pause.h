// Sleeps for a number of nanoseconds; zero or less returns at once.
#pragma once

#include <cstdint>

namespace quillo::demo {

void pauseFor(std::int64_t nanoseconds);

}  // namespace quillo::demo
