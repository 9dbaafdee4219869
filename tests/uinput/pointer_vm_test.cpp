// Runs inside the test virtual machine with QUILLO_BACKEND=uinput and
// QUILLO_UINPUT_SCREEN=1280x800: the public API drives a kernel pen tablet,
// whose events are read back from its node among /dev/input/event*.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "quillo/backend.h"
#include "quillo/quillo.h"

namespace {

struct Event {
    unsigned type;
    unsigned code;
    int value;
    friend bool operator==(const Event&, const Event&) = default;
};

void PrintTo(const Event& event, std::ostream* out) {
    *out << libevdev_event_code_get_name(event.type, event.code) << "=" << event.value;
}

using Frame = std::vector<Event>;

// The event node of the pen tablet, opened for reading.
class PenNode {
public:
    PenNode() {
        DIR* input = opendir("/dev/input");
        if (input == nullptr) return;
        while (const dirent* entry = readdir(input)) {
            if (std::strncmp(entry->d_name, "event", 5) != 0) continue;
            const std::string node = std::string("/dev/input/") + entry->d_name;
            const int fd = open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            libevdev* evdev = nullptr;
            if (fd >= 0 && libevdev_new_from_fd(fd, &evdev) == 0 &&
                std::strcmp(libevdev_get_name(evdev), "quillo pen") == 0) {
                fd_ = fd;
                evdev_ = evdev;
                break;
            }
            libevdev_free(evdev);
            if (fd >= 0) close(fd);
        }
        closedir(input);
    }
    ~PenNode() {
        libevdev_free(evdev_);
        if (fd_ >= 0) close(fd_);
    }
    PenNode(const PenNode&) = delete;
    PenNode& operator=(const PenNode&) = delete;

    bool found() const { return evdev_ != nullptr; }
    libevdev* evdev() const { return evdev_; }

    std::vector<Frame> frames() {
        std::vector<Frame> frames;
        Frame frame;
        input_event event{};
        while (libevdev_next_event(evdev_, LIBEVDEV_READ_FLAG_NORMAL, &event) ==
               LIBEVDEV_READ_STATUS_SUCCESS) {
            if (event.type == EV_SYN && event.code == SYN_REPORT) {
                frames.push_back(frame);
                frame.clear();
            } else {
                frame.push_back(Event{event.type, event.code, event.value});
            }
        }
        return frames;
    }

private:
    int fd_ = -1;
    libevdev* evdev_ = nullptr;
};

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
    PenNode node;
    ASSERT_TRUE(node.found());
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
                                  {EV_ABS, ABS_Z, 90},
                                  {EV_KEY, BTN_TOUCH, 1}},
                                 {{EV_ABS, ABS_X, 660}, {EV_KEY, BTN_STYLUS, 1}},
                                 {{EV_ABS, ABS_PRESSURE, 0}, {EV_KEY, BTN_TOUCH, 0}},
                                 {{EV_KEY, BTN_STYLUS, 0}, {EV_KEY, BTN_TOOL_PEN, 0}},
                                 {{EV_ABS, ABS_X, 700},
                                  {EV_ABS, ABS_Y, 420},
                                  {EV_ABS, ABS_PRESSURE, 80},
                                  {EV_ABS, ABS_TILT_X, 0},
                                  {EV_ABS, ABS_TILT_Y, 0},
                                  {EV_ABS, ABS_Z, 0},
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
    PenNode node;
    ASSERT_TRUE(node.found());
    EXPECT_FALSE(pointer->Send({.X = 5000, .Y = -30}));
    EXPECT_EQ(node.frames(), (std::vector<Frame>{
                                 {{EV_ABS, ABS_X, 1279}, {EV_KEY, BTN_TOOL_PEN, 1}},
                             }));
}

}  // namespace
