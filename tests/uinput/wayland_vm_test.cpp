// Runs inside the test virtual machine beside a real Wayland compositor
// (sway, its libinput back end reading the kernel's devices, headless
// outputs) and QUILLO_BACKEND=uinput: the screens are the compositor's
// outputs, and what quillo-pen (at QUILLO_VM_PEN) plays arrives at a client
// of our own through the tablet protocol and wl_touch, at the pixels sent.
// A second output is made through sway's IPC (SWAYSOCK) for the last test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quillo/backend.h"
#include "quillo/quillo.h"
#include "tablet-unstable-v2-client-protocol.h"
#include "uinput/pen_process.h"
#include "uinput/wayland_client.h"

namespace {

using namespace std::chrono_literals;
using quillo::uinput::vm::PenProcess;
using quillo::uinput::vm::WaylandClient;
using quillo::uinput::vm::WaylandEvent;
using Kind = WaylandEvent::Kind;
using Events = WaylandClient::Events;

constexpr std::uint32_t stylusButton = 331;  // BTN_STYLUS

// What a command prints on its standard output.
std::string outputOf(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> chunk{};
        std::size_t read = 0;
        while ((read = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
            text.append(chunk.data(), read);
        }
        pclose(pipe);
    }
    return text;
}

// A recording of pointer events for quillo-pen play, one JSON object a line.
std::string recording(const std::string& name, std::initializer_list<const char*> lines) {
    const std::string path = "/tmp/" + name + ".jsonl";
    std::ofstream out(path);
    for (const char* line : lines) out << line << '\n';
    return path;
}

std::optional<std::size_t> find(const Events& events, Kind kind, std::size_t from = 0) {
    for (std::size_t i = from; i < events.size(); ++i) {
        if (events[i].kind == kind) return i;
    }
    return std::nullopt;
}

bool has(const Events& events, Kind kind) { return find(events, kind).has_value(); }

std::size_t count(const Events& events, Kind kind) {
    return static_cast<std::size_t>(std::count_if(
        events.begin(), events.end(), [&](const WaylandEvent& e) { return e.kind == kind; }));
}

bool near(const WaylandEvent& event, double x, double y) {
    return std::abs(event.x - x) <= 1 && std::abs(event.y - y) <= 1;
}

const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::ProximityIn:
            return "proximity_in";
        case Kind::ProximityOut:
            return "proximity_out";
        case Kind::Down:
            return "down";
        case Kind::Up:
            return "up";
        case Kind::Motion:
            return "motion";
        case Kind::Pressure:
            return "pressure";
        case Kind::Tilt:
            return "tilt";
        case Kind::Rotation:
            return "rotation";
        case Kind::Button:
            return "button";
        case Kind::ToolRemoved:
            return "tool removed";
        case Kind::TabletRemoved:
            return "tablet removed";
        case Kind::TouchDown:
            return "touch down";
        case Kind::TouchMotion:
            return "touch motion";
        case Kind::TouchUp:
            return "touch up";
        case Kind::TouchCancel:
            return "touch cancel";
    }
    return "?";
}

// The events as lines, for a failure's message and the log.
std::string describe(const Events& events, std::size_t from = 0) {
    std::string text;
    for (std::size_t i = from; i < events.size(); ++i) {
        const WaylandEvent& e = events[i];
        char line[160];
        std::snprintf(line, sizeof line, "  %s surface %d x %.2f y %.2f value %u state %u\n",
                      kindName(e.kind), e.surface, e.x, e.y, e.value, e.state);
        text += line;
    }
    return text;
}

// Every motion of the pen.
std::vector<WaylandEvent> motionsOf(const Events& events) {
    std::vector<WaylandEvent> motions;
    std::copy_if(events.begin(), events.end(), std::back_inserter(motions),
                 [](const WaylandEvent& e) { return e.kind == Kind::Motion; });
    return motions;
}

// Whether a motion lies on the segment from (x0, y0) to (x1, y1), within a
// pixel.
bool onSegment(const WaylandEvent& e, double x0, double y0, double x1, double y1) {
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double along = ((e.x - x0) * dx + (e.y - y0) * dy) / (dx * dx + dy * dy);
    const double t = std::clamp(along, 0.0, 1.0);
    return std::hypot(e.x - (x0 + t * dx), e.y - (y0 + t * dy)) <= 1;
}

// The pen's motions between its touch down and its lift.
std::vector<WaylandEvent> strokeMotions(const Events& events) {
    std::vector<WaylandEvent> motions;
    const auto down = find(events, Kind::Down);
    const auto up = find(events, Kind::Up);
    if (!down || !up) return motions;
    for (std::size_t i = *down; i < *up; ++i) {
        if (events[i].kind == Kind::Motion) motions.push_back(events[i]);
    }
    return motions;
}

bool anyMotionNear(const std::vector<WaylandEvent>& motions, double x, double y) {
    return std::any_of(motions.begin(), motions.end(),
                       [&](const WaylandEvent& e) { return near(e, x, y); });
}

// The touches' positions by id: where each went down and where it last was.
struct TouchPath {
    int surface = -1;
    double downX = 0;
    double downY = 0;
    double lastX = 0;
    double lastY = 0;
    bool up = false;
};

std::vector<std::pair<std::uint32_t, TouchPath>> touchPaths(const Events& events) {
    std::vector<std::pair<std::uint32_t, TouchPath>> paths;
    for (const WaylandEvent& e : events) {
        if (e.kind == Kind::TouchDown) {
            paths.push_back({e.value, TouchPath{e.surface, e.x, e.y, e.x, e.y, false}});
            continue;
        }
        if (e.kind != Kind::TouchMotion && e.kind != Kind::TouchUp) continue;
        for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
            if (it->first != e.value || it->second.up) continue;
            if (e.kind == Kind::TouchUp) {
                it->second.up = true;
            } else {
                it->second.lastX = e.x;
                it->second.lastY = e.y;
            }
            break;
        }
    }
    return paths;
}

// A quillo-pen run beside a client on the compositor's outputs. quillo-pen
// waits its default settle time before its first frame, which covers the
// compositor's opening of the new devices.
class PenOnWayland : public ::testing::Test {
protected:
    void SetUp() override {
        if (PenProcess::program() == nullptr) GTEST_SKIP() << "QUILLO_VM_PEN names no quillo-pen";
        ASSERT_TRUE(client_.ready()) << "no Wayland compositor at WAYLAND_DISPLAY with outputs, "
                                        "xdg-shell and the tablet protocol";
    }

    // Runs quillo-pen with `args` to its end, with the client reading.
    void run(const std::vector<std::string>& args) {
        PenProcess pen(args, "");
        ASSERT_TRUE(pen.started());
        while (pen.running()) client_.readFor(20ms);
        EXPECT_TRUE(WIFEXITED(pen.status()) && WEXITSTATUS(pen.status()) == 0) << pen.output();
        client_.readFor(300ms);
    }

    WaylandClient client_;
};

// The machine's compositor starts with one output of 1280 x 800.
TEST_F(PenOnWayland, TheScreensAreTheCompositorsOutputs) {
    ASSERT_EQ(quillo::BackendName(), "uinput");
    ASSERT_EQ(client_.outputs().size(), 1U);
    const quillo::_VScreensData screens = quillo::GetScreenSet();
    ASSERT_EQ(screens.count, 1);
    EXPECT_EQ(screens.screens[0].offsetX, 0);
    EXPECT_EQ(screens.screens[0].offsetY, 0);
    EXPECT_EQ(screens.screens[0].width, client_.outputs()[0].width);
    EXPECT_EQ(screens.screens[0].height, client_.outputs()[0].height);
    EXPECT_EQ(screens.screens[0].width, 1280);
    EXPECT_EQ(screens.screens[0].height, 800);
}

// A hover, a stroke with pressure, tilt and rotation and the barrel pressed
// and released in contact, the lift and the pen leaving; then the eraser.
TEST_F(PenOnWayland, AStrokeArrivesAtThePixelsSentWithItsAxesAndButtons) {
    const std::string stroke = recording(
        "stroke",
        {R"({"type":"pointerover","pointerType":"pen","pointerId":2,"timeStamp":0,"screenX":100,"screenY":100,"pressure":0,"buttons":0,"tiltX":20,"tiltY":-10,"twist":45})",
         R"({"type":"pointerdown","pointerType":"pen","pointerId":2,"timeStamp":20,"screenX":100,"screenY":100,"pressure":0.5,"buttons":1,"tiltX":20,"tiltY":-10,"twist":45})",
         R"({"type":"pointermove","pointerType":"pen","pointerId":2,"timeStamp":120,"screenX":200,"screenY":150,"pressure":0.5,"buttons":1,"tiltX":20,"tiltY":-10,"twist":45})",
         R"({"type":"pointermove","pointerType":"pen","pointerId":2,"timeStamp":180,"screenX":300,"screenY":200,"pressure":0.5,"buttons":3,"tiltX":20,"tiltY":-10,"twist":45})",
         R"({"type":"pointermove","pointerType":"pen","pointerId":2,"timeStamp":240,"screenX":400,"screenY":250,"pressure":0.5,"buttons":1,"tiltX":20,"tiltY":-10,"twist":45})",
         R"({"type":"pointerup","pointerType":"pen","pointerId":2,"timeStamp":300,"screenX":400,"screenY":250,"pressure":0,"buttons":0,"tiltX":20,"tiltY":-10,"twist":45})",
         R"({"type":"pointerout","pointerType":"pen","pointerId":2,"timeStamp":360,"screenX":400,"screenY":250,"pressure":0,"buttons":0})",
         R"({"type":"pointerover","pointerType":"pen","pointerId":2,"timeStamp":500,"screenX":600,"screenY":400,"pressure":0,"buttons":32})",
         R"({"type":"pointerdown","pointerType":"pen","pointerId":2,"timeStamp":520,"screenX":600,"screenY":400,"pressure":0.5,"buttons":32})",
         R"({"type":"pointermove","pointerType":"pen","pointerId":2,"timeStamp":620,"screenX":650,"screenY":420,"pressure":0.5,"buttons":32})",
         R"({"type":"pointerup","pointerType":"pen","pointerId":2,"timeStamp":680,"screenX":650,"screenY":420,"pressure":0,"buttons":0})",
         R"({"type":"pointerout","pointerType":"pen","pointerId":2,"timeStamp":740,"screenX":650,"screenY":420,"pressure":0,"buttons":0})"});
    // The run, and how long the compositor took to announce the new tablet
    // (quillo-pen waits its default settle time before the first frame).
    PenProcess player({"play", "--backend", "uinput", stroke}, "");
    ASSERT_TRUE(player.started());
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(client_.waitFor([&](const Events&) { return !client_.tablets().empty(); }))
        << "the compositor announced no tablet; quillo-pen: " << player.output();
    std::printf("the compositor announced the tablet %lld ms after quillo-pen started\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - started)
                                           .count()));
    while (player.running()) client_.readFor(20ms);
    EXPECT_TRUE(WIFEXITED(player.status()) && WEXITSTATUS(player.status()) == 0) << player.output();
    client_.readFor(300ms);
    const Events& events = client_.events();
    std::printf("the stroke and the eraser's as the client saw them:\n%s",
                describe(events).c_str());

    // The pen's stroke, up to the eraser's entry.
    const auto in = find(events, Kind::ProximityIn);
    ASSERT_TRUE(in) << describe(events);
    EXPECT_EQ(events[*in].surface, 0);
    EXPECT_EQ(events[*in].value, ZWP_TABLET_TOOL_V2_TYPE_PEN);
    const auto out = find(events, Kind::ProximityOut, *in);
    ASSERT_TRUE(out) << describe(events);
    const Events pen(events.begin() + static_cast<std::ptrdiff_t>(*in),
                     events.begin() + static_cast<std::ptrdiff_t>(*out) + 1);
    const auto down = find(pen, Kind::Down);
    const auto up = find(pen, Kind::Up);
    ASSERT_TRUE(down && up && *down < *up) << describe(pen);
    EXPECT_EQ(count(pen, Kind::Down), 1U);
    EXPECT_EQ(count(pen, Kind::Up), 1U);

    // The hover and the lift at the pixels sent, within one. In between,
    // libinput smooths a tablet's positions (the mean of its last four), so
    // the motions lie on the stroke but between the positions sent.
    const auto hover = find(pen, Kind::Motion);
    ASSERT_TRUE(hover && *hover < *down);
    EXPECT_TRUE(near(pen[*hover], 100, 100)) << describe(pen);
    const auto motions = strokeMotions(pen);
    ASSERT_FALSE(motions.empty()) << describe(pen);
    EXPECT_TRUE(near(motions.back(), 400, 250)) << describe(pen);
    for (const WaylandEvent& motion : motions) {
        EXPECT_TRUE(onSegment(motion, 100, 100, 400, 250)) << describe(pen);
    }

    // Half the pressure range at 0.5 (libinput keeps a small threshold below
    // a touch), tilt in degrees, the rotation sent.
    // The pressure arrives in the frame of the touch down, before it.
    std::optional<std::size_t> pressure;
    for (std::size_t i = 0; i < *down; ++i) {
        if (pen[i].kind == Kind::Pressure) pressure = i;
    }
    ASSERT_TRUE(pressure) << describe(pen);
    EXPECT_NEAR(pen[*pressure].value / 65535.0, 0.5, 0.02);
    const auto tilt = find(pen, Kind::Tilt);
    ASSERT_TRUE(tilt) << describe(pen);
    EXPECT_NEAR(pen[*tilt].x, 20, 0.5);
    EXPECT_NEAR(pen[*tilt].y, -10, 0.5);
    const auto rotation = find(pen, Kind::Rotation);
    ASSERT_TRUE(rotation) << describe(pen);
    EXPECT_NEAR(pen[*rotation].x, 45, 0.5);

    // The barrel pressed and released in contact.
    const auto pressed = find(pen, Kind::Button, *down);
    ASSERT_TRUE(pressed && *pressed < *up) << describe(pen);
    EXPECT_EQ(pen[*pressed].value, stylusButton);
    EXPECT_EQ(pen[*pressed].state, ZWP_TABLET_TOOL_V2_BUTTON_STATE_PRESSED);
    const auto released = find(pen, Kind::Button, *pressed + 1);
    ASSERT_TRUE(released && *released < *up) << describe(pen);
    EXPECT_EQ(pen[*released].value, stylusButton);
    EXPECT_EQ(pen[*released].state, ZWP_TABLET_TOOL_V2_BUTTON_STATE_RELEASED);

    // The eraser arrives as the eraser tool, touching at its place.
    const auto eraser = find(events, Kind::ProximityIn, *out);
    ASSERT_TRUE(eraser) << describe(events);
    EXPECT_EQ(events[*eraser].value, ZWP_TABLET_TOOL_V2_TYPE_ERASER);
    const Events rubbing(events.begin() + static_cast<std::ptrdiff_t>(*eraser), events.end());
    EXPECT_TRUE(has(rubbing, Kind::Down));
    EXPECT_TRUE(near(motionsOf(rubbing).front(), 600, 400)) << describe(rubbing);
    EXPECT_TRUE(near(motionsOf(rubbing).back(), 650, 420)) << describe(rubbing);
    EXPECT_TRUE(has(rubbing, Kind::ProximityOut));
}

TEST_F(PenOnWayland, APinchArrivesAsTwoTouchesAtThePixelsSent) {
    run({"touch", "--backend", "uinput", "--duration-ms", "400", "900,500 700,500",
         "1000,500 1200,500"});
    const Events& events = client_.events();
    const auto paths = touchPaths(events);
    ASSERT_EQ(paths.size(), 2U) << describe(events);
    const std::array<std::array<double, 4>, 2> sent{{{900, 500, 700, 500}, {1000, 500, 1200, 500}}};
    for (const auto& expected : sent) {
        const auto path = std::find_if(paths.begin(), paths.end(), [&](const auto& p) {
            return std::abs(p.second.downX - expected[0]) <= 1;
        });
        ASSERT_NE(path, paths.end()) << describe(events);
        EXPECT_EQ(path->second.surface, 0);
        EXPECT_NEAR(path->second.downY, expected[1], 1);
        EXPECT_NEAR(path->second.lastX, expected[2], 1) << describe(events);
        EXPECT_NEAR(path->second.lastY, expected[3], 1);
        EXPECT_TRUE(path->second.up) << describe(events);
    }
    EXPECT_FALSE(has(events, Kind::TouchCancel));
}

// A palm resting while the pen writes: both arrive, each on its own.
TEST_F(PenOnWayland, APalmBesideThePenArrivesWithIt) {
    const std::string palm = recording(
        "palm",
        {R"({"type":"pointerdown","pointerType":"touch","pointerId":7,"timeStamp":0,"screenX":700,"screenY":650,"width":60,"height":40,"pressure":0.3})",
         R"({"type":"pointerover","pointerType":"pen","pointerId":2,"timeStamp":40,"screenX":400,"screenY":300,"pressure":0,"buttons":0})",
         R"({"type":"pointerdown","pointerType":"pen","pointerId":2,"timeStamp":80,"screenX":400,"screenY":300,"pressure":0.5,"buttons":1})",
         R"({"type":"pointermove","pointerType":"touch","pointerId":7,"timeStamp":100,"screenX":702,"screenY":651,"width":60,"height":40,"pressure":0.3})",
         R"({"type":"pointermove","pointerType":"pen","pointerId":2,"timeStamp":120,"screenX":420,"screenY":310,"pressure":0.6,"buttons":1})",
         R"({"type":"pointerup","pointerType":"pen","pointerId":2,"timeStamp":160,"screenX":420,"screenY":310,"pressure":0,"buttons":0})",
         R"({"type":"pointerout","pointerType":"pen","pointerId":2,"timeStamp":200,"screenX":420,"screenY":310,"pressure":0,"buttons":0})",
         R"({"type":"pointerup","pointerType":"touch","pointerId":7,"timeStamp":240,"screenX":702,"screenY":651,"width":60,"height":40,"pressure":0.3})"});
    run({"play", "--backend", "uinput", palm});
    const Events& events = client_.events();
    const auto touched = find(events, Kind::TouchDown);
    const auto down = find(events, Kind::Down);
    const auto lifted = find(events, Kind::TouchUp);
    ASSERT_TRUE(touched && down && lifted) << describe(events);
    EXPECT_NEAR(events[*touched].x, 700, 1);
    EXPECT_NEAR(events[*touched].y, 650, 1);
    EXPECT_TRUE(*touched < *down && *down < *lifted) << describe(events);
    const auto motions = motionsOf(events);
    EXPECT_TRUE(anyMotionNear(motions, 400, 300)) << describe(events);
    EXPECT_TRUE(anyMotionNear(motions, 420, 310)) << describe(events);
    EXPECT_NEAR(touchPaths(events).at(0).second.lastX, 702, 1);
}

// A finger cancelled, then another one down half a second later.
std::string cancelRecording() {
    return recording(
        "cancel",
        {R"({"type":"pointerdown","pointerType":"touch","pointerId":7,"timeStamp":0,"screenX":600,"screenY":400,"pressure":0.5})",
         R"({"type":"pointermove","pointerType":"touch","pointerId":7,"timeStamp":50,"screenX":620,"screenY":400,"pressure":0.5})",
         R"({"type":"pointercancel","pointerType":"touch","pointerId":7,"timeStamp":100,"screenX":620,"screenY":400,"pressure":0.5})",
         R"({"type":"pointerdown","pointerType":"touch","pointerId":8,"timeStamp":600,"screenX":800,"screenY":400,"pressure":0.5})",
         R"({"type":"pointerup","pointerType":"touch","pointerId":8,"timeStamp":700,"screenX":800,"screenY":400,"pressure":0.5})"});
}

// The cancel as a palm (the default): libinput reports a touch cancel,
// which sway 1.7 drops, so the client's touch stays down.
TEST_F(PenOnWayland, ACancelledFingerAsAPalmIsLeftDownBySway17) {
    PenProcess pen({"play", "--backend", "uinput", cancelRecording()}, "");
    ASSERT_TRUE(pen.started());
    while (pen.running()) client_.readFor(20ms);
    const std::size_t ended = client_.events().size();
    client_.readFor(1000ms);
    const Events& events = client_.events();
    std::printf("a cancel as a palm, as the client saw it:\n%s", describe(events, 0).c_str());
    std::printf("after quillo-pen ended and removed the touchscreen:\n%s",
                describe(events, ended).c_str());
    EXPECT_EQ(ended, events.size()) << "something arrived as the device went away";
    const auto down = find(events, Kind::TouchDown);
    ASSERT_TRUE(down) << describe(events);
    EXPECT_NEAR(events[*down].x, 600, 1);
    // Neither a cancel nor the touch's end while the device lives.
    const Events living(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(ended));
    EXPECT_FALSE(has(living, Kind::TouchCancel)) << "sway passed the cancel on";
    const auto paths = touchPaths(living);
    ASSERT_EQ(paths.size(), 2U) << describe(events);
    EXPECT_FALSE(paths.front().second.up) << describe(events);
    // The next finger comes down under the id of the touch that never
    // ended, and its lift is the only one.
    EXPECT_EQ(paths[1].first, paths[0].first);
    EXPECT_NEAR(paths[1].second.downX, 800, 1);
    EXPECT_EQ(count(living, Kind::TouchUp), 1U);
}

// QUILLO_UINPUT_TOUCH_CANCEL=lift: the cancelled finger ends as a lift,
// before the next finger comes down.
TEST_F(PenOnWayland, ACancelledFingerSentAsALiftEnds) {
    setenv("QUILLO_UINPUT_TOUCH_CANCEL", "lift", 1);
    PenProcess pen({"play", "--backend", "uinput", cancelRecording()}, "");
    unsetenv("QUILLO_UINPUT_TOUCH_CANCEL");
    ASSERT_TRUE(pen.started());
    while (pen.running()) client_.readFor(20ms);
    EXPECT_TRUE(WIFEXITED(pen.status()) && WEXITSTATUS(pen.status()) == 0) << pen.output();
    client_.readFor(300ms);
    const Events& events = client_.events();
    std::printf("a cancel as a lift, as the client saw it:\n%s", describe(events).c_str());
    const auto paths = touchPaths(events);
    ASSERT_EQ(paths.size(), 2U) << describe(events);
    EXPECT_NEAR(paths[0].second.downX, 600, 1);
    EXPECT_NEAR(paths[0].second.lastX, 620, 1);
    EXPECT_TRUE(paths[0].second.up);
    EXPECT_NEAR(paths[1].second.downX, 800, 1);
    EXPECT_TRUE(paths[1].second.up);
    const auto firstUp = find(events, Kind::TouchUp);
    const auto secondDown = find(events, Kind::TouchDown, *find(events, Kind::TouchDown) + 1);
    ASSERT_TRUE(firstUp && secondDown);
    EXPECT_LT(*firstUp, *secondDown);
}

// A stroke that lasts, with a finger resting beside it, for the ends of the
// run below.
std::string longStrokeRecording() {
    return recording(
        "long",
        {R"({"type":"pointerover","pointerType":"pen","pointerId":2,"timeStamp":0,"screenX":200,"screenY":200,"pressure":0,"buttons":0})",
         R"({"type":"pointerdown","pointerType":"pen","pointerId":2,"timeStamp":50,"screenX":200,"screenY":200,"pressure":0.5,"buttons":1,"tiltX":10,"tiltY":5,"twist":30})",
         R"({"type":"pointermove","pointerType":"pen","pointerId":2,"timeStamp":100,"screenX":300,"screenY":250,"pressure":0.5,"buttons":1,"tiltX":10,"tiltY":5,"twist":30})",
         R"({"type":"pointerdown","pointerType":"touch","pointerId":7,"timeStamp":100,"screenX":900,"screenY":600,"pressure":0.5})",
         R"({"type":"pointermove","pointerType":"touch","pointerId":7,"timeStamp":20000,"screenX":900,"screenY":600,"pressure":0.5})",
         R"({"type":"pointermove","pointerType":"pen","pointerId":2,"timeStamp":20000,"screenX":310,"screenY":255,"pressure":0.5,"buttons":1})"});
}

bool touchingWithAFinger(const Events& events) {
    return has(events, Kind::Down) && has(events, Kind::TouchDown);
}

// SIGTERM while touching: quillo-pen lifts the pen, takes it out of range
// and lifts the finger before it ends. Before that, wayland-info lists the
// tablet, its tool's capabilities and the seat's touch.
TEST_F(PenOnWayland, EndedBySigtermThePenLiftsAndLeaves) {
    PenProcess pen({"play", "--backend", "uinput", longStrokeRecording()}, "");
    ASSERT_TRUE(pen.started());
    ASSERT_TRUE(client_.waitFor(touchingWithAFinger))
        << describe(client_.events()) << "quillo-pen: " << pen.output();

    auto listing =
        std::async(std::launch::async, [] { return outputOf("/usr/bin/wayland-info 2>&1"); });
    while (listing.wait_for(0ms) != std::future_status::ready) client_.readFor(20ms);
    const std::string info = listing.get();
    const auto tabletAt = info.find("zwp_tablet_manager_v2");
    std::printf("wayland-info's tablets and seat:\n%s\n",
                tabletAt == std::string::npos ? info.c_str() : info.substr(tabletAt).c_str());
    EXPECT_NE(info.find("tablet: quillo pen"), std::string::npos) << info;
    EXPECT_NE(info.find("tablet_tool: pen"), std::string::npos) << info;
    const auto hasLine = [&](std::initializer_list<const char*> words) {
        std::size_t start = 0;
        while (start < info.size()) {
            const std::size_t end = std::min(info.find('\n', start), info.size());
            const std::string line = info.substr(start, end - start);
            if (std::all_of(words.begin(), words.end(), [&](const char* word) {
                    return line.find(word) != std::string::npos;
                })) {
                return true;
            }
            start = end + 1;
        }
        return false;
    };
    EXPECT_TRUE(hasLine({"capabilities:", "tilt", "pressure", "rotation"})) << info;
    EXPECT_TRUE(hasLine({"capabilities:", "pointer", "touch"})) << info;
    const auto tools = client_.tools();
    ASSERT_FALSE(tools.empty());
    const auto& capabilities = tools.front().capabilities;
    for (const std::uint32_t wanted :
         {ZWP_TABLET_TOOL_V2_CAPABILITY_PRESSURE, ZWP_TABLET_TOOL_V2_CAPABILITY_TILT,
          ZWP_TABLET_TOOL_V2_CAPABILITY_ROTATION}) {
        EXPECT_NE(std::find(capabilities.begin(), capabilities.end(), wanted), capabilities.end())
            << "capability " << wanted;
    }

    const std::size_t before = client_.events().size();
    kill(pen.pid(), SIGTERM);
    while (pen.running()) client_.readFor(20ms);
    client_.readFor(500ms);
    const Events after(client_.events().begin() + static_cast<std::ptrdiff_t>(before),
                       client_.events().end());
    std::printf("after SIGTERM:\n%s", describe(after).c_str());
    const auto up = find(after, Kind::Up);
    const auto out = find(after, Kind::ProximityOut);
    ASSERT_TRUE(up && out) << describe(after);
    EXPECT_LT(*up, *out);
    EXPECT_TRUE(has(after, Kind::TouchUp)) << describe(after);
    EXPECT_TRUE(WIFEXITED(pen.status()) && WEXITSTATUS(pen.status()) == 128 + SIGTERM)
        << pen.output();
}

// SIGKILL while touching: nothing of quillo runs; the kernel releases the
// devices' keys as it removes them. The test prints what the client sees.
TEST_F(PenOnWayland, KilledWhileTouchingTheTipGoesUpAsTheDeviceGoes) {
    PenProcess pen({"draw", "--backend", "uinput", "--duration-ms", "20000", "200,200 900,600"},
                   "");
    ASSERT_TRUE(pen.started());
    ASSERT_TRUE(client_.waitFor([](const Events& e) { return has(e, Kind::Down); }))
        << describe(client_.events()) << "quillo-pen: " << pen.output();
    const std::size_t before = client_.events().size();
    kill(pen.pid(), SIGKILL);
    ASSERT_TRUE(pen.await(5s));
    client_.readFor(1000ms);
    const Events after(client_.events().begin() + static_cast<std::ptrdiff_t>(before),
                       client_.events().end());
    std::printf("after SIGKILL:\n%s", describe(after).c_str());
    const auto up = find(after, Kind::Up);
    const auto out = find(after, Kind::ProximityOut);
    const auto gone = find(after, Kind::TabletRemoved);
    ASSERT_TRUE(up && out && gone) << describe(after);
    EXPECT_LT(*up, *out);
    EXPECT_LT(*out, *gone);
}

// Two outputs side by side: a stroke on the second lands on its surface at
// the pixels sent.
TEST(PenOnTwoOutputs, AStrokeOnTheSecondOutputLandsOnIt) {
    if (PenProcess::program() == nullptr) GTEST_SKIP() << "QUILLO_VM_PEN names no quillo-pen";
    ASSERT_EQ(std::system("/usr/bin/swaymsg -q create_output"), 0);
    // The compositor places the new output as its configuration says, after
    // announcing it.
    const std::string screensCommand =
        std::string(PenProcess::program()) + " screens --backend uinput";
    std::string screens;
    for (int tries = 0; tries < 50; ++tries) {
        screens = outputOf(screensCommand);
        if (screens.find("1280x800 at 1280,0") != std::string::npos) break;
        std::this_thread::sleep_for(100ms);
    }
    std::printf("quillo-pen screens:\n%s", screens.c_str());
    ASSERT_NE(screens.find("1280x800 at 0,0"), std::string::npos) << screens;
    ASSERT_NE(screens.find("1280x800 at 1280,0"), std::string::npos) << screens;
    WaylandClient client;
    ASSERT_TRUE(client.ready());
    ASSERT_EQ(client.outputs().size(), 2U);
    const auto& second = client.outputs()[1];
    EXPECT_EQ(second.width, 1280);
    EXPECT_EQ(second.height, 800);

    PenProcess pen(
        {"draw", "--backend", "uinput", "--screen", "1", "--duration-ms", "300", "100,100 300,200"},
        "");
    ASSERT_TRUE(pen.started());
    while (pen.running()) client.readFor(20ms);
    EXPECT_TRUE(WIFEXITED(pen.status()) && WEXITSTATUS(pen.status()) == 0) << pen.output();
    client.readFor(300ms);
    const Events& events = client.events();
    const auto in = find(events, Kind::ProximityIn);
    ASSERT_TRUE(in) << describe(events);
    EXPECT_EQ(events[*in].surface, 1) << describe(events);
    const auto motions = motionsOf(events);
    ASSERT_FALSE(motions.empty()) << describe(events);
    EXPECT_TRUE(near(motions.front(), 100, 100)) << describe(events);
    EXPECT_TRUE(near(motions.back(), 300, 200)) << describe(events);
    for (const WaylandEvent& motion : motions) {
        EXPECT_TRUE(onSegment(motion, 100, 100, 300, 200)) << describe(events);
    }
}

}  // namespace
