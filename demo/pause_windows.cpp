// The pause on Windows. Sleep waits for the system tick (often 15.6 ms) and
// the standard library's sleep truncates to whole milliseconds, so neither
// keeps a frame's pause. A high-resolution waitable timer covers most of it;
// where the system has none, a 1 ms tick is asked for instead. The pause
// ends only once the performance counter has passed its end, never early.
#include <windows.h>

#include <cstdint>

#include "pause.h"

namespace quillo::demo {
namespace {

// Not in every SDK's headers.
constexpr DWORD createWaitableTimerHighResolution = 0x2;

using TimeBeginPeriod = UINT(WINAPI*)(UINT);

HANDLE makeTimer() {
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, createWaitableTimerHighResolution,
                                          TIMER_ALL_ACCESS);
    if (timer != nullptr) return timer;
    // Only the system's own winmm.dll, never one beside the program.
    if (HMODULE winmm = LoadLibraryExW(L"winmm.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        auto begin = reinterpret_cast<TimeBeginPeriod>(
            reinterpret_cast<void (*)()>(GetProcAddress(winmm, "timeBeginPeriod")));
        if (begin != nullptr) begin(1);
    }
    return CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
}

HANDLE timer() {
    static const HANDLE instance = makeTimer();
    return instance;
}

std::int64_t counterNow() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

std::int64_t counterFrequency() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

}  // namespace

void pauseFor(std::int64_t nanoseconds) {
    if (nanoseconds <= 0) return;
    static const std::int64_t frequency = counterFrequency();
    // Counter ticks, rounded up so that the end is never early.
    const std::int64_t ticks =
        nanoseconds / 1'000'000'000 * frequency +
        (nanoseconds % 1'000'000'000 * frequency + 999'999'999) / 1'000'000'000;
    const std::int64_t end = counterNow() + ticks;
    // Timers may overshoot by up to a millisecond (Wine's round up to whole
    // milliseconds), so they cover whole milliseconds short of the end by at
    // least one; the rest is spent yielding to other threads until the
    // counter passes the end.
    const std::int64_t millisecond = (frequency + 999) / 1000;
    for (std::int64_t left = ticks; left > 0; left = end - counterNow()) {
        const std::int64_t wholeMilliseconds = left / millisecond - 1;
        if (wholeMilliseconds <= 0) {
            SwitchToThread();
            continue;
        }
        LARGE_INTEGER due;
        due.QuadPart = -wholeMilliseconds * 10'000;  // 100 ns units; negative is relative
        if (timer() == nullptr || !SetWaitableTimer(timer(), &due, 0, nullptr, nullptr, FALSE)) {
            Sleep(static_cast<DWORD>(wholeMilliseconds));
            continue;
        }
        WaitForSingleObject(timer(), INFINITE);
    }
}

}  // namespace quillo::demo
