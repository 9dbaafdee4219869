// The sending thread's priority on Windows: a time-critical thread, which
// an ordinary user may take. Its base priority is then 15 in the normal
// priority class as in the high one (SetThreadPriority's table), so the
// process's class stays as it is and nothing else in the process is
// raised. Its sleeps rest on a high-resolution waitable timer, as every
// pausing thread's do. A refusal (Wine may refuse) is reported, never
// fatal.
#include <windows.h>

#include <string>

#include "quillo/pause.h"
#include "system/priority.h"

namespace quillo::pen {

static_assert(raisedSpinNs < quillo::pause::maxAwakeNs,
              "a spin after the sleep leaves the frame time to be sent before the thread breathes");

struct RaisedThread::Saved {
    int priority = THREAD_PRIORITY_NORMAL;
    bool raised = false;
};

RaisedThread::RaisedThread(PriorityWish wish) : saved_(std::make_unique<Saved>()) {
    grant_.asked = wish;
    grant_.timer = quillo::pause::sleepTimer();
    if (wish == PriorityWish::Normal) return;
    const HANDLE thread = GetCurrentThread();
    const int before = GetThreadPriority(thread);
    if (before != THREAD_PRIORITY_ERROR_RETURN) saved_->priority = before;
    if (!SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL)) {
        grant_.refused.push_back("THREAD_PRIORITY_TIME_CRITICAL: SetThreadPriority failed(" +
                                 std::to_string(GetLastError()) + ")");
        return;
    }
    saved_->raised = true;
    grant_.granted = "THREAD_PRIORITY_TIME_CRITICAL";
    grant_.through = "SetThreadPriority";
    grant_.aheadOfOthers = true;
    quillo::pause::boundSpins(raisedSpinNs);
}

RaisedThread::~RaisedThread() {
    if (!saved_->raised) return;
    quillo::pause::boundSpins(0);
    (void)SetThreadPriority(GetCurrentThread(), saved_->priority);
}

}  // namespace quillo::pen
