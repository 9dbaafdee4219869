// Nanoseconds per Pointer::Update on the simulated desktop, the pen moving
// in contact. Run without QUILLO_SIM_TRACE: the trace's file writes would be
// measured instead.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "quillo/quillo.h"

namespace {

void updateInContact(benchmark::State& state) {
    if (std::getenv("QUILLO_SIM_TRACE") != nullptr) {
        state.SkipWithError("QUILLO_SIM_TRACE is set; the trace would be measured");
        return;
    }
    auto [pointer, error] = quillo::CreatePointerForScreen(0);
    if (error) {
        state.SkipWithError(error.Text().c_str());
        return;
    }
    std::int32_t x = 0;
    for ([[maybe_unused]] auto _ : state) {
        benchmark::DoNotOptimize(pointer->Update(x, 540, 700));
        x = (x + 1) & 1023;
    }
    pointer->Destroy();
}
BENCHMARK(updateInContact);

}  // namespace

BENCHMARK_MAIN();
