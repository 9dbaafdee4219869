// Temporary clock until the precise pause lands; replaced then.
#include <thread>

#include "system.h"

namespace quillo::pen {
namespace {

class SystemClock : public Clock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    void pauseUntil(TimePoint deadline) override { std::this_thread::sleep_until(deadline); }
};

}  // namespace

Clock& systemClock() {
    static SystemClock clock;
    return clock;
}

}  // namespace quillo::pen
