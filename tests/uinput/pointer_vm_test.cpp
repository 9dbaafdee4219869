// Runs inside the test virtual machine with QUILLO_BACKEND=uinput and
// QUILLO_UINPUT_SCREEN=1280x800: the public API drives a kernel pen tablet,
// whose events are read back from its node among /dev/input/event*; and
// quillo-pen (at QUILLO_VM_PEN) replays a recording onto one.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "quillo/backend.h"
#include "quillo/quillo.h"
#include "uinput/event_reader.h"

namespace {

using quillo::uinput::vm::Event;
using quillo::uinput::vm::EventReader;
using quillo::uinput::vm::Frame;

TEST(UinputThroughTheApi, TheEnvironmentChoosesTheBackendAndItsScreen) {
    EXPECT_EQ(quillo::BackendName(), "uinput");
    const auto [screen, err] = quillo::GetScreenSet().GetScreen(0);
    ASSERT_FALSE(err) << err.Text();
    EXPECT_EQ(screen.Width, 1280);
    EXPECT_EQ(screen.Height, 800);
    EXPECT_EQ(quillo::GetScreenSet().count, 1);
    EXPECT_TRUE(quillo::SelectBackend("simulated").Text().empty());
    EXPECT_TRUE(quillo::SelectBackend("uinput").Text().empty());
}

TEST(UinputThroughTheApi, APointerDrivesTheTablet) {
    auto [pointer, err] = quillo::CreatePointerForScreen(0);
    ASSERT_FALSE(err) << err.Text();
    EventReader node(EventReader::nodeNamed("quillo pen"));
    ASSERT_NE(node.evdev(), nullptr) << "no event node of the quillo pen";
    const input_absinfo* x = libevdev_get_abs_info(node.evdev(), ABS_X);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->maximum, 1279);

    EXPECT_FALSE(pointer->Update(640, 400, 0));
    EXPECT_EQ(node.frames(),
              (std::vector<Frame>{
                  {{EV_ABS, ABS_X, 640}, {EV_ABS, ABS_Y, 400}, {EV_KEY, BTN_TOOL_PEN, 1}},
              }));
    EXPECT_FALSE(pointer->Send(
        {.X = 650, .Y = 410, .Pressure = 300, .TiltX = -40, .TiltY = 25, .Rotation = 90}));
    EXPECT_FALSE(pointer->Send({.X = 660,
                                .Y = 410,
                                .Pressure = 300,
                                .TiltX = -40,
                                .TiltY = 25,
                                .Rotation = 90,
                                .Barrel = true}));
    EXPECT_FALSE(pointer->Send({.X = 700, .Y = 420, .Pressure = 80, .Eraser = true}));
    EXPECT_FALSE(pointer->Send({.X = 700, .Y = 420, .Eraser = true, .InRange = false}));
    EXPECT_EQ(node.frames(), (std::vector<Frame>{
                                 {{EV_ABS, ABS_X, 650},
                                  {EV_ABS, ABS_Y, 410},
                                  {EV_ABS, ABS_PRESSURE, 300},
                                  {EV_ABS, ABS_TILT_X, -40},
                                  {EV_ABS, ABS_TILT_Y, 25},
                                  {EV_ABS, ABS_Z, 0},  // 90 less the quarter turn libinput adds
                                  {EV_KEY, BTN_TOUCH, 1}},
                                 {{EV_ABS, ABS_X, 660}, {EV_KEY, BTN_STYLUS, 1}},
                                 {{EV_ABS, ABS_PRESSURE, 0}, {EV_KEY, BTN_TOUCH, 0}},
                                 {{EV_KEY, BTN_STYLUS, 0}, {EV_KEY, BTN_TOOL_PEN, 0}},
                                 {{EV_ABS, ABS_X, 700},
                                  {EV_ABS, ABS_Y, 420},
                                  {EV_ABS, ABS_PRESSURE, 80},
                                  {EV_ABS, ABS_TILT_X, 0},
                                  {EV_ABS, ABS_TILT_Y, 0},
                                  {EV_ABS, ABS_Z, 270},
                                  {EV_KEY, BTN_TOOL_RUBBER, 1},
                                  {EV_KEY, BTN_TOUCH, 1}},
                                 {{EV_ABS, ABS_PRESSURE, 0}, {EV_KEY, BTN_TOUCH, 0}},
                                 {{EV_KEY, BTN_TOOL_RUBBER, 0}},
                             }));

    pointer->Destroy();
    EXPECT_EQ(pointer->Send({.X = 1, .Y = 1}).Text(),
              "uinput: the pen's device has been destroyed");
    EXPECT_EQ(quillo::SelectBackend("simulated").Text(),
              "the back end cannot change once a pointer has been created");
}

TEST(UinputThroughTheApi, ADesktopPointerStaysOnTheTablet) {
    auto [pointer, err] = quillo::CreatePointerForDesktop();
    ASSERT_FALSE(err) << err.Text();
    EventReader node(EventReader::nodeNamed("quillo pen"));
    ASSERT_NE(node.evdev(), nullptr) << "no event node of the quillo pen";
    EXPECT_FALSE(pointer->Send({.X = 5000, .Y = -30}));
    EXPECT_EQ(node.frames(), (std::vector<Frame>{
                                 {{EV_ABS, ABS_X, 1279}, {EV_KEY, BTN_TOOL_PEN, 1}},
                             }));
}

// Every event of the frames, in order.
std::vector<Event> eventsOf(const std::vector<Frame>& frames) {
    std::vector<Event> events;
    for (const Frame& frame : frames) events.insert(events.end(), frame.begin(), frame.end());
    return events;
}

// Whether `wanted` occur in `events` in this order, others between them.
bool inOrder(const std::vector<Event>& events, const std::vector<Event>& wanted) {
    std::size_t next = 0;
    for (const Event& event : events) {
        if (next < wanted.size() && event == wanted[next]) ++next;
    }
    return next == wanted.size();
}

TEST(UinputThroughQuilloPen, ARecordingArrivesOnTheTablet) {
    const char* pen = std::getenv("QUILLO_VM_PEN");
    if (pen == nullptr) GTEST_SKIP() << "QUILLO_VM_PEN names no quillo-pen";
    // A second of hover first, so that the device's node is open before the
    // stroke begins: a node only sees events from its opening on.
    const char* recording = "/tmp/stroke.jsonl";
    std::ofstream(recording)
        << R"({"type":"pointerover","pointerType":"pen","timeStamp":0,"screenX":300,"screenY":200})"
           "\n"
           R"({"type":"pointerdown","pointerType":"pen","timeStamp":1000,"screenX":310,"screenY":210,"pressure":0.5,"tiltX":30,"buttons":1})"
           "\n"
           R"({"type":"pointermove","pointerType":"pen","timeStamp":1020,"screenX":330,"screenY":230,"pressure":0.25,"tiltX":30,"buttons":1})"
           "\n"
           R"({"type":"pointerup","pointerType":"pen","timeStamp":1040,"screenX":330,"screenY":230})"
           "\n"
           R"({"type":"pointerout","pointerType":"pen","timeStamp":1060,"screenX":330,"screenY":230})"
           "\n";

    std::string command = pen;
    std::string play = "play", backend = "--backend", uinput = "uinput", file = recording;
    char* argv[] = {command.data(), play.data(), backend.data(),
                    uinput.data(),  file.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, pen, nullptr, nullptr, argv, environ), 0);

    const auto givenUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string node;
    while (node.empty() && std::chrono::steady_clock::now() < givenUp) {
        node = EventReader::nodeNamed("quillo pen");
        if (node.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(node.empty()) << "quillo-pen made no tablet";
    EventReader reader(node);
    std::vector<Frame> frames;
    int status = -1;
    while (waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < givenUp) {
        const auto more = reader.frames();
        frames.insert(frames.end(), more.begin(), more.end());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto last = reader.frames();
    frames.insert(frames.end(), last.begin(), last.end());
    ASSERT_TRUE(WIFEXITED(status)) << "quillo-pen did not end";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(inOrder(eventsOf(frames), {{EV_ABS, ABS_X, 310},
                                           {EV_ABS, ABS_Y, 210},
                                           {EV_ABS, ABS_PRESSURE, 512},
                                           {EV_ABS, ABS_TILT_X, 30},
                                           {EV_KEY, BTN_TOUCH, 1},
                                           {EV_ABS, ABS_X, 330},
                                           {EV_ABS, ABS_PRESSURE, 256},
                                           {EV_KEY, BTN_TOUCH, 0},
                                           {EV_KEY, BTN_TOOL_PEN, 0}}))
        << testing::PrintToString(frames);
    std::remove(recording);
}

}  // namespace
