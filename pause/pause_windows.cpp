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

HANDLE makeTimer() {
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, createWaitableTimerHighResolution,
                                          TIMER_ALL_ACCESS);
    if (timer != nullptr) return timer;
    [[maybe_unused]] static const bool tickAsked = askForMillisecondTick();
    return CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
}

class ThreadTimer {
public:
    ThreadTimer() : handle_(makeTimer()) {}
    ThreadTimer(const ThreadTimer&) = delete;
    ThreadTimer& operator=(const ThreadTimer&) = delete;
    ~ThreadTimer() {
        if (handle_ != nullptr) CloseHandle(handle_);
    }
    HANDLE handle() const { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace

void prepareThread() {}

void coarseSleep(std::int64_t nanoseconds) {
    thread_local ThreadTimer timer;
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
