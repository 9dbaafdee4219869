// Runs inside the test virtual machine with QUILLO_BACKEND=uinput and
// QUILLO_UINPUT_SCREEN=1280x800: the public API drives a kernel pen tablet
// and a touchscreen, whose events are read back from their nodes among
// /dev/input/event*; and
// quillo-pen (at QUILLO_VM_PEN) replays a recording onto one, and is killed
// while touching.
#include <gtest/gtest.h>
#include <signal.h>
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
#include "uinput/pen_process.h"

namespace {

using quillo::uinput::vm::Event;
using quillo::uinput::vm::EventReader;
using quillo::uinput::vm::Frame;
using quillo::uinput::vm::PenProcess;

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

// Two fingers down, moving apart, one lifted, then the other: each frame
// of the API is one frame of the kernel's multitouch protocol.
TEST(UinputThroughTheApi, TwoFingersDriveTheTouchscreen) {
    auto [touch, err] = quillo::CreateTouchForScreen(0, 2);
    ASSERT_FALSE(err) << err.Text();
    EventReader node(EventReader::nodeNamed("quillo touchscreen"));
    ASSERT_NE(node.evdev(), nullptr) << "no event node of the quillo touchscreen";
    const input_absinfo* x = libevdev_get_abs_info(node.evdev(), ABS_MT_POSITION_X);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->maximum, 1279);

    const auto fingers = [](std::int32_t left, std::int32_t right) {
        return std::vector<quillo::TouchContact>{
            {.Id = 0, .X = left, .Y = 400, .Width = 12, .Height = 8},
            {.Id = 1, .X = right, .Y = 400, .Width = 12, .Height = 8}};
    };
    EXPECT_FALSE(touch->Send(fingers(600, 680)));
    EXPECT_FALSE(touch->Send(fingers(580, 700)));
    EXPECT_FALSE(touch->Send(fingers(560, 720)));
    EXPECT_FALSE(touch->Send(std::vector<quillo::TouchContact>{fingers(560, 720)[1]}));
    EXPECT_FALSE(touch->Send({}));
    EXPECT_EQ(
        node.frames(),
        (std::vector<Frame>{
            {{EV_ABS, ABS_MT_TRACKING_ID, 0},
             {EV_ABS, ABS_MT_POSITION_X, 600},
             {EV_ABS, ABS_MT_POSITION_Y, 400},
             {EV_ABS, ABS_MT_PRESSURE, 512},
             {EV_ABS, ABS_MT_TOUCH_MAJOR, 12},
             {EV_ABS, ABS_MT_TOUCH_MINOR, 8},
             {EV_ABS, ABS_MT_ORIENTATION, 90},
             {EV_ABS, ABS_MT_SLOT, 1},
             {EV_ABS, ABS_MT_TRACKING_ID, 1},
             {EV_ABS, ABS_MT_POSITION_X, 680},
             {EV_ABS, ABS_MT_POSITION_Y, 400},
             {EV_ABS, ABS_MT_PRESSURE, 512},
             {EV_ABS, ABS_MT_TOUCH_MAJOR, 12},
             {EV_ABS, ABS_MT_TOUCH_MINOR, 8},
             {EV_ABS, ABS_MT_ORIENTATION, 90},
             {EV_KEY, BTN_TOUCH, 1},
             {EV_ABS, ABS_X, 600},
             {EV_ABS, ABS_Y, 400},
             {EV_ABS, ABS_PRESSURE, 512}},
            {{EV_ABS, ABS_MT_SLOT, 0},
             {EV_ABS, ABS_MT_POSITION_X, 580},
             {EV_ABS, ABS_MT_SLOT, 1},
             {EV_ABS, ABS_MT_POSITION_X, 700},
             {EV_ABS, ABS_X, 580}},
            {{EV_ABS, ABS_MT_SLOT, 0},
             {EV_ABS, ABS_MT_POSITION_X, 560},
             {EV_ABS, ABS_MT_SLOT, 1},
             {EV_ABS, ABS_MT_POSITION_X, 720},
             {EV_ABS, ABS_X, 560}},
            // The first finger lifted: the second leads the
            // single-touch axes.
            {{EV_ABS, ABS_MT_SLOT, 0}, {EV_ABS, ABS_MT_TRACKING_ID, -1}, {EV_ABS, ABS_X, 720}},
            {{EV_ABS, ABS_MT_SLOT, 1},
             {EV_ABS, ABS_MT_TRACKING_ID, -1},
             {EV_KEY, BTN_TOUCH, 0},
             {EV_ABS, ABS_PRESSURE, 0}},
        }));

    touch->Destroy();
    node.wait(1000);
    EXPECT_EQ(node.frames(), std::vector<Frame>{});
    EXPECT_TRUE(node.gone());
    EXPECT_EQ(touch->Send(fingers(1, 2)).Text(), "the touch device has been destroyed");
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

// The node of the tablet quillo-pen makes, as a reader looking for it finds
// it; empty if none comes within 20 seconds.
std::string penNodeOnceMade() {
    const auto givenUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string node;
    while (node.empty() && std::chrono::steady_clock::now() < givenUp) {
        node = EventReader::nodeNamed("quillo pen");
        if (node.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return node;
}

// Every frame until quillo-pen ends.
std::vector<Frame> framesUntilTheEnd(EventReader& reader, PenProcess& pen) {
    std::vector<Frame> frames;
    while (pen.running() && !reader.gone()) {
        reader.wait(10);
        const auto more = reader.frames();
        frames.insert(frames.end(), more.begin(), more.end());
    }
    pen.await(std::chrono::seconds(20));
    const auto last = reader.frames();
    frames.insert(frames.end(), last.begin(), last.end());
    return frames;
}

// A recording that starts in range: its first frame is the pen entering,
// which a reader sees only if it has opened the node before it. Like udev
// and libinput, which take a while to open a new tablet, this reader opens
// the node a fifth of a second after it appears; quillo-pen waits its
// default settle time for such readers.
TEST(UinputThroughQuilloPen, AReaderStartedBeforeItSeesTheFirstFrame) {
    if (PenProcess::program() == nullptr) GTEST_SKIP() << "QUILLO_VM_PEN names no quillo-pen";
    const char* recording = "/tmp/stroke.jsonl";
    std::ofstream(recording)
        << R"({"type":"pointerover","pointerType":"pen","timeStamp":0,"screenX":300,"screenY":200})"
           "\n"
           R"({"type":"pointerdown","pointerType":"pen","timeStamp":400,"screenX":310,"screenY":210,"pressure":0.5,"tiltX":30,"buttons":1})"
           "\n"
           R"({"type":"pointermove","pointerType":"pen","timeStamp":420,"screenX":330,"screenY":230,"pressure":0.25,"tiltX":30,"buttons":1})"
           "\n"
           R"({"type":"pointerup","pointerType":"pen","timeStamp":440,"screenX":330,"screenY":230})"
           "\n"
           R"({"type":"pointerout","pointerType":"pen","timeStamp":460,"screenX":330,"screenY":230})"
           "\n";

    PenProcess pen({"play", "--backend", "uinput", recording}, "");
    ASSERT_TRUE(pen.started());
    const std::string node = penNodeOnceMade();
    ASSERT_FALSE(node.empty()) << "quillo-pen made no tablet";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EventReader reader(node);
    ASSERT_NE(reader.evdev(), nullptr) << "the tablet went before its stroke";
    const std::vector<Frame> frames = framesUntilTheEnd(reader, pen);
    ASSERT_TRUE(WIFEXITED(pen.status())) << "quillo-pen did not end";
    EXPECT_EQ(WEXITSTATUS(pen.status()), 0) << pen.output();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front(),
              (Frame{{EV_ABS, ABS_X, 300}, {EV_ABS, ABS_Y, 200}, {EV_KEY, BTN_TOOL_PEN, 1}}));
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

// SIGKILL cannot be caught: the kernel closes the uinput descriptor and
// removes the tablet. As it does, it releases every key still held in one
// last frame (position and pressure stay as they were); then the node
// answers ENODEV, and whatever a reader had not read yet is dropped.
TEST(UinputThroughQuilloPen, KilledWhileTouchingTheKernelReleasesTheTouchAndTheTool) {
    if (PenProcess::program() == nullptr) GTEST_SKIP() << "QUILLO_VM_PEN names no quillo-pen";
    PenProcess pen(
        {"draw", "--backend", "uinput", "--barrel", "--duration-ms", "20000", "100,100 1000,700"},
        "0");
    ASSERT_TRUE(pen.started());
    const std::string node = penNodeOnceMade();
    ASSERT_FALSE(node.empty()) << "quillo-pen made no tablet";
    EventReader waiting(node);
    EventReader behind(node);
    ASSERT_NE(waiting.evdev(), nullptr);
    ASSERT_NE(behind.evdev(), nullptr);
    const auto givenUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (libevdev_get_event_value(waiting.evdev(), EV_KEY, BTN_TOUCH) == 0 &&
           std::chrono::steady_clock::now() < givenUp) {
        waiting.wait(10);
        waiting.frames();
    }
    ASSERT_EQ(libevdev_get_event_value(waiting.evdev(), EV_KEY, BTN_TOUCH), 1)
        << "no touch; quillo-pen: " << pen.output();
    waiting.frames();

    // Killed while this reader waits on the node, as a compositor does.
    std::thread killer([&pen] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(pen.pid(), SIGKILL);
    });
    std::vector<Frame> frames;
    while (!waiting.gone() && std::chrono::steady_clock::now() < givenUp) {
        waiting.wait(100);
        const auto more = waiting.frames();
        frames.insert(frames.end(), more.begin(), more.end());
    }
    killer.join();
    ASSERT_TRUE(pen.await(std::chrono::seconds(5)));
    EXPECT_TRUE(WIFSIGNALED(pen.status()) && WTERMSIG(pen.status()) == SIGKILL);
    EXPECT_TRUE(waiting.gone());
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(),
              (Frame{{EV_KEY, BTN_TOOL_PEN, 0}, {EV_KEY, BTN_TOUCH, 0}, {EV_KEY, BTN_STYLUS, 0}}))
        << testing::PrintToString(frames);

    // A reader that had fallen behind gets nothing more, not even that frame.
    EXPECT_EQ(behind.frames(), std::vector<Frame>{});
    EXPECT_TRUE(behind.gone());
}

}  // namespace
