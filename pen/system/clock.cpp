// The player's clock: the steady clock, and the precise pause to a deadline.
#include "quillo/pause.h"
#include "system/system.h"

namespace quillo::pen {
namespace {

class SystemClock : public Clock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    void pauseUntil(TimePoint deadline) override { quillo::pause::pauseUntil(deadline); }
};

}  // namespace

Clock& systemClock() {
    static SystemClock clock;
    return clock;
}

}  // namespace quillo::pen
