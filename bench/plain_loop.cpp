// The reference the demo's pacing is compared with: the demo's schedule of
// frames on the simulated desktop (two circles of duration x fps frames,
// then a lift), paused with nothing but std::this_thread::sleep_for.
// Takes the demo's -fps and -duration; its trace carries the same
// timestamps as the demo's.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "quillo/quillo.h"

namespace {

void drawSleeping(quillo::Pointer& pointer, std::int64_t frames, std::int64_t pauseNs,
                  std::uint32_t pressure) {
    for (std::int64_t i = 0; i < frames; ++i) {
        (void)pointer.Update(static_cast<std::int32_t>(900 + i % 100), 540, pressure);
        if (pauseNs > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(pauseNs));
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::int64_t fps = 240;
    std::int64_t duration = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "-fps") fps = std::stoll(argv[i + 1]);
        if (name == "-duration") duration = std::stoll(argv[i + 1]);
    }
    auto [pointer, error] = quillo::CreatePointerForScreen(0);
    if (error) {
        std::fprintf(stderr, "plain_loop: %s\n", error.Text().c_str());
        return 1;
    }
    const std::int64_t frames = fps * duration;
    const std::int64_t pauseNs = fps > 0 ? 1'000'000'000 / fps : 0;
    drawSleeping(*pointer, frames, pauseNs, 0);
    drawSleeping(*pointer, frames, pauseNs, 32767);
    (void)pointer->Update(960, 540, 0);
    pointer->Destroy();
    return 0;
}
