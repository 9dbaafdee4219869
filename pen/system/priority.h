// The priority the sending of frames needs on a busy machine: the thread
// that sends is raised as far as the system lets it (a real-time class on
// Linux, a time-critical thread on Windows) and nothing else in the process
// is. Whoever plays a run (the commands, the server) sends on a thread of
// its own through sendRaised and keeps its other work on its own threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillo::pen {

enum class PriorityWish { High, Normal };

// What was asked for the sending thread and what the system granted.
struct PriorityGrant {
    PriorityWish asked = PriorityWish::Normal;
    // "SCHED_FIFO 20", "SCHED_RR 20", "nice -15",
    // "THREAD_PRIORITY_TIME_CRITICAL"; empty: the normal priority.
    std::string granted;
    // Who granted it: "CAP_SYS_NICE", "RLIMIT_RTPRIO", "RLIMIT_NICE",
    // "RealtimeKit", "SetThreadPriority".
    std::string through;
    // Each way tried and refused, with the reason.
    std::vector<std::string> refused;
    // Where the sleeps between frames rest.
    std::string timer;
    // The thread runs ahead of every ordinary one, so its waits must not
    // hold a processor for long.
    bool aheadOfOthers = false;
};

// A thread is never held on the clock longer than this at a time once it
// runs ahead of every ordinary thread. Its sleep must end within it, so it
// follows the timer the sleeps rest on: nanosleep ends within microseconds
// (a twentieth of a frame at 240 Hz), a high-resolution waitable timer on a
// half-millisecond grid (a fifth of a frame), within the millisecond after
// which a raised thread sleeps before its next frame.
#ifdef _WIN32
inline constexpr std::int64_t raisedSpinNs = 800'000;
#else
inline constexpr std::int64_t raisedSpinNs = 200'000;
#endif

// Raises the calling thread as `wish` asks and the system allows, for as
// long as it lives; the thread's priority, and the limits that came with
// it, are as before once it is destroyed.
class RaisedThread {
public:
    explicit RaisedThread(PriorityWish wish);
    ~RaisedThread();
    RaisedThread(const RaisedThread&) = delete;
    RaisedThread& operator=(const RaisedThread&) = delete;

    const PriorityGrant& grant() const { return grant_; }

private:
    // The platform's state before the raise.
    struct Saved;
    PriorityGrant grant_;
    std::unique_ptr<Saved> saved_;
};

// Runs `send` on a thread of its own, raised as `wish` asks, while the
// calling thread calls `meanwhile` every `interval` (and once more at the
// end) at its own priority; returns what was granted. What `send` throws is
// thrown here.
PriorityGrant sendRaised(PriorityWish wish, const std::function<void()>& send,
                         const std::function<void()>& meanwhile,
                         std::chrono::milliseconds interval = std::chrono::milliseconds(50));

}  // namespace quillo::pen
