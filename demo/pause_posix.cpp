/*
 * Blocks the calling thread through the standard library's sleep, for at least the nanoseconds
 * given.
 */
#include <chrono>
#include <thread>

#include "pause.h"

namespace quillo::demo {

void pauseFor(std::int64_t nanoseconds) {
    if (nanoseconds <= 0) return;
    std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds));
}

}  // namespace quillo::demo
