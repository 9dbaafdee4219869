// Runs inside the test virtual machine with QUILLO_BACKEND=uinput and
// QUILLO_UINPUT_SCREEN=1280x800: the public API drives a kernel pen tablet,
// whose events are read back from its node among /dev/input/event*.
#include <gtest/gtest.h>

#include <vector>

#include "quillo/backend.h"
#include "quillo/quillo.h"
#include "uinput/event_reader.h"

namespace {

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
    EventReader node(EventReader::nodeNamed("quillo pen"));
    ASSERT_NE(node.evdev(), nullptr) << "no event node of the quillo pen";
    EXPECT_FALSE(pointer->Send({.X = 5000, .Y = -30}));
    EXPECT_EQ(node.frames(), (std::vector<Frame>{
                                 {{EV_ABS, ABS_X, 1279}, {EV_KEY, BTN_TOOL_PEN, 1}},
                             }));
}

}  // namespace
