// Runs inside the test virtual machine beside a real X server (Xorg with the
// libinput driver) and QUILLO_BACKEND=uinput: the touchscreen's fingers
// arrive as XInput 2 touch events of a device the server made from it, at
// the pixels sent; a cancelled finger and a hovering one end their touch.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "quillo/backend.h"
#include "quillo/quillo.h"

// Xlib after the test framework, whose names its macros (None, Bool) would
// replace.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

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

class TouchClient {
public:
    TouchClient() : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr) return;
        int event = 0;
        int error = 0;
        int major = 2;
        int minor = 2;
        if (!XQueryExtension(display_, "XInputExtension", &opcode_, &event, &error) ||
            XIQueryVersion(display_, &major, &minor) != Success || major * 100 + minor < 202) {
            XCloseDisplay(display_);
            display_ = nullptr;
            return;
        }
        // The three touch events are selected together, as XInput 2.2 asks.
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_TouchBegin);
        XISetMask(bits, XI_TouchUpdate);
        XISetMask(bits, XI_TouchEnd);
        XIEventMask mask{XIAllDevices, sizeof(bits), bits};
        XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
        XFlush(display_);
    }
    ~TouchClient() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    TouchClient(const TouchClient&) = delete;
    TouchClient& operator=(const TouchClient&) = delete;

    Display* display() const { return display_; }

    // The server's id of the touchscreen's device, or 0 while it has none.
    int deviceId() {
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
        int id = 0;
        for (int i = 0; i < count; ++i) {
            if (std::strcmp(devices[i].name, touchscreenName) == 0) id = devices[i].deviceid;
        }
        XIFreeDeviceInfo(devices);
        return id;
    }

    // The next touch event of the touchscreen's own device, skipping the
    // master device's copies.
    std::optional<TouchEvent> next(int device) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (XPending(display_) == 0) {
                pollfd fd{ConnectionNumber(display_), POLLIN, 0};
                poll(&fd, 1, 100);
                continue;
            }
            XEvent event;
            XNextEvent(display_, &event);
            if (event.xcookie.type != GenericEvent || event.xcookie.extension != opcode_ ||
                !XGetEventData(display_, &event.xcookie)) {
                continue;
            }
            const auto* data = static_cast<const XIDeviceEvent*>(event.xcookie.data);
            std::optional<TouchEvent> touch;
            if (data->deviceid == device && data->sourceid == device) {
                touch = TouchEvent{event.xcookie.evtype, data->detail, data->root_x, data->root_y};
            }
            XFreeEventData(display_, &event.xcookie);
            if (touch) return touch;
        }
        return std::nullopt;
    }

private:
    Display* display_;
    int opcode_ = 0;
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
    const auto created = std::chrono::steady_clock::now();
    int device = 0;
    while ((device = client.deviceId()) == 0 && std::chrono::steady_clock::now() < created + 20s) {
        poll(nullptr, 0, 10);
    }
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

}  // namespace
