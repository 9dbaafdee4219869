// The pause on Windows. Sleep and the standard library's sleep wait for the
// system tick or whole milliseconds, far longer than a frame's pause; a
// high-resolution waitable timer waits the time asked for. Where the system
// has none, the timer runs with a 1 ms tick instead. The pause never ends
// early: it waits again until the performance counter has passed the end.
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
        auto begin =
            reinterpret_cast<TimeBeginPeriod>(reinterpret_cast<void (*)()>(
                GetProcAddress(winmm, "timeBeginPeriod")));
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
    for (std::int64_t left = ticks; left > 0; left = end - counterNow()) {
        // Due times are in 100 ns units; negative means relative.
        const std::int64_t hundreds =
            (left / frequency) * 10'000'000 + ((left % frequency) * 10'000'000 + frequency - 1) / frequency;
        LARGE_INTEGER due;
        due.QuadPart = -hundreds;
        if (timer() == nullptr || !SetWaitableTimer(timer(), &due, 0, nullptr, nullptr, FALSE)) {
            Sleep(static_cast<DWORD>(hundreds / 10'000 + 1));
            continue;
        }
        WaitForSingleObject(timer(), INFINITE);
    }
}

}  // namespace quillo::demo
