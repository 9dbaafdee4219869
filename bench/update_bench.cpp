// Nanoseconds per Pointer::Update on the simulated desktop, the pen moving
// in contact: frames far enough apart that the library's spacing of its
// injections only reads the clock, and frames sent back to back, which it
// keeps apart; and per Touch::Send of ten fingers moving in contact. Run
// without QUILLO_SIM_TRACE: the trace's file writes would be measured
// instead.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "quillo/quillo.h"

namespace {

using Clock = std::chrono::steady_clock;

std::unique_ptr<quillo::Pointer> benchPointer(benchmark::State& state) {
    if (std::getenv("QUILLO_SIM_TRACE") != nullptr) {
        state.SkipWithError("QUILLO_SIM_TRACE is set; the trace would be measured");
        return nullptr;
    }
    auto [pointer, error] = quillo::CreatePointerForScreen(0);
    if (error) state.SkipWithError(error.Text().c_str());
    return std::move(pointer);
}

// Each update 200 us after the one before; only the update is timed.
void updateInContact(benchmark::State& state) {
    auto pointer = benchPointer(state);
    if (pointer == nullptr) return;
    std::int32_t x = 0;
    Clock::time_point last = Clock::now();
    for ([[maybe_unused]] auto _ : state) {
        while (Clock::now() < last + std::chrono::microseconds(200)) {
        }
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(pointer->Update(x, 540, 700));
        last = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(last - start).count());
        x = (x + 1) & 1023;
    }
    pointer->Destroy();
}
BENCHMARK(updateInContact)->UseManualTime()->Iterations(20000);

// Updates back to back, as frames of the same moment go out.
void updateBackToBack(benchmark::State& state) {
    auto pointer = benchPointer(state);
    if (pointer == nullptr) return;
    std::int32_t x = 0;
    for ([[maybe_unused]] auto _ : state) {
        benchmark::DoNotOptimize(pointer->Update(x, 540, 700));
        x = (x + 1) & 1023;
    }
    pointer->Destroy();
}
BENCHMARK(updateBackToBack);

// Ten fingers moving in contact, each frame 200 us after the one before;
// only the send is timed.
void touchTenInContact(benchmark::State& state) {
    if (std::getenv("QUILLO_SIM_TRACE") != nullptr) {
        state.SkipWithError("QUILLO_SIM_TRACE is set; the trace would be measured");
        return;
    }
    auto [touch, error] = quillo::CreateTouchForScreen(0, quillo::maxTouchContacts);
    if (error) {
        state.SkipWithError(error.Text().c_str());
        return;
    }
    std::array<quillo::TouchContact, quillo::maxTouchContacts> frame{};
    std::int32_t x = 0;
    Clock::time_point last = Clock::now();
    for ([[maybe_unused]] auto _ : state) {
        for (std::uint32_t f = 0; f < frame.size(); ++f) {
            frame[f] = {.Id = f, .X = x, .Y = 100 + 50 * static_cast<std::int32_t>(f)};
        }
        while (Clock::now() < last + std::chrono::microseconds(200)) {
        }
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(touch->Send(frame));
        last = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(last - start).count());
        x = (x + 1) & 1023;
    }
    touch->Destroy();
}
BENCHMARK(touchTenInContact)->UseManualTime()->Iterations(20000);

}  // namespace

BENCHMARK_MAIN();
