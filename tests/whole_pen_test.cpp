// The whole pen: the frames of pen-state sequences, the frames the simulated
// desktop refuses as the platform would, and the desktop-wide pointer. The
// test runner lays out 1920x1080 at (0, 0) and 1280x1024 at (-1280, -300),
// so screen 0 sits at (1280, 300) in the flat desktop space.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "quillo/quillo.h"
#include "simulated/simulated_desktop.h"
#include "support/desktop_fixture.h"
#include "windows/platform_functions.h"
#include "windows/windows_records.h"

namespace {

using quillo::PenState;
using quillo::sim::PenFrame;

// Pointer flags, named as the platform names them.
constexpr std::uint32_t INRANGE = 0x2, INCONTACT = 0x4, FIRST = 0x10, SECOND = 0x20,
                        PRIMARY = 0x2000, CANCELED = 0x8000, DOWN = 0x10000, UPDATE = 0x20000,
                        UP = 0x40000;
// Pen flags and button changes.
constexpr std::uint32_t BARREL = 0x1, INVERTED = 0x2, ERASER = 0x4;
// NONE marks a frame in which no button changes state. The other values name one button going down
// or up, and the refusal table below shows that a change must agree with the button flags of its
// own frame: SECOND_DOWN next to FIRST is refused.
constexpr std::int32_t NONE = 0, FIRST_DOWN = 1, FIRST_UP = 2, SECOND_DOWN = 3, SECOND_UP = 4;

// With the flags above this is 0x22002, the literal that the tip update tests compare with.
// Hovering still needs UPDATE, because a frame with none of DOWN, UPDATE and UP is refused.
constexpr std::uint32_t hover = INRANGE | PRIMARY | UPDATE;
// 0x12016. Contact needs INRANGE and a button flag beside INCONTACT; without either the frame is
// refused. FIRST is the plain tip; with the barrel held the tests expect SECOND in its place,
// since the two together are refused.
constexpr std::uint32_t touchDown = INRANGE | PRIMARY | INCONTACT | FIRST | DOWN;
// 0x22016, the frame of a pen that stays down. It is accepted only while a contact is open, so a
// DOWN has to come before it.
constexpr std::uint32_t touching = INRANGE | PRIMARY | INCONTACT | FIRST | UPDATE;
// 0x42002. INCONTACT is gone, as UP together with it is refused, while INRANGE stays: the pen
// hovers after a lift, and leaving range takes a frame of its own.
constexpr std::uint32_t lift = INRANGE | PRIMARY | UP;
// 0x22000: an UPDATE that drops INRANGE is what tells the platform that the pen has gone.
constexpr std::uint32_t outOfRange = PRIMARY | UPDATE;

// What a test compares for one sent frame. There is no y here, so the tables that use this type
// check movement along x alone.
struct Expected {
    std::uint32_t pointerFlags;
    std::uint32_t penFlags;
    std::int32_t change;
    std::uint32_t pressure;
    // The flat desktop x at which the frame must land. It can differ from the X of the state that
    // caused the frame, for example when a hovering pen leaves range and the frame repeats the
    // last position.
    std::int32_t x;
};

// A frame as a test builds it by hand, for the platform's own functions.
struct RawFrame {
    // Mask bit 0x2 decides whether the rotation is judged: under 0xD a rotation of 4000 is
    // accepted, under 0xF one of 360 is refused.
    std::uint32_t pointerFlags, penFlags, penMask;
    std::int32_t change;
    std::uint32_t rotation, pressure;
};

// Sends one hand-built pen frame past the Pointer class, so that tests can form frames the library
// would not send. Returns the platform's own result, 1 when the frame is taken and 0 when it is
// refused or fails; the caller then reads GetLastError. The y is fixed at 0, and with x left out
// successive frames share one position, which a lift needs to be accepted.
int inject(quillo::detail::_HSYNTHETICPOINTERDEVICE device, const RawFrame& f, std::int32_t x = 0) {
    // Value-initialised, so the fields that are not set below, such as tiltY and the target
    // window, go out as zero instead of stack contents.
    quillo::detail::_POINTER_TYPE_INFO record{};
    record._type = quillo::detail::_PT_PEN;
    auto& pen = record.penInfo;
    pen.pointerInfo.pointerType = quillo::detail::_PT_PEN;
    pen.pointerInfo.pointerFlags = f.pointerFlags;
    pen.pointerInfo.ButtonChangeType = f.change;
    pen.pointerInfo.ptPixelLocation = {x, 0};
    pen.pointerInfo.ptPixelLocationRaw = {x, 0};
    pen.penFlags = f.penFlags;
    pen.penMask = f.penMask;
    pen.rotation = f.rotation;
    pen.pressure = f.pressure;
    pen.tiltX = -4000;  // tilt beyond -90..90 is accepted: the tip updates send it
    return quillo::platform::platformFunctions().InjectSyntheticPointerInput(device, &record, 1);
}

class WholePenTest : public testsupport::DesktopTest {
protected:
    // Makes a desktop-wide pointer and then empties the call log, so that index 0 in a test is the
    // first frame the test itself caused and not one from the creation. A failure is reported with
    // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    static std::unique_ptr<quillo::Pointer> desktopPointer() {
        auto [pointer, error] = quillo::CreatePointerForDesktop();
        EXPECT_FALSE(error) << error.Text();
        quillo::sim::clearCalls();
        // The name comes from a structured binding, which is not moved implicitly on return, and a
        // unique_ptr cannot be copied, so the move has to be written out.
        return std::move(pointer);
    }
};

// Sends each list of states to a new pointer and compares the complete list of injected frames
// with the table. A state says where the pen should be, and Send works out the steps from the last
// state, so one state can give several frames: going from contact at 5 to the eraser end at 6
// gives a lift at 5, a leave at 5 and a hover at 6.
TEST_F(WholePenTest, StateSequencesGiveTheFramesThePlatformDocuments) {
    const struct {
        const char* name;
        // The states are passed to Send in this order and fields left out keep their defaults, so
        // {} is a tip hovering at x 0 with no pressure and no button.
        std::vector<PenState> states;
        // The frames of all states in one flat list. The x of a leaving pen depends on where it
        // comes from: a hovering pen leaves at its last position (14, not 15), a touching one is
        // first moved to the new place (18) and lifted there, and one already out of range takes
        // the new x (3, then 4). A cancel in range ignores its own x, so 99 appears nowhere.
        std::vector<Expected> frames;
    } cases[] = {
        {"hover, touch, barrel press and release, lift, leave, erase, leave while erasing",
         {{.X = 10},
          {.X = 11, .Pressure = 600},
          {.X = 12, .Pressure = 600, .Barrel = true},
          {.X = 13, .Pressure = 600},
          {.X = 14},
          {.X = 15, .InRange = false},
          {.X = 16, .Eraser = true},
          {.X = 17, .Pressure = 300, .Eraser = true},
          {.X = 18, .Eraser = true, .InRange = false}},
         {{hover, 0, NONE, 0, 10},
          {touchDown, 0, FIRST_DOWN, 600, 11},
          {INRANGE | PRIMARY | INCONTACT | SECOND | UPDATE, BARREL, SECOND_DOWN, 600, 12},
          {touching, 0, SECOND_UP, 600, 13},
          {touching, 0, NONE, 600, 14},  // the lift lands elsewhere: the pen goes there first
          {lift, 0, FIRST_UP, 0, 14},
          {outOfRange, 0, NONE, 0, 14},  // where it was last in range
          {hover, INVERTED, NONE, 0, 16},
          {touchDown, INVERTED | ERASER, FIRST_DOWN, 300, 17},
          {touching, INVERTED | ERASER, NONE, 300, 18},  // it leaves elsewhere: brought there
          {lift, INVERTED, FIRST_UP, 0, 18},             // and lifted there
          {outOfRange, 0, NONE, 0, 18}}},
        {"the barrel held from hover to lift: a secondary press",
         {{.X = 1, .Barrel = true},
          {.X = 1, .Pressure = 1, .Barrel = true},
          {.X = 1, .Barrel = true}},
         {{hover, BARREL, NONE, 0, 1},
          {INRANGE | PRIMARY | INCONTACT | SECOND | DOWN, BARREL, SECOND_DOWN, 1, 1},
          {lift, BARREL, SECOND_UP, 0, 1}}},
        {"the barrel held in contact, let go as the pen lifts: the second button goes up",
         {{.Pressure = 500, .Barrel = true}, {}},
         {{INRANGE | PRIMARY | INCONTACT | SECOND | DOWN, BARREL, SECOND_DOWN, 500, 0},
          {lift, 0, SECOND_UP, 0, 0}}},
        {"the barrel held in contact as the pen leaves range: lifted with it",
         {{.Pressure = 500, .Barrel = true}, {.InRange = false}},
         {{INRANGE | PRIMARY | INCONTACT | SECOND | DOWN, BARREL, SECOND_DOWN, 500, 0},
          {lift, BARREL, SECOND_UP, 0, 0},
          {outOfRange, 0, NONE, 0, 0}}},
        {"a lift elsewhere with the barrel held on the eraser end",
         {{.X = 20, .Pressure = 700, .Barrel = true, .Eraser = true},
          {.X = 25, .Barrel = true, .Eraser = true}},
         {{INRANGE | PRIMARY | INCONTACT | SECOND | DOWN, BARREL | INVERTED | ERASER, SECOND_DOWN,
           700, 20},
          {INRANGE | PRIMARY | INCONTACT | SECOND | UPDATE, BARREL | INVERTED | ERASER, NONE, 700,
           25},
          {lift, BARREL | INVERTED, SECOND_UP, 0, 25}}},
        {"a contact cancelled with the barrel held ends where it is, and the pen leaves",
         {{.X = 30, .Pressure = 400, .Barrel = true}, {.X = 99, .Canceled = true}},
         {{INRANGE | PRIMARY | INCONTACT | SECOND | DOWN, BARREL, SECOND_DOWN, 400, 30},
          {lift | CANCELED, BARREL, SECOND_UP, 0, 30},
          {outOfRange, 0, NONE, 0, 30}}},
        {"a hover cancelled, a cancel out of range, and a new contact",
         {{.X = 8, .Eraser = true},
          {.Canceled = true},
          {.X = 9, .Canceled = true},
          {.X = 10, .Pressure = 5}},
         {{hover, INVERTED, NONE, 0, 8},
          {hover | CANCELED, INVERTED, NONE, 0, 8},
          {outOfRange, 0, NONE, 0, 8},
          {outOfRange, 0, NONE, 0, 9},
          {touchDown, 0, FIRST_DOWN, 5, 10}}},
        {"switching ends in range leaves range first",
         {{.X = 5, .Pressure = 500}, {.X = 6, .Eraser = true}, {.X = 7}},
         {{touchDown, 0, FIRST_DOWN, 500, 5},
          {lift, 0, FIRST_UP, 0, 5},
          {outOfRange, 0, NONE, 0, 5},
          {hover, INVERTED, NONE, 0, 6},
          {outOfRange, 0, NONE, 0, 6},
          {hover, 0, NONE, 0, 7}}},
        {"out of range stays out, then touches straight away with the eraser",
         {{.X = 3, .InRange = false},
          {.X = 4, .Eraser = true, .InRange = false},
          {.X = 5, .Pressure = 2, .Eraser = true}},
         {{outOfRange, 0, NONE, 0, 3},
          {outOfRange, 0, NONE, 0, 4},
          {touchDown, INVERTED | ERASER, FIRST_DOWN, 2, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new pointer for each case, since Send's frames depend on what went before: a pen left
        // hovering by one case would add frames to the next.
        auto pointer = desktopPointer();
        for (const PenState& state : c.states) EXPECT_FALSE(pointer->Send(state));
        // Destroyed before the log is read, so a frame sent by Destroy would make the count below
        // wrong. Several cases end with the pen still in range, which shows that Destroy releases
        // the device without lifting or leaving.
        pointer->Destroy();
        std::vector<quillo::sim::Call> injections;
        for (const auto& call : calls()) {
            if (call.kind == quillo::sim::Call::Kind::Inject) injections.push_back(call);
        }
        // ASSERT, because the loop indexes both lists with the same i and would run past the end
        // of the shorter one.
        ASSERT_EQ(injections.size(), c.frames.size());
        for (std::size_t i = 0; i < injections.size(); ++i) {
            const PenFrame& f = *injections[i].frame;
            const Expected& e = c.frames[i];
            // The simulated desktop must also have taken the frame, so a table row that matches
            // but breaks a platform rule still fails.
            EXPECT_EQ(injections[i].result, 1u) << "frame " << i;
            EXPECT_EQ(f.pointerFlags, e.pointerFlags) << "frame " << i;
            EXPECT_EQ(f.penFlags, e.penFlags) << "frame " << i;
            EXPECT_EQ(f.ButtonChangeType, e.change) << "frame " << i;
            EXPECT_EQ(f.pressure, e.pressure) << "frame " << i;
            EXPECT_EQ(f.ptPixelLocation[0], e.x) << "frame " << i;
            EXPECT_EQ(f.ptPixelLocationRaw[0], e.x) << "frame " << i;
            // Whole-pen frames mark all four pen values as valid, even when hovering or out of
            // range; tip updates send 0xD instead.
            EXPECT_EQ(f.penMask, 0xFu) << "frame " << i;
            EXPECT_EQ(f.hwndTarget, testsupport::defaultForegroundWindow) << "frame " << i;
        }
    }
}

// Pressure and tilt are clamped to 1024 and to -90..90, whereas rotation wraps around: 360 becomes
// 0 and 725 becomes 5, as 725 = 2 * 360 + 5. The rows sit on the limits, one step past them and at
// the extremes of the integer types.
TEST_F(WholePenTest, ValuesAreBroughtIntoTheDocumentedRanges) {
    const struct {
        std::uint32_t pressure, rotation;
        std::int32_t tiltX, tiltY;
        std::uint32_t sentPressure, sentRotation;
        std::int32_t sentTiltX, sentTiltY;
    } cases[] = {
        {1024, 359, 90, -90, 1024, 359, 90, -90},
        {1025, 360, 91, -91, 1024, 0, 90, -90},
        {std::numeric_limits<std::uint32_t>::max(), 725, std::numeric_limits<std::int32_t>::min(),
         std::numeric_limits<std::int32_t>::max(), 1024, 5, -90, 90},
        {1, 0, 30, -15, 1, 0, 30, -15},
    };
    // One pointer serves the whole table. Every row has a pressure above zero and the same
    // position, so the pen stays down and a row adds no extra move or lift before the frame that
    // is checked.
    auto pointer = desktopPointer();
    for (const auto& c : cases) {
        // Empties the log so that frame 0 below belongs to this row.
        quillo::sim::clearCalls();
        EXPECT_FALSE(pointer->Send(
            {.Pressure = c.pressure, .TiltX = c.tiltX, .TiltY = c.tiltY, .Rotation = c.rotation}));
        const PenFrame f = frames().at(0);
        EXPECT_EQ(f.pressure, c.sentPressure) << c.pressure;
        EXPECT_EQ(f.rotation, c.sentRotation) << c.rotation;
        EXPECT_EQ(f.tiltX, c.sentTiltX) << c.tiltX;
        EXPECT_EQ(f.tiltY, c.sentTiltY) << c.tiltY;
    }
    pointer->Destroy();
}

// Mixes the two ways of sending. The eraser contact at 40 is frame 0; the first Update must lift
// it and take it out of range (frames 1 and 2) before the tip can hover (frame 3), and the second
// Update touches down (frame 4).
TEST_F(WholePenTest, TipUpdatesAfterTheEraserLeaveFirstAndSendTheirOwnFrames) {
    auto pointer = desktopPointer();
    EXPECT_FALSE(pointer->Send({.X = 40, .Pressure = 300, .Rotation = 45, .Eraser = true}));
    EXPECT_FALSE(pointer->Update(41, 0, 0));
    EXPECT_FALSE(pointer->Update(42, 0, 700));
    const auto sent = frames();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[1].pointerFlags, lift);
    EXPECT_EQ(sent[2].pointerFlags, outOfRange);
    // Tip updates carry nothing over from Send: the 45 degrees are gone and the mask leaves
    // rotation unmarked. The button change stays 0 even in frame 4, which is a DOWN, where Send
    // would report FIRST_DOWN.
    for (const std::size_t i : {3u, 4u}) {
        EXPECT_EQ(sent[i].penFlags, 0u) << i;
        EXPECT_EQ(sent[i].penMask, 0xDu) << i;
        EXPECT_EQ(sent[i].rotation, 0u) << i;
        EXPECT_EQ(sent[i].ButtonChangeType, 0) << i;
    }
    EXPECT_EQ(sent[3].pointerFlags, 0x22002u);
    // A hovering tip update sends pressure 1 for the 0 it was given, unlike Send, whose hover
    // frames carry 0.
    EXPECT_EQ(sent[3].pressure, 1u);
    EXPECT_EQ(sent[4].pointerFlags, 0x12016u);
    pointer->Destroy();
}

// Both failures come back as an error value whose text holds the platform's error number, so a
// Send after Destroy reports an error to the caller in the same form as a failed injection.
TEST_F(WholePenTest, SendReportsInjectionFailuresAndRefusalAfterDestroy) {
    auto pointer = desktopPointer();
    quillo::sim::setInjectError(1460);
    EXPECT_EQ(pointer->Send({}).Text(), "injectSyntheticPointerInput: failed(1460)");
    // Ends the forced failure, so that the error below can come only from the destroyed pointer.
    quillo::sim::setInjectError(std::nullopt);
    pointer->Destroy();
    EXPECT_EQ(pointer->Send({.InRange = false}).Text(), "injectSyntheticPointerInput: failed(6)");
}

// A pointer that goes away without Destroy (out of scope, an exception
// between down and up) lifts a touching pen where it is, takes it out of
// range and releases the device; after Destroy it sends nothing more.
TEST_F(WholePenTest, APointerThatGoesAwayLeavesRangeAndReleasesItsDevice) {
    using Steps = void (*)(quillo::Pointer&);
    const struct {
        const char* name;
        Steps steps;
        // Position matters here: the lift must happen at the pen's last position, since the
        // desktop refuses a lift anywhere else and the contact would not end cleanly.
        std::vector<Expected> last;  // the frames after those of the steps
        // Whether the end of the scope must finish with the release of the device. It is false
        // where the steps already called Destroy, because that call is cleared from the log with
        // the steps' own frames.
        bool released;
    } cases[] = {
        {"touching through Update",
         [](quillo::Pointer& p) {
             EXPECT_FALSE(p.Update(10, 0, 500));
             // The second update moves the touching pen, so a lift at 10 instead of 20 would show
             // that the first position was kept.
             EXPECT_FALSE(p.Update(20, 0, 500));
         },
         {{lift, 0, FIRST_UP, 0, 20}, {outOfRange, 0, NONE, 0, 20}},
         true},
        {"touching with the eraser through Send",
         [](quillo::Pointer& p) {
             EXPECT_FALSE(p.Send({.X = 30, .Pressure = 400, .Eraser = true}));
         },
         {{lift, INVERTED, FIRST_UP, 0, 30}, {outOfRange, 0, NONE, 0, 30}},
         true},
        {"hovering",
         [](quillo::Pointer& p) { EXPECT_FALSE(p.Send({.X = 40})); },
         {{outOfRange, 0, NONE, 0, 40}},
         true},
        {"only announced", [](quillo::Pointer&) {}, {}, true},
        {"out of range already",
         [](quillo::Pointer& p) { EXPECT_FALSE(p.Send({.X = 50, .InRange = false})); },
         {},
         true},
        {"cancelled",
         [](quillo::Pointer& p) {
             EXPECT_FALSE(p.Send({.X = 60, .Pressure = 300}));
             // The cancel has already ended the contact and taken the pen out of range, so no
             // frame is left to send, but the device still has to be released.
             EXPECT_FALSE(p.Send({.Canceled = true}));
         },
         {},
         true},
        {"destroyed",
         [](quillo::Pointer& p) {
             EXPECT_FALSE(p.Update(70, 0, 500));
             p.Destroy();
         },
         {},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t before = 0;
        {
            // The inner braces end the pointer's life before the log is read. The log is emptied
            // as the last step inside them, so what remains afterwards is the work of the
            // destructor alone.
            auto pointer = desktopPointer();
            c.steps(*pointer);
            before = frames().size();
            quillo::sim::clearCalls();
        }
        const auto after = calls();
        const auto sent = frames();
        ASSERT_EQ(sent.size(), c.last.size()) << before;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].pointerFlags, c.last[i].pointerFlags) << i;
            EXPECT_EQ(sent[i].penFlags, c.last[i].penFlags) << i;
            EXPECT_EQ(sent[i].ButtonChangeType, c.last[i].change) << i;
            EXPECT_EQ(sent[i].pressure, c.last[i].pressure) << i;
            EXPECT_EQ(sent[i].ptPixelLocation[0], c.last[i].x) << i;
        }
        for (const auto& call : after) {
            if (call.kind == quillo::sim::Call::Kind::Inject) {
                EXPECT_EQ(call.result, 1u);
            }
        }
        // Destroy must be the last call, after the lift and the leave, as those frames need the
        // device. The check for an empty log comes first because back() on an empty vector is
        // undefined.
        ASSERT_EQ(!after.empty() && after.back().kind == quillo::sim::Call::Kind::Destroy,
                  c.released);
    }
}

// Drives a desktop-wide pen and a screen-bound pen side by side. Both end up in the same flat
// space: the screen-bound one adds its screen's origin, so (5, 7) on screen 0 is sent as (1285,
// 307), while the desktop-wide one sends its numbers as they are.
TEST_F(WholePenTest, DesktopPointerTakesFlatCoordinatesOnEveryScreen) {
    const auto set = quillo::GetScreenSet();
    ASSERT_EQ(set.count, 2);
    EXPECT_EQ(set.GetScreen(0).first.Uid, "50012c");  // (1280, 300)
    EXPECT_EQ(set.GetScreen(1).first.Uid, "000000");

    auto desktop = desktopPointer();
    auto [onScreen0, error] = quillo::CreatePointerForScreen(0);
    ASSERT_FALSE(error);
    // Creating the second pointer has added calls since desktopPointer emptied the log, so it is
    // emptied again to keep the frame indexes below right.
    quillo::sim::clearCalls();
    EXPECT_FALSE(desktop->Update(5, 7, 0));         // on screen 1
    EXPECT_FALSE(onScreen0->Update(5, 7, 0));       // the same numbers on screen 0
    EXPECT_FALSE(desktop->Update(1285, 307, 800));  // screen 0's point (5, 7)
    // A negative x is brought to 0, while y 3000 goes through unchanged although the flat desktop
    // is 1380 high (from -300 to 1080). The pen was touching, so this state gives two frames, a
    // move and a lift.
    EXPECT_FALSE(desktop->Send({.X = -20, .Y = 3000}));
    const auto sent = frames();
    ASSERT_EQ(sent.size(), 5u);
    // In the order of injection across both pens: one frame for each of the three updates and two
    // for the final Send.
    const std::int32_t expected[][2] = {{5, 7}, {1285, 307}, {1285, 307}, {0, 3000}, {0, 3000}};
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].ptPixelLocation[0], expected[i][0]) << i;
        EXPECT_EQ(sent[i].ptPixelLocation[1], expected[i][1]) << i;
    }
    // The same frames as a screen-bound pointer sends.
    EXPECT_EQ(sent[0].pointerFlags, 0x22002u);
    EXPECT_EQ(sent[1].pointerFlags, 0x22002u);
    EXPECT_EQ(sent[2].pointerFlags, 0x12016u);
    EXPECT_EQ(sent[3].pointerFlags, touching);  // to where the lift lands
    EXPECT_EQ(sent[4].pointerFlags, lift);
    desktop->Destroy();
    onScreen0->Destroy();
}

// Judges single frames by their own content. The fault text is compared as well as the refusal, so
// a frame that is refused for a different reason than the one listed also fails.
TEST_F(WholePenTest, TheDesktopRefusesTheFramesThePlatformRulesOut) {
    const struct {
        RawFrame frame;
        const char* fault;  // null: accepted
    } cases[] = {
        // What the library sends: its announcement, its tip updates (any
        // pressure, any tilt) and its whole-pen frames.
        {{0x1, 0, 0xD, NONE, 0, 512}, nullptr},
        {{0x22002, 0, 0xD, NONE, 0, 1}, nullptr},
        {{0x12016, 0, 0xD, NONE, 0, 32767}, nullptr},
        {{0x22016, 0, 0xD, NONE, 0, std::numeric_limits<std::uint32_t>::max()}, nullptr},
        {{0x42002, 0, 0xD, NONE, 0, 1}, nullptr},
        {{0x22026, BARREL, 0xF, SECOND_DOWN, 359, 1024}, nullptr},
        {{0x22016, ERASER, 0xF, SECOND_UP, 0, 1024}, nullptr},        // an eraser button's pen
        {{0x22016, INVERTED | ERASER, 0xF, NONE, 0, 1024}, nullptr},  // a flip-style eraser
        {{0x42002, INVERTED | BARREL, 0xF, SECOND_UP, 0, 0}, nullptr},
        {{outOfRange, 0, 0xF, NONE, 0, 0}, nullptr},
        {{UP, 0, 0xF, FIRST_UP, 0, 0}, nullptr},    // contact ends as the pen leaves
        {{hover, 0, 0xD, NONE, 4000, 0}, nullptr},  // rotation not marked valid
        // Refused.
        {{touchDown | UPDATE, 0, 0xD, NONE, 0, 9}, "more than one of DOWN, UPDATE and UP"},
        {{0, 0, 0, NONE, 0, 0}, "none of DOWN, UPDATE and UP"},
        {{INRANGE | PRIMARY, 0, 0xD, NONE, 0, 0}, "none of DOWN, UPDATE and UP"},
        {{PRIMARY | CANCELED | UPDATE, 0, 0xD, NONE, 0, 0}, nullptr},
        {{PRIMARY | CANCELED | DOWN | INRANGE | INCONTACT | FIRST, 0, 0xD, FIRST_DOWN, 0, 9},
         "CANCELED without UP or UPDATE"},
        {{INRANGE | PRIMARY | DOWN, 0, 0xD, NONE, 0, 9}, "DOWN without INCONTACT"},
        {{INRANGE | PRIMARY | INCONTACT | FIRST | UP, 0, 0xD, NONE, 0, 9}, "UP with INCONTACT"},
        {{PRIMARY | INCONTACT | FIRST | UPDATE, 0, 0xD, NONE, 0, 9}, "INCONTACT without INRANGE"},
        {{touching | 0x40, 0, 0xD, NONE, 0, 9}, "a button a pen does not have"},
        {{touching | SECOND, BARREL, 0xD, NONE, 0, 9}, "FIRSTBUTTON with SECONDBUTTON"},
        {{hover | FIRST, 0, 0xD, NONE, 0, 9}, "a button without INCONTACT"},
        {{INRANGE | PRIMARY | INCONTACT | UPDATE, 0, 0xD, NONE, 0, 9},
         "INCONTACT without a button"},
        {{INRANGE | PRIMARY | INCONTACT | SECOND | UPDATE, 0, 0xD, NONE, 0, 9},
         "SECONDBUTTON and PEN_FLAG_BARREL disagree"},
        {{touching, BARREL, 0xD, NONE, 0, 9}, "SECONDBUTTON and PEN_FLAG_BARREL disagree"},
        {{hover, 0x8, 0xD, NONE, 0, 0}, "unknown pen flags"},
        {{hover, ERASER, 0xD, NONE, 0, 0}, "PEN_FLAG_ERASER without INCONTACT"},
        {{hover, 0, 0x1F, NONE, 0, 0}, "unknown pen mask bits"},
        {{hover, 0, 0xF, NONE, 360, 0}, "rotation above 359"},
        {{touching, 0, 0xD, 5, 0, 9}, "a button change a pen cannot make"},
        {{touching, 0, 0xD, -1, 0, 9}, "a button change a pen cannot make"},
        {{touchDown, 0, 0xD, SECOND_DOWN, 0, 9}, "a button change the buttons contradict"},
        {{touching, 0, 0xD, FIRST_UP, 0, 9}, "a button change the buttons contradict"},
        {{hover, 0, 0xD, FIRST_DOWN, 0, 0}, "a button change the buttons contradict"},
    };
    const auto& api = quillo::platform::platformFunctions();
    for (const auto& c : cases) {
        const RawFrame& f = c.frame;
        // Names the row in failure messages, in decimal: a hover with the eraser flag shows as
        // 139266/4.
        const std::string row = std::to_string(f.pointerFlags) + "/" + std::to_string(f.penFlags);
        // Each frame on a new pen; one that continues or ends a contact
        // after the contact's DOWN, as the platform takes no other.
        const auto device = api.CreateSyntheticPointerDevice(3, 1, 2);
        ASSERT_NE(device, 0u);
        // A touching UPDATE or an UP on a new pen would be refused for its order and hide what the
        // row is about, so a plain contact is opened first, at the same x of 0. The contact uses
        // the first button even for rows that end with SECOND_UP, and such a row is still
        // accepted: the change is checked against the frame's own flags.
        if ((f.pointerFlags & (INCONTACT | UPDATE)) == (INCONTACT | UPDATE) ||
            (f.pointerFlags & UP) != 0) {
            ASSERT_EQ(inject(device, {touchDown, 0, 0xD, FIRST_DOWN, 0, 9}), 1) << row;
        }
        const int result = inject(device, f);

        // Refused frames are logged too. This must read the log right after the injection, while
        // that frame is still the last call.
        const PenFrame decoded = quillo::sim::calls().back().frame.value();
        const char* fault = quillo::sim::penFrameFault(decoded);
        if (c.fault == nullptr) {
            // The text after the comparison is evaluated only when it fails, so fault is not null
            // when it is streamed.
            EXPECT_EQ(fault, nullptr) << row << ": " << fault;
            EXPECT_EQ(result, 1) << row;
        } else {
            ASSERT_NE(fault, nullptr) << row << " should break: " << c.fault;
            EXPECT_STREQ(fault, c.fault) << row;
            EXPECT_EQ(result, 0) << row;
            EXPECT_EQ(api.GetLastError(), 87u) << row;
        }
        api.DestroySyntheticPointerDevice(device);
    }
}

// Judges frames by what came before them on the same device. Apart from the broken one, the frames
// used here are valid by themselves, so a refusal comes from the order or from a lift at the wrong
// position.
TEST_F(WholePenTest, TheDesktopRefusesFramesThatDoNotFollowTheOnesItTook) {
    const RawFrame down{touchDown, 0, 0xD, FIRST_DOWN, 0, 9};
    const RawFrame still{touching, 0, 0xD, NONE, 0, 9};
    const RawFrame up{lift, 0, 0xD, FIRST_UP, 0, 1};
    const RawFrame hovering{hover, 0, 0xD, NONE, 0, 1};
    const RawFrame broken{touching | SECOND, 0, 0xD, NONE, 0, 9};  // refused on its own
    struct Step {
        RawFrame frame;
        // Passed to inject as the position, which a lift must share with the last accepted frame.
        std::int32_t x;
        bool accepted;
        bool failsAnyway = false;  // the injection fails whatever the frame
    };
    const struct {
        const char* name;
        // What a refusal leaves behind differs. A misplaced lift cancels the contact, so a
        // touching UPDATE after it is refused until a new DOWN; a second DOWN leaves the contact
        // open. In the last case the move to 2 fails, the remembered position stays 1, the lift at
        // 2 is therefore refused, and that cancels the contact so that the DOWN at 2 is accepted.
        std::vector<Step> steps;
    } cases[] = {
        {"a lift away from the last frame is refused and cancels the contact",
         {{hovering, 10, true},
          {down, 10, true},
          {up, 11, false},
          {still, 11, false},
          {down, 11, true},
          {up, 11, true}}},
        {"DOWN while touching",
         {{down, 5, true}, {down, 5, false}, {still, 6, true}, {up, 6, true}}},
        {"a touching UPDATE needs a DOWN or a touching UPDATE before it",
         {{hovering, 1, true},
          {still, 1, false},
          {down, 1, true},
          {still, 2, true},
          {up, 2, true},
          {still, 2, false}}},
        {"a refused frame leaves what the platform remembers",
         {{down, 1, true}, {broken, 2, false}, {up, 1, true}}},
        {"so does a failed one",
         {{down, 1, true}, {still, 2, false, true}, {up, 2, false}, {down, 2, true}}},
    };
    const auto& api = quillo::platform::platformFunctions();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto device = api.CreateSyntheticPointerDevice(3, 1, 2);
        ASSERT_NE(device, 0u);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            if (step.failsAnyway) quillo::sim::setInjectError(1460);
            const int result = inject(device, step.frame, step.x);
            // Reset after every step so that the forced failure touches one frame. The last error
            // is read after this and must still be the one from the injection.
            quillo::sim::setInjectError(std::nullopt);
            EXPECT_EQ(result, step.accepted ? 1 : 0) << "frame " << i;
            if (!step.accepted) {
                EXPECT_EQ(api.GetLastError(), step.failsAnyway ? 1460u : 87u) << "frame " << i;
            }
        }
        api.DestroySyntheticPointerDevice(device);
    }
    // Each pen is judged by its own frames.
    const auto a = api.CreateSyntheticPointerDevice(3, 1, 2);
    const auto b = api.CreateSyntheticPointerDevice(3, 1, 2);
    EXPECT_EQ(inject(a, down, 3), 1);
    EXPECT_EQ(inject(b, down, 4), 1);
    EXPECT_EQ(inject(a, up, 3), 1);
    EXPECT_EQ(inject(b, still, 4), 1);
    api.DestroySyntheticPointerDevice(a);
    api.DestroySyntheticPointerDevice(b);
}

}  // namespace
