// Runs inside the test virtual machine beside a real X server (Xorg with the
// libinput driver) and QUILLO_BACKEND=uinput: the touchscreen's fingers
// arrive as XInput 2 touch events of a device the server made from it, at
// the pixels sent; a cancelled finger and a hovering one end their touch;
// quillo-pen's gestures (at QUILLO_VM_PEN) arrive whole, and end whole when
// it is interrupted.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "quillo/backend.h"
#include "quillo/quillo.h"
#include "uinput/pen_process.h"
#include "uinput/x_client.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* touchscreenName = "quillo touchscreen";

// One XInput 2 touch event of the touchscreen.
struct TouchEvent {
    int type = 0;
    int touch = 0;  // the server's touch id
    double rootX = 0;
    double rootY = 0;
};

bool isTouchscreenName(const char* name) { return std::strcmp(name, touchscreenName) == 0; }

// The three touch events are selected together, as XInput 2.2 asks.
class TouchClient : public quillo::uinput::vm::XInputClient {
public:
    TouchClient() : XInputClient({XI_TouchBegin, XI_TouchUpdate, XI_TouchEnd}) {}

    // The next touch event of the touchscreen's own device, skipping the
    // master device's copies.
    std::optional<TouchEvent> next(int device) {
        return nextEvent([&](const XGenericEventCookie& cookie) -> std::optional<TouchEvent> {
            const auto* data = static_cast<const XIDeviceEvent*>(cookie.data);
            if (data->deviceid != device || data->sourceid != device) return std::nullopt;
            return TouchEvent{cookie.evtype, data->detail, data->root_x, data->root_y};
        });
    }
};

const char* typeName(int type) {
    switch (type) {
        case XI_TouchBegin:
            return "TouchBegin";
        case XI_TouchUpdate:
            return "TouchUpdate";
        case XI_TouchEnd:
            return "TouchEnd";
        default:
            return "another event";
    }
}

// The touch events `count` next, as "type at x,y" with the touch ids kept
// apart by the position each began at.
class Touches {
public:
    Touches(TouchClient& client, int device) : client_(client), device_(device) {}

    // Waits for an event of `type` near (x, y); the touch it belongs to is
    // remembered by its id under `finger`.
    void expect(int type, int finger, double x, double y) {
        const auto event = client_.next(device_);
        ASSERT_TRUE(event) << "no " << typeName(type) << " of finger " << finger;
        EXPECT_EQ(event->type, type) << "finger " << finger << ": " << typeName(event->type)
                                     << " at " << event->rootX << "," << event->rootY;
        EXPECT_NEAR(event->rootX, x, 1) << typeName(type) << " of finger " << finger;
        EXPECT_NEAR(event->rootY, y, 1) << typeName(type) << " of finger " << finger;
        if (type == XI_TouchBegin) {
            touchOf_[finger] = event->touch;
        } else {
            EXPECT_EQ(event->touch, touchOf_[finger]) << typeName(type) << " of finger " << finger;
        }
    }

private:
    TouchClient& client_;
    int device_;
    std::map<int, int> touchOf_;
};

TEST(TouchInAnXServer, FingersArriveAsTouchEventsAtThePixelsSent) {
    TouchClient client;
    ASSERT_NE(client.display(), nullptr) << "no X server with XInput 2.2 at DISPLAY";
    ASSERT_EQ(quillo::BackendName(), "uinput");

    // This program runs with no settle time: it waits for the server's
    // device itself.
    auto [touch, err] = quillo::CreateTouchForScreen(0, 2);
    ASSERT_FALSE(err) << err.Text();
    const int device = client.awaitDevice(isTouchscreenName);
    ASSERT_NE(device, 0) << "the X server made no device of the touchscreen";
    Touches touches(client, device);

    const auto two = [](double left, double right) {
        return std::vector<quillo::TouchContact>{
            {.Id = 0, .X = static_cast<std::int32_t>(left), .Y = 300},
            {.Id = 1, .X = static_cast<std::int32_t>(right), .Y = 300}};
    };
    // Two fingers down, moving apart, one lifted, then the other. Within a
    // frame the server reports the touches in slot order.
    ASSERT_FALSE(touch->Send(two(400, 500)));
    touches.expect(XI_TouchBegin, 0, 400, 300);
    touches.expect(XI_TouchBegin, 1, 500, 300);
    ASSERT_FALSE(touch->Send(two(380, 520)));
    touches.expect(XI_TouchUpdate, 0, 380, 300);
    touches.expect(XI_TouchUpdate, 1, 520, 300);
    ASSERT_FALSE(touch->Send(two(360, 540)));
    touches.expect(XI_TouchUpdate, 0, 360, 300);
    touches.expect(XI_TouchUpdate, 1, 540, 300);
    ASSERT_FALSE(touch->Send(std::vector<quillo::TouchContact>{two(360, 540)[1]}));
    touches.expect(XI_TouchEnd, 0, 360, 300);
    ASSERT_FALSE(touch->Send({}));
    touches.expect(XI_TouchEnd, 1, 540, 300);

    // A cancel ends the touch (X has no cancel of its own); the slot it
    // held takes the next finger as a finger again.
    const quillo::TouchContact down{.Id = 2, .X = 640, .Y = 400};
    ASSERT_FALSE(touch->Send({&down, 1}));
    touches.expect(XI_TouchBegin, 2, 640, 400);
    const quillo::TouchContact canceled{.Id = 2, .X = 640, .Y = 400, .Canceled = true};
    ASSERT_FALSE(touch->Send({&canceled, 1}));
    touches.expect(XI_TouchEnd, 2, 640, 400);
    const quillo::TouchContact again{.Id = 3, .X = 700, .Y = 450};
    ASSERT_FALSE(touch->Send({&again, 1}));
    touches.expect(XI_TouchBegin, 3, 700, 450);

    // Hovering ends the touch where the finger is.
    const quillo::TouchContact hover{.Id = 3, .X = 700, .Y = 450, .Touching = false};
    ASSERT_FALSE(touch->Send({&hover, 1}));
    touches.expect(XI_TouchEnd, 3, 700, 450);
    touch->Destroy();
}

using quillo::uinput::vm::PenProcess;

// Where each touch of a quillo-pen run began and ended, by the server's
// touch id, until `ends` touches ended; `started` is told once every touch
// it waits for has begun.
struct TouchSpan {
    std::optional<TouchEvent> begin, end;
};

std::map<int, TouchSpan> touchSpans(TouchClient& client, int device, std::size_t ends,
                                    const std::function<void()>& started = {}) {
    std::map<int, TouchSpan> spans;
    std::size_t ended = 0, begun = 0;
    while (ended < ends) {
        const auto event = client.next(device);
        if (!event) break;
        if (event->type == XI_TouchBegin) {
            spans[event->touch].begin = event;
            if (++begun == ends && started) started();
        }
        if (event->type == XI_TouchEnd) {
            spans[event->touch].end = event;
            ++ended;
        }
    }
    return spans;
}

// The spans' begin or end positions, left to right.
std::vector<std::pair<double, double>> positions(const std::map<int, TouchSpan>& spans, bool ends) {
    std::vector<std::pair<double, double>> at;
    for (const auto& [touch, span] : spans) {
        const std::optional<TouchEvent>& e = ends ? span.end : span.begin;
        if (e) at.emplace_back(std::round(e->rootX), std::round(e->rootY));
    }
    std::sort(at.begin(), at.end());
    return at;
}

// A pinch from quillo-pen: two touches begin where the paths start and end
// where they finish; the same gesture interrupted ends both touches and
// says so.
TEST(TouchInAnXServer, QuilloPensPinchArrivesAndAnInterruptEndsIt) {
    if (PenProcess::program() == nullptr) GTEST_SKIP() << "QUILLO_VM_PEN names no quillo-pen";
    TouchClient client;
    ASSERT_NE(client.display(), nullptr) << "no X server with XInput 2.2 at DISPLAY";
    {
        PenProcess pen({"touch", "--backend", "uinput", "--duration-ms", "300", "400,300 200,300",
                        "500,300 700,300"},
                       "");
        ASSERT_TRUE(pen.started());
        const int device = client.awaitDevice(isTouchscreenName);
        ASSERT_NE(device, 0) << "the X server made no device of the touchscreen; quillo-pen: "
                             << pen.output();
        const auto spans = touchSpans(client, device, 2);
        using Points = std::vector<std::pair<double, double>>;
        EXPECT_EQ(positions(spans, false), (Points{{400, 300}, {500, 300}})) << pen.output();
        EXPECT_EQ(positions(spans, true), (Points{{200, 300}, {700, 300}})) << pen.output();
        ASSERT_TRUE(pen.await(20s));
        EXPECT_TRUE(WIFEXITED(pen.status()) && WEXITSTATUS(pen.status()) == 0) << pen.output();
    }
    // The first run's device is gone before the next is looked for.
    for (int i = 0; i < 500 && client.deviceId(isTouchscreenName) != 0; ++i) poll(nullptr, 0, 10);

    PenProcess pen({"touch", "--backend", "uinput", "--duration-ms", "20000", "400,300 200,300",
                    "500,300 700,300"},
                   "");
    ASSERT_TRUE(pen.started());
    const int device = client.awaitDevice(isTouchscreenName);
    ASSERT_NE(device, 0) << "the X server made no device of the touchscreen";
    const auto spans = touchSpans(client, device, 2, [&] { kill(pen.pid(), SIGINT); });
    EXPECT_EQ(positions(spans, true).size(), 2u)
        << "a touch did not end; quillo-pen: " << pen.output();
    ASSERT_TRUE(pen.await(20s));
    EXPECT_TRUE(WIFEXITED(pen.status()) && WEXITSTATUS(pen.status()) == 130) << pen.output();
    EXPECT_NE(pen.output().find("interrupted by SIGINT; the fingers were lifted"),
              std::string::npos)
        << pen.output();
}

}  // namespace
