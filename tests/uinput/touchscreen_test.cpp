// The touchscreen's frames: outside the virtual machine as written (what the
// kernel would pass on), and inside it read back from the kernel's event
// node, together with the capabilities a touchscreen needs.
#include "uinput/touchscreen.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "uinput/event_reader.h"

namespace quillo::uinput {
namespace {

using vm::EventReader;
using vm::Frame;

// The limits expected below follow from this size: positions end at 1919 and 1079, and a contact's
// size ends at 2203, the diagonal sqrt(1920² + 1080²) = 2202.9 rounded up.
constexpr TabletArea area{0, 0, 1920, 1080};

// A test's record of the frames written.
class FrameRecord final : public EventSink {
public:
    Error Write(unsigned type, unsigned code, int value) override {
        // SYN_REPORT closes a frame and is not stored itself. One that comes with no events before
        // it still records an empty frame, so a step that expects no frames also fails on a stray
        // report.
        if (type == EV_SYN && code == SYN_REPORT) {
            frames.push_back(open);
            open.clear();
        } else {
            open.push_back({type, code, value});
        }
        return Error{};
    }

    // The frames written since the last call.
    std::vector<Frame> take() {
        // Events left open here were written without a closing report, and would otherwise slip
        // into the next step's first frame.
        EXPECT_TRUE(open.empty()) << "a frame without SYN_REPORT";
        return std::exchange(frames, {});
    }

private:
    std::vector<Frame> frames;
    // Events written since the last SYN_REPORT.
    Frame open;
};

// One call of Send and what it must write. The contacts are the whole set of fingers at that
// moment, so a finger left out of them is lifted. An empty list of frames means that nothing at
// all is written.
struct Step {
    const char* what;
    std::vector<TouchContact> contacts;
    std::vector<Frame> frames;
};

// Width and height stay unset, which the frames below show as a size of 0: it is written only
// where the slot last held another size, as when finger 8 takes slot 0 after the 10 by 6 contact.
TouchContact finger(std::uint32_t id, std::int32_t x, std::int32_t y,
                    std::uint32_t pressure = 512) {
    return {.Id = id, .X = x, .Y = y, .Pressure = pressure};
}

TouchContact hovering(std::uint32_t id, std::int32_t x, std::int32_t y) {
    return {.Id = id, .X = x, .Y = y, .Touching = false};
}

// Frames of a touchscreen of two slots from its creation. The kernel passes
// on only the values that changed, and a slot number only before a change
// in another slot than the last.
const std::vector<Step>& twoSlotSteps() {
    // The steps form one sequence: each starts from the slots, values and tracking ids the one
    // before left, so adding, removing or moving a step changes what later ones must expect.
    // Tracking ids count contacts from 0 and have nothing to do with the caller's Id: finger 7
    // gets 0 and finger 3 gets 1. A slot keeps its values after a lift, which is why "down again"
    // at the same place sends no position. The first frame names no slot because slot 0 is current
    // from the start.
    static const std::vector<Step> steps = {
        {"one finger down: slot 0, the first tracking id; the single-touch axes follow it",
         {{.Id = 7, .X = 100, .Y = 200, .Pressure = 512, .Width = 10, .Height = 6}},
         {{{EV_ABS, ABS_MT_TRACKING_ID, 0},
           {EV_ABS, ABS_MT_POSITION_X, 100},
           {EV_ABS, ABS_MT_POSITION_Y, 200},
           {EV_ABS, ABS_MT_PRESSURE, 512},
           {EV_ABS, ABS_MT_TOUCH_MAJOR, 10},
           {EV_ABS, ABS_MT_TOUCH_MINOR, 6},
           {EV_ABS, ABS_MT_ORIENTATION, 90},  // the width along x
           {EV_KEY, BTN_TOUCH, 1},
           {EV_ABS, ABS_X, 100},
           {EV_ABS, ABS_Y, 200},
           {EV_ABS, ABS_PRESSURE, 512}}}},
        {"a second finger takes slot 1; the first keeps the single-touch axes",
         {{.Id = 7, .X = 100, .Y = 200, .Pressure = 512, .Width = 10, .Height = 6},
          finger(3, 300, 400, 256)},
         {{{EV_ABS, ABS_MT_SLOT, 1},
           {EV_ABS, ABS_MT_TRACKING_ID, 1},
           {EV_ABS, ABS_MT_POSITION_X, 300},
           {EV_ABS, ABS_MT_POSITION_Y, 400},
           {EV_ABS, ABS_MT_PRESSURE, 256},
           {EV_ABS, ABS_MT_ORIENTATION, 90}}}},
        {"both move apart in one frame",
         {finger(3, 320, 400, 256),
          {.Id = 7, .X = 90, .Y = 200, .Pressure = 512, .Width = 10, .Height = 6}},
         {{{EV_ABS, ABS_MT_SLOT, 0},
           {EV_ABS, ABS_MT_POSITION_X, 90},
           {EV_ABS, ABS_MT_SLOT, 1},
           {EV_ABS, ABS_MT_POSITION_X, 320},
           {EV_ABS, ABS_X, 90}}}},
        {"the first finger, absent, is lifted; the second leads the single-touch axes",
         {finger(3, 330, 410, 256)},
         {{{EV_ABS, ABS_MT_SLOT, 0},
           {EV_ABS, ABS_MT_TRACKING_ID, -1},
           {EV_ABS, ABS_MT_SLOT, 1},
           {EV_ABS, ABS_MT_POSITION_X, 330},
           {EV_ABS, ABS_MT_POSITION_Y, 410},
           {EV_ABS, ABS_X, 330},
           {EV_ABS, ABS_Y, 410},
           {EV_ABS, ABS_PRESSURE, 256}}}},
        {"a new finger in the free slot 0 does not take the lead from the older one",
         {finger(3, 330, 410, 256), finger(8, 500, 600)},
         {{{EV_ABS, ABS_MT_SLOT, 0},
           {EV_ABS, ABS_MT_TRACKING_ID, 2},
           {EV_ABS, ABS_MT_POSITION_X, 500},
           {EV_ABS, ABS_MT_POSITION_Y, 600},
           {EV_ABS, ABS_MT_TOUCH_MAJOR, 0},
           {EV_ABS, ABS_MT_TOUCH_MINOR, 0}}}},
        {"the same fingers again change nothing and send nothing",
         {finger(8, 500, 600), finger(3, 330, 410, 256)},
         {}},
        {"every finger lifted: BTN_TOUCH 0 and no pressure",
         {},
         {{{EV_ABS, ABS_MT_TRACKING_ID, -1},
           {EV_ABS, ABS_MT_SLOT, 1},
           {EV_ABS, ABS_MT_TRACKING_ID, -1},
           {EV_KEY, BTN_TOUCH, 0},
           {EV_ABS, ABS_PRESSURE, 0}}}},
        {"an empty frame with nothing to lift sends nothing", {}, {}},
        {"a hovering finger holds no slot", {hovering(5, 50, 60)}, {}},
        {"touching, it goes down in the lowest free slot",
         {finger(5, 50, 60)},
         {{{EV_ABS, ABS_MT_SLOT, 0},
           {EV_ABS, ABS_MT_TRACKING_ID, 3},
           {EV_ABS, ABS_MT_POSITION_X, 50},
           {EV_ABS, ABS_MT_POSITION_Y, 60},
           {EV_KEY, BTN_TOUCH, 1},
           {EV_ABS, ABS_X, 50},
           {EV_ABS, ABS_Y, 60},
           {EV_ABS, ABS_PRESSURE, 512}}}},
        {"hovering where it is lifts it in one frame",
         {hovering(5, 50, 60)},
         {{{EV_ABS, ABS_MT_TRACKING_ID, -1}, {EV_KEY, BTN_TOUCH, 0}, {EV_ABS, ABS_PRESSURE, 0}}}},
        {"down again",
         {finger(5, 50, 60)},
         {{{EV_ABS, ABS_MT_TRACKING_ID, 4}, {EV_KEY, BTN_TOUCH, 1}, {EV_ABS, ABS_PRESSURE, 512}}}},
        {"hovering elsewhere: brought there in contact, lifted in a second frame",
         {hovering(5, 70, 80)},
         {{{EV_ABS, ABS_MT_POSITION_X, 70},
           {EV_ABS, ABS_MT_POSITION_Y, 80},
           {EV_ABS, ABS_X, 70},
           {EV_ABS, ABS_Y, 80}},
          {{EV_ABS, ABS_MT_TRACKING_ID, -1}, {EV_KEY, BTN_TOUCH, 0}, {EV_ABS, ABS_PRESSURE, 0}}}},
        {"down once more",
         {finger(5, 70, 80)},
         {{{EV_ABS, ABS_MT_TRACKING_ID, 5}, {EV_KEY, BTN_TOUCH, 1}, {EV_ABS, ABS_PRESSURE, 512}}}},
        {"a cancel: a palm where the finger was, released in a second frame",
         {{.Id = 5, .X = 900, .Y = 900, .Canceled = true}},
         {{{EV_ABS, ABS_MT_TOOL_TYPE, MT_TOOL_PALM}},
          {{EV_ABS, ABS_MT_TRACKING_ID, -1}, {EV_KEY, BTN_TOUCH, 0}, {EV_ABS, ABS_PRESSURE, 0}}}},
        {"a cancel of a finger in no slot sends nothing",
         {{.Id = 5, .X = 900, .Y = 900, .Canceled = true}},
         {}},
        {"the palm's slot is a finger again before its next contact begins",
         {finger(9, 70, 80)},
         {{{EV_ABS, ABS_MT_TOOL_TYPE, MT_TOOL_FINGER},
           {EV_ABS, ABS_MT_TRACKING_ID, 6},
           {EV_KEY, BTN_TOUCH, 1},
           {EV_ABS, ABS_PRESSURE, 512}}}},
        {"with no slot free at the frame's start, a new finger waits for the frame after",
         {finger(1, 10, 10), finger(2, 20, 20)},
         {{{EV_ABS, ABS_MT_TRACKING_ID, -1},
           {EV_ABS, ABS_MT_SLOT, 1},
           {EV_ABS, ABS_MT_TRACKING_ID, 7},
           {EV_ABS, ABS_MT_POSITION_X, 10},
           {EV_ABS, ABS_MT_POSITION_Y, 10},
           {EV_ABS, ABS_MT_PRESSURE, 512},
           {EV_ABS, ABS_X, 10},
           {EV_ABS, ABS_Y, 10}},
          {{EV_ABS, ABS_MT_SLOT, 0},
           {EV_ABS, ABS_MT_TRACKING_ID, 8},
           {EV_ABS, ABS_MT_POSITION_X, 20},
           {EV_ABS, ABS_MT_POSITION_Y, 20}}}},
        {"positions beyond the area land on its edge; the size stops at the diagonal",
         {{.Id = 1, .X = -5, .Y = 5000, .Pressure = 512, .Width = 5000, .Height = 3000},
          finger(2, 20, 20)},
         {{{EV_ABS, ABS_MT_SLOT, 1},
           {EV_ABS, ABS_MT_POSITION_X, 0},
           {EV_ABS, ABS_MT_POSITION_Y, 1079},
           {EV_ABS, ABS_MT_TOUCH_MAJOR, 2203},
           {EV_ABS, ABS_MT_TOUCH_MINOR, 2203},
           {EV_ABS, ABS_X, 0},
           {EV_ABS, ABS_Y, 1079}}}},
    };
    // The same list is replayed against FrameRecord and against the kernel's node, so each
    // expected frame has to hold for both.
    return steps;
}

TEST(TouchFrames, FramesOfTwoFingers) {
    TouchFrames frames(area, 2);
    // One object serves all the steps, since it carries the slots and last values from each to the
    // next.
    FrameRecord record;
    for (const Step& step : twoSlotSteps()) {
        const Error err = frames.Send(step.contacts, record);
        EXPECT_FALSE(err) << step.what << ": " << err.Text();
        EXPECT_EQ(record.take(), step.frames) << step.what;
    }
}

// The kernel measures the major axis from north, clockwise, in a signed
// quarter turn; the contact's width lies along its orientation, measured
// clockwise from the x axis.
TEST(TouchFrames, ContactSizeAndOrientation) {
    // The expected axis is the longer side's angle plus 90, folded by half turns into the range
    // above -90 up to 90. Width 10 at 45 gives 135, folded to -45; at 359 it gives 449, folded to
    // 89. When the height is longer, its own quarter turn is added first: 6x10 at 30 gives 30 + 90
    // + 90 = 210, folded to 30. Equal sides count the width as the major axis, so 8x8 at 20 gives
    // 110, folded to -70.
    const struct {
        std::uint32_t width, height, orientation;
        int major, minor, axis;
    } cases[] = {
        {10, 6, 0, 10, 6, 90},   {10, 6, 90, 10, 6, 0},   {10, 6, 45, 10, 6, -45},
        {10, 6, 135, 10, 6, 45}, {10, 6, 180, 10, 6, 90}, {10, 6, 359, 10, 6, 89},
        {6, 10, 0, 10, 6, 0},    {6, 10, 30, 10, 6, 30},  {6, 10, 90, 10, 6, 90},
        {8, 8, 20, 8, 8, -70},   {0, 0, 0, 0, 0, 90},
    };
    for (const auto& c : cases) {
        // A fresh object for each case, so that no value is left out merely because the previous
        // case had already sent it.
        TouchFrames frames(area, 1);
        FrameRecord record;
        const TouchContact contact{.Id = 1,
                                   .X = 10,
                                   .Y = 10,
                                   .Width = c.width,
                                   .Height = c.height,
                                   .Orientation = c.orientation};
        ASSERT_FALSE(frames.Send({&contact, 1}, record));
        const std::vector<Frame> written = record.take();
        // Stops the test before written[0] is read from an empty list.
        ASSERT_EQ(written.size(), 1u);
        // Looks a value up in the only frame. An axis missing from it counts as 0, which holds
        // because this is the object's first frame: 10x6 at 90 has orientation 0, so no such event
        // is written.
        const auto value = [&](unsigned code) {
            for (const auto& event : written[0]) {
                if (event.type == EV_ABS && event.code == code) return event.value;
            }
            return 0;  // unchanged from the kernel's initial 0
        };
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                                 std::to_string(c.orientation);
        EXPECT_EQ(value(ABS_MT_TOUCH_MAJOR), c.major) << what;
        EXPECT_EQ(value(ABS_MT_TOUCH_MINOR), c.minor) << what;
        EXPECT_EQ(value(ABS_MT_ORIENTATION), c.axis) << what;
    }
}

TEST(TouchFrames, MoreContactsThanSlotsAreRefusedBeforeAnythingIsWritten) {
    TouchFrames frames(area, 2);
    FrameRecord record;
    const TouchContact three[] = {finger(1, 1, 1), finger(2, 2, 2), finger(3, 3, 3)};
    EXPECT_EQ(frames.Send(three, record).Text(), "a frame of 3 contacts for a touchscreen of 2");
    // take() also checks that no frame was left open, so neither a whole frame nor a part of one
    // got out before the refusal.
    EXPECT_EQ(record.take(), std::vector<Frame>{});
}

// A cancel sent as a lift releases the finger in one frame where it was, and
// the other finger keeps its contact.
TEST(TouchFrames, ACancelSetToLiftIsOnePlainRelease) {
    // The tests that leave out the third argument get the palm behaviour, as the cancel steps of
    // twoSlotSteps() expect.
    TouchFrames frames(area, 2, TouchCancel::Lift);
    FrameRecord record;
    const TouchContact down[] = {finger(1, 100, 100), finger(2, 300, 300)};
    ASSERT_FALSE(frames.Send(down, record));
    // Drops the frame of the two fingers going down, so that the next take() returns only what the
    // cancel wrote.
    record.take();
    const TouchContact canceled[] = {{.Id = 1, .X = 900, .Y = 900, .Canceled = true},
                                     finger(2, 300, 300)};
    ASSERT_FALSE(frames.Send(canceled, record));
    // The cancel's position of 900, 900 appears nowhere, nor does a tool type. The single-touch
    // axes move to finger 2, which now leads; its pressure equals finger 1's, so ABS_PRESSURE is
    // not sent again, and BTN_TOUCH stays down.
    EXPECT_EQ(record.take(), (std::vector<Frame>{{{EV_ABS, ABS_MT_SLOT, 0},
                                                  {EV_ABS, ABS_MT_TRACKING_ID, -1},
                                                  {EV_ABS, ABS_X, 300},
                                                  {EV_ABS, ABS_Y, 300}}}));
    // Finger 1 no longer holds a slot, so its cancel writes nothing. The release in slot 1 comes
    // from finger 2 being absent from this frame.
    const TouchContact again[] = {{.Id = 1, .X = 900, .Y = 900, .Canceled = true}};
    ASSERT_FALSE(frames.Send(again, record));
    EXPECT_EQ(record.take(), (std::vector<Frame>{{{EV_ABS, ABS_MT_SLOT, 1},
                                                  {EV_ABS, ABS_MT_TRACKING_ID, -1},
                                                  {EV_KEY, BTN_TOUCH, 0},
                                                  {EV_ABS, ABS_PRESSURE, 0}}}));
}

TEST(UinputTouchCancelSetting, PalmOrLift) {
    EXPECT_EQ(std::get<TouchCancel>(parseTouchCancelSetting("palm")), TouchCancel::Palm);
    EXPECT_EQ(std::get<TouchCancel>(parseTouchCancelSetting("lift")), TouchCancel::Lift);
    // The words must match exactly: a capital letter or a leading space is refused, and the
    // message quotes the text as it was given.
    for (const char* text : {"", "Lift", "cancel", " palm"}) {
        const auto parsed = parseTouchCancelSetting(text);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << text;
        EXPECT_EQ(std::get<std::string>(parsed), "QUILLO_UINPUT_TOUCH_CANCEL: bad value \"" +
                                                     std::string(text) +
                                                     "\" (expected palm or lift)");
    }
}

// The kernel holds tracking ids in 16 bits.
TEST(TouchFrames, TrackingIdsWrapAfter65535) {
    class LastTrackingId final : public EventSink {
    public:
        Error Write(unsigned type, unsigned code, int value) override {
            // Lifts write -1 and are passed over, so `last` keeps the id of the newest contact.
            if (type == EV_ABS && code == ABS_MT_TRACKING_ID && value >= 0) last = value;
            return Error{};
        }
        // No tracking id seen yet; 0 would not do, as it is a valid id.
        int last = -1;
    } sink;
    TouchFrames frames(area, 1);
    const TouchContact contact = finger(1, 10, 10);
    // The bound is inclusive: ids start at 0, so it takes touchMaxTrackingId + 1 contacts to use
    // them all. The empty frame in each round ends the contact; without it the finger would stay
    // down and keep its first id.
    for (int down = 0; down <= touchMaxTrackingId; ++down) {
        ASSERT_FALSE(frames.Send({&contact, 1}, sink));
        ASSERT_FALSE(frames.Send({}, sink));
    }
    EXPECT_EQ(sink.last, touchMaxTrackingId);
    ASSERT_FALSE(frames.Send({&contact, 1}, sink));
    // The contact after the highest id starts again at 0, not at -1, which would mean a lift.
    EXPECT_EQ(sink.last, 0);
}

TEST(UinputTouchscreenCreation, ADeviceThatCannotBeOpenedSaysWhatToDo) {
    // The path names no existing file, so opening it fails with or without the uinput module and
    // the test can run outside the virtual machine.
    auto [touchscreen, err] = UinputTouchscreen::Create(area, 2, std::chrono::milliseconds{0},
                                                        TouchCancel::Palm, "/dev/no-such-uinput");
    // A failed Create gives a null touchscreen along with the error. The message must name the
    // path that was tried in both places, not a fixed default.
    EXPECT_EQ(touchscreen, nullptr);
    EXPECT_EQ(err.Text(),
              "cannot open /dev/no-such-uinput (No such file or directory): load the uinput "
              "module (modprobe uinput) and give this user read and write access to "
              "/dev/no-such-uinput");
}

// Inside the virtual machine: the kernel's own account of the device.
class UinputTouchscreenInVm : public ::testing::Test {
protected:
    // Each test gets a new device, so tracking ids start at 0 and the slots hold their initial
    // values, as the first step expects. A failed ASSERT here keeps the test's body from running,
    // so the bodies use both pointers unchecked.
    void SetUp() override {
        // No settle time is needed, because the only reader that matters is opened below before
        // anything is sent. The cancel setting is left at its default, which the palm steps depend
        // on.
        auto [created, err] = UinputTouchscreen::Create(area, 2, std::chrono::milliseconds{0});
        ASSERT_FALSE(err) << err.Text();
        touchscreen = std::move(created);
        // The reader has to be open before the first Send: an event node hands a reader only the
        // events that come after it opened.
        reader = std::make_unique<EventReader>(touchscreen->DeviceNode());
        ASSERT_NE(reader->evdev(), nullptr) << "cannot read " << touchscreen->DeviceNode();
    }

    // Declared before the reader and so destroyed after it: the reader lets go of the node while
    // the device still exists.
    std::unique_ptr<UinputTouchscreen> touchscreen;
    std::unique_ptr<EventReader> reader;
};

// What the kernel passes on is what the frames wrote: its filtering of
// unchanged values and slot numbers is the one written here.
TEST_F(UinputTouchscreenInVm, TheKernelPassesTheFramesAsWritten) {
    for (const Step& step : twoSlotSteps()) {
        const Error err = touchscreen->Send(step.contacts);
        EXPECT_FALSE(err) << step.what << ": " << err.Text();
        // Reading after each step keeps a mismatch tied to the step that caused it. If the kernel
        // dropped an event that TouchFrames wrote, the frame read here would be shorter than the
        // expected one.
        EXPECT_EQ(reader->frames(), step.frames) << step.what;
    }
}

TEST_F(UinputTouchscreenInVm, AnnouncesWhatATouchscreenNeeds) {
    libevdev* evdev = reader->evdev();
    EXPECT_STREQ(libevdev_get_name(evdev), "quillo touchscreen");
    // INPUT_PROP_DIRECT says that touches land on the screen at the place touched, which sets a
    // touchscreen apart from a touchpad.
    EXPECT_TRUE(libevdev_has_property(evdev, INPUT_PROP_DIRECT));
    EXPECT_TRUE(libevdev_has_event_code(evdev, EV_KEY, BTN_TOUCH));
    // The number of slots is the contact count given to Create in SetUp, and the ABS_MT_SLOT axis
    // below therefore runs from 0 to 1.
    EXPECT_EQ(libevdev_get_num_slots(evdev), 2);
    // A finger tool would make input stacks take it for a touchpad, a pen
    // tool or mouse buttons for a tablet or a mouse.
    vm::expectKeys(evdev, {BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP, BTN_TOOL_PEN, BTN_STYLUS, BTN_LEFT},
                   false);
    // Relative axes are what a mouse reports; this device sends absolute positions only.
    EXPECT_FALSE(libevdev_has_event_type(evdev, EV_REL));

    // Each entry is an axis, its lowest and highest value, and its resolution. Positions and
    // contact sizes are in pixels and so share the pixels per millimetre; the other axes carry no
    // length and have 0. The maxima are inclusive, hence 1919 for a width of 1920, and the
    // orientation range takes in both ends although the frames above use only 90 for a contact
    // along x.
    vm::expectAbsAxes(evdev, {
                                 {ABS_X, 0, 1919, tabletPixelsPerMillimetre},
                                 {ABS_Y, 0, 1079, tabletPixelsPerMillimetre},
                                 {ABS_PRESSURE, 0, 1024, 0},
                                 {ABS_MT_SLOT, 0, 1, 0},
                                 {ABS_MT_TRACKING_ID, 0, 65535, 0},
                                 {ABS_MT_POSITION_X, 0, 1919, tabletPixelsPerMillimetre},
                                 {ABS_MT_POSITION_Y, 0, 1079, tabletPixelsPerMillimetre},
                                 {ABS_MT_PRESSURE, 0, 1024, 0},
                                 {ABS_MT_TOUCH_MAJOR, 0, 2203, tabletPixelsPerMillimetre},
                                 {ABS_MT_TOUCH_MINOR, 0, 2203, tabletPixelsPerMillimetre},
                                 {ABS_MT_ORIENTATION, -90, 90, 0},
                                 {ABS_MT_TOOL_TYPE, MT_TOOL_FINGER, MT_TOOL_PALM, 0},
                             });
}

}  // namespace
}  // namespace quillo::uinput
