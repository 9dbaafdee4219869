// The update path allocates nothing once the pointer exists: this program
// replaces the global allocation functions with counting ones and drives a
// pointer through every kind of frame on the simulated desktop, by the
// screen-bound calls and by whole pen states, and a touch device of ten
// contacts through every kind of touch frame.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>

#include "quillo/quillo.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

std::atomic<std::size_t> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

void expectSent(const quillo::Error& error) {
    if (error) ADD_FAILURE() << error.Text();
}

TEST(UpdatePath, AllocatesNothingPerFrame) {
    auto [pointer, error] = quillo::CreatePointerForScreen(0);
    ASSERT_FALSE(error) << error.Text();
    const std::size_t before = allocations.load();
    for (std::int32_t i = 0; i < 200; ++i) {
        const std::uint32_t pressure = (i / 10) % 2 == 0 ? 0 : 600;  // hover, down, strokes, up
        expectSent(i % 3 == 0 ? pointer->Update(i, 2 * i, pressure)
                              : pointer->UpdateWithTilt(i, 2 * i, pressure, 30, -20));
    }
    const std::size_t during = allocations.load() - before;
    pointer->Destroy();
    EXPECT_EQ(during, 0U);
}

TEST(UpdatePath, WholePenStatesAllocateNothingPerFrame) {
    auto [pointer, error] = quillo::CreatePointerForDesktop();
    ASSERT_FALSE(error) << error.Text();
    const std::size_t before = allocations.load();
    for (std::int32_t i = 0; i < 200; ++i) {
        const bool touching = (i / 10) % 2 == 1;
        expectSent(pointer->Send({.X = i,
                                  .Y = 3 * i,
                                  .Pressure = touching ? 300U + static_cast<std::uint32_t>(i) : 0U,
                                  .TiltX = i % 90 - 45,
                                  .TiltY = 10,
                                  .Rotation = static_cast<std::uint32_t>(i * 7),
                                  .Barrel = (i / 5) % 2 == 0,
                                  .InRange = i % 50 != 49}));
    }
    const std::size_t during = allocations.load() - before;
    pointer->Destroy();
    EXPECT_EQ(during, 0U);
}

TEST(UpdatePath, TenContactTouchFramesAllocateNothing) {
    auto [touch, error] = quillo::CreateTouchForDesktop(10);
    ASSERT_FALSE(error) << error.Text();
    std::array<quillo::TouchContact, 10> frame{};
    const std::size_t before = allocations.load();
    for (std::int32_t i = 0; i < 200; ++i) {
        // Ten fingers down, moving, some lifted elsewhere, some hovering,
        // some absent and some cancelled, and new fingers in their place.
        std::size_t count = 0;
        for (std::uint32_t f = 0; f < 10; ++f) {
            const std::int32_t phase = (i + static_cast<std::int32_t>(f)) % 20;
            if (phase == 19) continue;  // absent: lifted where it was
            frame[count++] = {.Id = f + 10 * static_cast<std::uint32_t>(i / 20),
                              .X = 5 * i + static_cast<std::int32_t>(f),  // on the desktop
                              .Y = 100 + phase,
                              .Pressure = 300 + f,
                              .Width = f % 3 == 0 ? 8U : 0U,
                              .Height = 6,
                              .Orientation = static_cast<std::uint32_t>(i % 360),
                              .Touching = phase < 12,
                              .Canceled = phase == 17};
        }
        expectSent(touch->Send(std::span(frame.data(), count)));
    }
    const std::size_t during = allocations.load() - before;
    touch->Destroy();
    EXPECT_EQ(during, 0U);
}

#ifdef _WIN32
// A window of this process under the frames, so that the simulated desktop
// posts them as pointer messages: posting allocates nothing either.
LRESULT CALLBACK countPointerMessages(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message >= WM_POINTERUPDATE && message <= WM_POINTERLEAVE) {
        // The window's user data holds the count's address.
        auto* count = reinterpret_cast<std::size_t*>(  // NOLINT(performance-no-int-to-ptr)
            GetWindowLongPtrW(window, GWLP_USERDATA));
        ++*count;
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

TEST(UpdatePath, PostedPointerMessagesAllocateNothingPerFrame) {
    WNDCLASSW kind{};
    kind.lpfnWndProc = &countPointerMessages;
    kind.hInstance = GetModuleHandleW(nullptr);
    kind.lpszClassName = L"quillo allocation test";
    ASSERT_NE(RegisterClassW(&kind), 0);
    const HWND window =
        CreateWindowExW(WS_EX_TOPMOST, kind.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 0, 0, 600,
                        400, nullptr, nullptr, kind.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    std::size_t received = 0;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&received));
    auto [pointer, error] = quillo::CreatePointerForDesktop();
    ASSERT_FALSE(error) << error.Text();
    auto [touch, touchError] = quillo::CreateTouchForDesktop(2);
    ASSERT_FALSE(touchError) << touchError.Text();
    const std::size_t before = allocations.load();
    for (std::int32_t i = 0; i < 200; ++i) {
        const bool touching = (i / 10) % 2 == 1;
        expectSent(pointer->Send(
            {.X = 100 + i, .Y = 100, .Pressure = touching ? 500U : 0U, .InRange = i % 50 != 49}));
        const std::array<quillo::TouchContact, 2> fingers{
            quillo::TouchContact{.Id = 1, .X = 100 + i, .Y = 200, .Touching = touching},
            quillo::TouchContact{.Id = 2, .X = 300, .Y = 200 + i / 2, .Touching = true}};
        expectSent(touch->Send(fingers));
    }
    const std::size_t during = allocations.load() - before;
    pointer->Destroy();
    touch->Destroy();
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    DestroyWindow(window);
    EXPECT_EQ(during, 0U);
    // Every frame posted at least one message.
    EXPECT_GT(received, 400U);
}
#endif

}  // namespace
