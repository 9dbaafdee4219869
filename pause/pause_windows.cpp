// The coarse sleep on Windows. Sleep waits for the system tick (often
// 15.6 ms), so it rests on a high-resolution waitable timer, one per thread;
// where the system has none, a 1 ms tick is asked for once and an ordinary
// waitable timer used.
#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "pause_detail.h"

namespace quillo::pause::detail {
namespace {

// Not in every SDK's headers.
constexpr DWORD createWaitableTimerHighResolution = 0x2;

using TimeBeginPeriod = UINT(WINAPI*)(UINT);

bool askForMillisecondTick() {
    // Only the system's own winmm.dll, never one beside the program.
    HMODULE winmm = LoadLibraryExW(L"winmm.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (winmm == nullptr) return false;
    auto begin = reinterpret_cast<TimeBeginPeriod>(
        reinterpret_cast<void (*)()>(GetProcAddress(winmm, "timeBeginPeriod")));
    return begin != nullptr && begin(1) == 0;
}

class ThreadTimer {
public:
    ThreadTimer() {
        handle_ = CreateWaitableTimerExW(nullptr, nullptr, createWaitableTimerHighResolution,
                                         TIMER_ALL_ACCESS);
        if (handle_ != nullptr) {
            kind_ = "high-resolution waitable timer";
            return;
        }
        static const bool tickAsked = askForMillisecondTick();
        handle_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
        if (handle_ != nullptr) kind_ = tickAsked ? "waitable timer, 1 ms tick" : "waitable timer";
    }
    ThreadTimer(const ThreadTimer&) = delete;
    ThreadTimer& operator=(const ThreadTimer&) = delete;
    ~ThreadTimer() {
        if (handle_ != nullptr) CloseHandle(handle_);
    }
    HANDLE handle() const { return handle_; }
    const char* kind() const { return kind_; }

private:
    HANDLE handle_ = nullptr;
    const char* kind_ = "Sleep";
};

ThreadTimer& threadTimer() {
    thread_local ThreadTimer timer;
    return timer;
}

}  // namespace

void prepareThread() {}

void coarseSleep(std::int64_t nanoseconds) {
    ThreadTimer& timer = threadTimer();
    LARGE_INTEGER due;
    due.QuadPart = -(nanoseconds / 100);  // 100 ns units; negative is relative
    if (timer.handle() != nullptr &&
        SetWaitableTimer(timer.handle(), &due, 0, nullptr, nullptr, FALSE)) {
        WaitForSingleObject(timer.handle(), INFINITE);
        return;
    }
    constexpr std::int64_t longestSleepMs = INFINITE - 1;
    Sleep(static_cast<DWORD>(std::min(nanoseconds / 1'000'000, longestSleepMs)));
}

}  // namespace quillo::pause::detail

const char* quillo::pause::sleepTimer() { return quillo::pause::detail::threadTimer().kind(); }
