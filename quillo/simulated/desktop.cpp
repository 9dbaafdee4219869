// The process's simulated desktop and the tests' controls of it.
#include "simulated/desktop.h"

namespace quillo::sim {
namespace internal {

Desktop& desktop() {
    // Built on the first call, which reads the environment settings; a setting that cannot be
    // parsed ends the process there with exit code 2.
    static Desktop instance;
    return instance;
}

}  // namespace internal

using internal::desktop;

// Contacts in progress survive this; changeDisplay() is what cancels them.
void setDisplays(std::vector<Display> displays) { desktop().setDisplays(std::move(displays)); }
void setInjectError(std::optional<std::uint32_t> code) { desktop().setInjectError(code); }
// With a gap of 500, a frame under 500,000 ns after the last accepted one, from any device, fails
// as not ready.
void setNotReadyMicroseconds(std::optional<std::uint32_t> gap) {
    desktop().setNotReadyMicroseconds(gap);
}
// No timer runs: the silence is measured when the device's next frame arrives.
void setCancelSilentMilliseconds(std::optional<std::uint32_t> silence) {
    desktop().setCancelSilentMilliseconds(silence);
}
void changeDisplay() { desktop().changeDisplay(); }
void setCreateError(std::optional<std::uint32_t> code) { desktop().setCreateError(code); }
void setForegroundWindow(std::uint64_t window) { desktop().setForegroundWindow(window); }
void recordCalls(bool on) { desktop().recordCalls(on); }
// A copy taken under the lock, holding only calls made while recordCalls(true) was in force.
std::vector<Call> calls() { return desktop().calls(); }
void clearCalls() { desktop().clearCalls(); }

}  // namespace quillo::sim
