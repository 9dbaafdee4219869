// Runs inside the test virtual machine, where /dev/uinput exists: creates the
// pen tablet, reads its events back from the kernel's event node and checks
// the frames of each pen state and the capabilities a tablet needs.
#include "uinput/tablet.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "uinput/event_reader.h"

namespace quillo::uinput {
namespace {

using vm::EventReader;
using vm::Frame;

// The reader here opens the node itself, right after creation.
constexpr std::chrono::milliseconds noSettle{0};

// Gives each test its own new tablet and a reader already open on its event node, so the axis and
// key values held by the kernel start afresh and no test sees another's events.
class UinputTabletInVm : public ::testing::Test {
protected:
    // A fatal assertion here ends SetUp, and the framework then skips the test body, so the tests
    // can use both pointers without checking them.
    void SetUp() override {
        auto [created, err] = UinputTablet::Create(TabletArea{0, 0, 1920, 1080}, noSettle);
        ASSERT_FALSE(err) << err.Text();
        tablet = std::move(created);
        // The node's path is known only once the device exists, and the kernel queues events for a
        // reader only from its opening on. Nothing may be sent before this line, or the first
        // frames would be lost to the test.
        reader = std::make_unique<EventReader>(tablet->DeviceNode());
        ASSERT_NE(reader->evdev(), nullptr) << "cannot read " << tablet->DeviceNode();
    }

    std::vector<Frame> send(const PenState& state) {
        // The error is checked with EXPECT because ASSERT returns without a value and so cannot be
        // used in this function. After a failed send the frames are still read, and the caller's
        // comparison fails too.
        const Error err = tablet->Send(state);
        EXPECT_FALSE(err) << err.Text();
        return reader->frames();
    }

    // Declared before the reader, so it is destroyed after it: the node is closed before its
    // device goes away.
    std::unique_ptr<UinputTablet> tablet;
    std::unique_ptr<EventReader> reader;
};

// The kernel passes on only the values that changed, so each expected frame
// lists what a pen state changes.
TEST_F(UinputTabletInVm, PenStatesBecomeTabletFrames) {
    struct Step {
        const char* what;
        // Fields a step leaves out take their defaults, which put the pen in range and touching
        // nothing; that is why a bare position is a hover.
        PenState state;
        // Empty when the state must send nothing. A change of tool takes two frames, the old tool
        // leaving in the first and the new one entering in the second, so no frame holds both.
        std::vector<Frame> frames;
    };
    // The order matters, since each step lists changes against the values left by the one before.
    // The third step clamps X 5000 to 1919 and tilt 120 to 90; the fourth asks for exactly 1919
    // and 90, so neither axis appears in its frame. Rotation 400 wraps to 40 and is sent as 40 +
    // 270 = 310, and the fourth step's 40 gives 310 again, so ABS_Z is missing there as well.
    const Step steps[] = {
        {"hover enters proximity with the pen tool",
         {.X = 100, .Y = 200},
         {{{EV_ABS, ABS_X, 100}, {EV_ABS, ABS_Y, 200}, {EV_KEY, BTN_TOOL_PEN, 1}}}},
        {"touch down with pressure, tilt and rotation",
         {.X = 110, .Y = 200, .Pressure = 512, .TiltX = 30, .TiltY = -20, .Rotation = 45},
         {{{EV_ABS, ABS_X, 110},
           {EV_ABS, ABS_PRESSURE, 512},
           {EV_ABS, ABS_TILT_X, 30},
           {EV_ABS, ABS_TILT_Y, -20},
           {EV_ABS, ABS_Z, 315},  // libinput adds a quarter turn
           {EV_KEY, BTN_TOUCH, 1}}}},
        {"stroke beyond the limits is clamped; rotation wraps",
         {.X = 5000, .Y = -7, .Pressure = 4000, .TiltX = 120, .TiltY = -20, .Rotation = 400},
         {{{EV_ABS, ABS_X, 1919},
           {EV_ABS, ABS_Y, 0},
           {EV_ABS, ABS_PRESSURE, 1024},
           {EV_ABS, ABS_TILT_X, 90},
           {EV_ABS, ABS_Z, 310}}}},
        {"lift and press the barrel button while hovering",
         {.X = 1919, .Y = 0, .TiltX = 90, .TiltY = -20, .Rotation = 40, .Barrel = true},
         {{{EV_ABS, ABS_PRESSURE, 0}, {EV_KEY, BTN_TOUCH, 0}, {EV_KEY, BTN_STYLUS, 1}}}},
        {"the eraser end: the pen leaves proximity, the rubber enters and touches",
         {.X = 300, .Y = 300, .Pressure = 100, .Eraser = true},
         {{{EV_KEY, BTN_STYLUS, 0}, {EV_KEY, BTN_TOOL_PEN, 0}},
          {{EV_ABS, ABS_X, 300},
           {EV_ABS, ABS_Y, 300},
           {EV_ABS, ABS_PRESSURE, 100},
           {EV_ABS, ABS_TILT_X, 0},
           {EV_ABS, ABS_TILT_Y, 0},
           {EV_ABS, ABS_Z, 270},
           {EV_KEY, BTN_TOOL_RUBBER, 1},
           {EV_KEY, BTN_TOUCH, 1}}}},
        {"eraser stroke",
         {.X = 340, .Y = 310, .Pressure = 100, .Eraser = true},
         {{{EV_ABS, ABS_X, 340}, {EV_ABS, ABS_Y, 310}}}},
        {"leaving range lifts first, then clears the tool",
         {.X = 340, .Y = 310, .Pressure = 100, .Eraser = true, .InRange = false},
         {{{EV_ABS, ABS_PRESSURE, 0}, {EV_KEY, BTN_TOUCH, 0}}, {{EV_KEY, BTN_TOOL_RUBBER, 0}}}},
        {"out of range stays silent", {.InRange = false}, {}},
        {"back in range with the pen tool", {.X = 340, .Y = 310}, {{{EV_KEY, BTN_TOOL_PEN, 1}}}},
        {"touch with the barrel button held",
         {.X = 350, .Y = 320, .Pressure = 200, .Barrel = true},
         {{{EV_ABS, ABS_X, 350},
           {EV_ABS, ABS_Y, 320},
           {EV_ABS, ABS_PRESSURE, 200},
           {EV_KEY, BTN_TOUCH, 1},
           {EV_KEY, BTN_STYLUS, 1}}}},
        {"a cancel while touching lifts and leaves in one frame, where the pen was",
         {.X = 900, .Y = 900, .Pressure = 500, .Canceled = true},
         {{{EV_ABS, ABS_PRESSURE, 0},
           {EV_KEY, BTN_TOUCH, 0},
           {EV_KEY, BTN_STYLUS, 0},
           {EV_KEY, BTN_TOOL_PEN, 0}}}},
        {"a cancel out of range sends nothing", {.X = 900, .Canceled = true}, {}},
        {"hover again",
         {.X = 360, .Y = 330},
         {{{EV_ABS, ABS_X, 360}, {EV_ABS, ABS_Y, 330}, {EV_KEY, BTN_TOOL_PEN, 1}}}},
        {"a cancel while hovering leaves",
         {.X = 10, .Canceled = true},
         {{{EV_KEY, BTN_TOOL_PEN, 0}}}},
    };
    for (const Step& step : steps) {
        // Both the order of events within a frame and the split into frames count in this
        // comparison. A failed step does not stop the loop, but later steps may then fail only
        // because the kernel holds other values than they assume.
        EXPECT_EQ(send(step.state), step.frames) << step.what;
    }
}

TEST_F(UinputTabletInVm, AnnouncesWhatATabletNeeds) {
    libevdev* evdev = reader->evdev();
    EXPECT_STREQ(libevdev_get_name(evdev), "quillo pen");
    // This property marks a device whose coordinates map straight to a screen, unlike a pad that
    // moves a pointer.
    EXPECT_TRUE(libevdev_has_property(evdev, INPUT_PROP_DIRECT));
    vm::expectKeys(evdev, {BTN_TOOL_PEN, BTN_TOOL_RUBBER, BTN_TOUCH, BTN_STYLUS}, true);
    // A finger tool or mouse buttons would make input stacks take it for a
    // touchpad or a mouse; multitouch axes for a touchscreen.
    vm::expectKeys(evdev, {BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP, BTN_LEFT, BTN_RIGHT, BTN_MOUSE},
                   false);
    EXPECT_FALSE(libevdev_has_event_type(evdev, EV_REL));
    EXPECT_FALSE(libevdev_has_event_code(evdev, EV_ABS, ABS_MT_POSITION_X));

    // Positions end at the size less one, 1920 giving 1919, and ABS_Z ends at 359 because a full
    // turn wraps to 0. The last number of a row is the axis resolution, per millimetre for
    // positions and per radian for tilt, with 0 for none.
    vm::expectAbsAxes(evdev, {
                                 {ABS_X, 0, 1919, tabletPixelsPerMillimetre},
                                 {ABS_Y, 0, 1079, tabletPixelsPerMillimetre},
                                 {ABS_PRESSURE, 0, 1024, 0},
                                 {ABS_TILT_X, -90, 90, tabletTiltPerRadian},
                                 {ABS_TILT_Y, -90, 90, tabletTiltPerRadian},
                                 {ABS_Z, 0, 359, 0},
                             });
}

TEST(UinputTabletCreation, ADeviceThatCannotBeOpenedSaysWhatToDo) {
    // The third argument replaces the default device path. Opening it fails before any device is
    // needed, so this test does without the fixture.
    auto [tablet, err] = UinputTablet::Create(TabletArea{}, noSettle, "/dev/no-such-uinput");
    EXPECT_EQ(tablet, nullptr);
    EXPECT_EQ(err.Text(),
              "cannot open /dev/no-such-uinput (No such file or directory): load the uinput "
              "module (modprobe uinput) and give this user read and write access to "
              "/dev/no-such-uinput");
}

}  // namespace
}  // namespace quillo::uinput
