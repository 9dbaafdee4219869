// The spacing of the process's injections, pen and touch alike. The
// platform may refuse an injection that follows the one before by less than
// a tenth of a millisecond, with ERROR_NOT_READY, and asks for the same
// frame again; so injections are kept apart, and a frame the system was not
// ready for is tried again for a while before its error is reported.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>

namespace quillo::detail {

class InjectionSpacing {
public:
    using Clock = std::chrono::steady_clock;

    // From the end of one injection to the start of the next, at least.
    static constexpr std::int64_t gapNs = 150'000;
    // How long after its first try a frame may still be tried again.
    static constexpr std::int64_t retryForNs = 20'000'000;

    // Waits out what is left of the gap after the last injection, on the
    // clock (a sleep or a yield could stretch it to milliseconds on a busy
    // machine), and tells when the wait ended. Frames farther apart only
    // read the clock.
    Clock::time_point awaitTurn();
    // Notes that an injection has just returned.
    void injected();
    // Whether a frame first tried at `firstTry` may be tried once more,
    // after the gap, within the time a retry is allowed.
    bool mayRetry(Clock::time_point firstTry) const;

private:
    static constexpr std::int64_t never = std::numeric_limits<std::int64_t>::min();
    // Nanoseconds on the clock when the last injection returned.
    std::atomic<std::int64_t> lastEndNs_{never};
};

// The spacing shared by every device of the process.
InjectionSpacing& injectionSpacing();

}  // namespace quillo::detail
