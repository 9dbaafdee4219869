// Measures the demo's frame pause: 480 pauses of 4,166,666 ns (two circles
// at 240 frames per second) against the ideal 2.000 s, beside the standard
// library's sleep for comparison. Prints ratios; asserts nothing.
#include <chrono>
#include <cstdio>
#include <thread>

#include "pause.h"

namespace {

constexpr int pauses = 480;
constexpr long long pauseNs = 4'166'666;

template <class Pause>
double measure(Pause pause) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < pauses; ++i) pause();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

}  // namespace

int main() {
    const double ideal = pauses * pauseNs / 1e9;
    const double demo = measure([] { quillo::demo::pauseFor(pauseNs); });
    const double standard =
        measure([] { std::this_thread::sleep_for(std::chrono::nanoseconds(pauseNs)); });
    std::printf("%d pauses of %lld ns, ideal %.3f s\n", pauses, pauseNs, ideal);
    std::printf("  demo pause          %.3f s  ratio %.3f\n", demo, demo / ideal);
    std::printf("  std::this_thread    %.3f s  ratio %.3f\n", standard, standard / ideal);
    return 0;
}
