// A fixed number of Pointer::Update calls on the simulated desktop, for
// counting instructions under valgrind: scripts/bench-update.sh runs it with
// two counts and divides the difference. The updates are 200 us apart, so
// that the library's spacing of its injections only reads the clock.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "quillo/quillo.h"

int main(int argc, char** argv) {
    const std::int64_t updates = argc > 1 ? std::stoll(argv[1]) : 1000;
    auto [pointer, error] = quillo::CreatePointerForScreen(0);
    if (error) {
        std::fprintf(stderr, "update_loop: %s\n", error.Text().c_str());
        return 1;
    }
    for (std::int64_t i = 0; i < updates; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        (void)pointer->Update(static_cast<std::int32_t>(i & 1023), 540, 700);
    }
    pointer->Destroy();
    return 0;
}
