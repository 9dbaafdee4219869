// Uses the public header alone: the screen set of the default desktop and a
// pen on its first screen.
#include <quillo/quillo.h>

#include <cstdio>

int main() {
    const quillo::_VScreensData screens = quillo::GetScreenSet();
    const auto [screen, screenError] = screens.GetScreen(0);
    if (screenError || screen.Uid != "000000") return 1;
    auto [pointer, error] = quillo::CreatePointerForScreen(0);
    if (error) {
        std::fprintf(stderr, "%s\n", error.Text().c_str());
        return 1;
    }
    if (pointer->Update(static_cast<int>(screen.Width / 2), 10, 100)) return 1;
    pointer->Destroy();
    std::puts("consumer ok");
    return 0;
}
