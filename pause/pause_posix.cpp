// The coarse sleep on POSIX systems. Linux lets a sleep end up to the
// thread's timer slack (50 us by default) late, to batch wake-ups; a pacing
// thread asks for the least slack there is.
#include <time.h>

#include <cstdint>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "pause_detail.h"

namespace quillo::pause::detail {

void prepareThread() {
#ifdef __linux__
    (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

void coarseSleep(std::int64_t nanoseconds) {
    timespec length{};
    length.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
    length.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
    // Interrupted or not, the caller looks at the clock afterwards.
    (void)nanosleep(&length, nullptr);
}

}  // namespace quillo::pause::detail

const char* quillo::pause::sleepTimer() { return "nanosleep"; }
