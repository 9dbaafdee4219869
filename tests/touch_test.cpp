// Touch contacts on the Windows-API back end: the records of contact
// sequences, the front's refusals, the mapping of a screen-bound device,
// and the spacing of its frames. The test runner lays out 1920x1080 at
// (0, 0) and 1280x1024 at (-1280, -300), so screen 0 sits at (1280, 300)
// in the flat desktop space.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "quillo/quillo.h"
#include "simulated/simulated_desktop.h"
#include "support/desktop_fixture.h"

namespace {

using quillo::TouchContact;
using quillo::sim::Call;
using quillo::sim::TouchFrame;

// Pointer flags and touch masks, named as the platform names them.
constexpr std::uint32_t INRANGE = 0x2, INCONTACT = 0x4, CANCELED = 0x8000, DOWN = 0x10000,
                        UPDATE = 0x20000, UP = 0x40000;
// These bits say which optional values a touch record carries. A value whose bit is missing from
// the mask is not part of the record.
constexpr std::uint32_t CONTACTAREA = 0x1, ORIENTATION = 0x2, PRESSURE = 0x4;

// The states of the InjectTouchInput table.
constexpr std::uint32_t hover = INRANGE | UPDATE;
// A finger that arrives in contact, whether or not it hovered before.
constexpr std::uint32_t down = INRANGE | INCONTACT | DOWN;
constexpr std::uint32_t moves = INRANGE | INCONTACT | UPDATE;
// The finger leaves the surface but stays in range: UP with INRANGE still set and INCONTACT gone.
constexpr std::uint32_t upToHover = INRANGE | UP;
// An update without INRANGE is how a hovering finger leaves.
constexpr std::uint32_t hoverEnds = UPDATE;
// UP without INRANGE ends contact and range in one record, which is what a touching finger gets
// when it is simply absent from the next frame.
constexpr std::uint32_t touchEnds = UP;

// A record as the tests compare it; the pressure is a finger's default
// (512) on a record in contact and 0 on any other, unless given.
struct Expected {
    // The default pressure follows from the flags: {0, down, 10, 20} expects 512 because down
    // includes INCONTACT, while {0, hover, 10, 20} expects 0. Ending and cancelling records lack
    // INCONTACT too, so they also expect 0. A pressure that is given is taken as it is, whatever
    // the flags.
    Expected(std::uint32_t pointerId, std::uint32_t flags, std::int32_t x, std::int32_t y,
             std::uint32_t pressure = defaultPressure)
        : pointerId(pointerId),
          flags(flags),
          x(x),
          y(y),
          pressure(pressure != defaultPressure ? pressure
                   : (flags & INCONTACT) != 0  ? 512
                                               : 0) {}

    // The id the device assigned, from 0 upward, not the Id of the caller's contact.
    std::uint32_t pointerId;
    std::uint32_t flags;
    std::int32_t x;
    std::int32_t y;
    std::uint32_t pressure;

    friend bool operator==(const Expected&, const Expected&) = default;

private:
    // Far above the highest pressure of 1024, so it can't be confused with a pressure that a test
    // really expects.
    static constexpr std::uint32_t defaultPressure = std::numeric_limits<std::uint32_t>::max();
};

// GoogleTest uses this to print mismatches. The flags are written in hexadecimal to match the
// constants above, and the stream goes back to decimal before the position, since std::hex would
// otherwise stay in force.
std::ostream& operator<<(std::ostream& out, const Expected& e) {
    return out << "{id " << e.pointerId << ", flags 0x" << std::hex << e.flags << std::dec << ", ("
               << e.x << ", " << e.y << "), pressure " << e.pressure << "}";
}

// Leaves pressure, size and orientation at their defaults, which the tests see as pressure 512 and
// no contact area.
TouchContact finger(std::uint32_t id, std::int32_t x, std::int32_t y, bool touching = true) {
    return {.Id = id, .X = x, .Y = y, .Touching = touching};
}

// The position is far from where the tests put their fingers, so a record that used it instead of
// the finger's last place would stand out.
TouchContact canceled(std::uint32_t id) { return {.Id = id, .X = 999, .Y = 999, .Canceled = true}; }

class TouchTest : public testsupport::DesktopTest {
protected:
    // Gives a device for the whole desktop with an empty call list, so tests see only what they
    // cause themselves. The checks on creation itself therefore call CreateTouchForDesktop
    // directly.
    static std::unique_ptr<quillo::Touch> desktopTouch(std::uint32_t contacts) {
        auto [touch, error] = quillo::CreateTouchForDesktop(contacts);
        EXPECT_FALSE(error) << error.Text();
        quillo::sim::clearCalls();
        // The move is needed because a structured binding is not moved implicitly on return, and a
        // unique_ptr can't be copied.
        return std::move(touch);
    }

    // The injections so far, each as the records it carried; every one
    // must have been accepted.
    static std::vector<std::vector<Expected>> sent() {
        std::vector<std::vector<Expected>> result;
        for (const Call& call : calls()) {
            if (call.kind != Call::Kind::Inject) continue;
            // Tests that force refusals can't use this helper, because each refused injection
            // would count as a failure here.
            EXPECT_EQ(call.result, 1u) << "refused with " << call.lastError;
            // A list is added for each injection before its records are read, so an injection
            // without records would show up as an empty list.
            std::vector<Expected>& records = result.emplace_back();
            for (const TouchFrame& f : call.touchFrames) {
                records.push_back({f.pointerId, f.pointerFlags, f.ptPixelLocation[0],
                                   f.ptPixelLocation[1], f.pressure});
            }
        }
        return result;
    }
};

// Each row sends its frames to a new device and compares every injection that follows. The two
// lists may differ in length, because one frame can need two injections or none.
TEST_F(TouchTest, ContactSequencesGiveTheRecordsThePlatformDocuments) {
    using Frame = std::vector<TouchContact>;
    // A lift at another place takes two injections, a move in contact and then the lift, so two
    // frames give three. A finger's id is not reused in the frame that ends it if there is room:
    // with three contacts the new finger gets 1. With two contacts and both in use, the ends go
    // out alone first, and the new fingers then take 0 and 1.
    const struct {
        const char* name;
        std::uint32_t contacts;
        std::vector<Frame> frames;
        std::vector<std::vector<Expected>> sent;
    } cases[] = {
        {"down, move, lift in place, leave range",
         1,
         {{finger(5, 10, 20)}, {finger(5, 15, 20)}, {finger(5, 15, 20, false)}, {}},
         {{{0, down, 10, 20}},
          {{0, moves, 15, 20}},
          {{0, upToHover, 15, 20}},
          {{0, hoverEnds, 15, 20}}}},
        {"two fingers; one lifted by its absence, the other still repeated",
         2,
         {{finger(1, 10, 0), finger(2, 100, 0)},
          {finger(1, 11, 0), finger(2, 100, 0)},
          {finger(2, 101, 0)},
          {}},
         {{{0, down, 10, 0}, {1, down, 100, 0}},
          {{0, moves, 11, 0}, {1, moves, 100, 0}},
          {{0, touchEnds, 11, 0}, {1, moves, 101, 0}},
          {{1, touchEnds, 101, 0}}}},
        {"records in pointer-id order, whatever the caller's order",
         2,
         {{finger(1, 10, 0), finger(2, 20, 0)}, {finger(2, 21, 0), finger(1, 11, 0)}},
         {{{0, down, 10, 0}, {1, down, 20, 0}}, {{0, moves, 11, 0}, {1, moves, 21, 0}}}},
        {"a lift elsewhere: first brought there in contact, the other finger as it was",
         2,
         {{{.Id = 1, .X = 10, .Y = 10, .Pressure = 700}, finger(2, 50, 50, false)},
          {finger(1, 30, 40, false), finger(2, 55, 50, false)}},
         {{{0, down, 10, 10, 700}, {1, hover, 50, 50}},
          {{0, moves, 30, 40, 700}, {1, hover, 50, 50}},
          {{0, upToHover, 30, 40}, {1, hover, 55, 50}}}},
        {"hover, touch down where it hovers, lift elsewhere, hover ends",
         1,
         {{finger(1, 10, 10, false)}, {finger(1, 10, 10)}, {finger(1, 12, 10, false)}, {}},
         {{{0, hover, 10, 10}},
          {{0, down, 10, 10}},
          {{0, moves, 12, 10}},
          {{0, upToHover, 12, 10}},
          {{0, hoverEnds, 12, 10}}}},
        {"a touching finger absent ends where it was; a hovering one ends its hover",
         2,
         {{finger(1, 5, 5), finger(2, 6, 6, false)}, {}},
         {{{0, down, 5, 5}, {1, hover, 6, 6}}, {{0, touchEnds, 5, 5}, {1, hoverEnds, 6, 6}}}},
        {"cancelled where they were, touching and hovering; never in range: nothing",
         3,
         {{finger(1, 10, 10), finger(2, 20, 20, false)},
          {canceled(1), canceled(2), canceled(3)},
          {},
          {canceled(4)}},
         {{{0, down, 10, 10}, {1, hover, 20, 20}},
          {{0, UP | CANCELED, 10, 10}, {1, UPDATE | CANCELED, 20, 20}}}},
        {"a cancelled finger beside one that goes on",
         2,
         {{finger(1, 10, 10), finger(2, 20, 20)},
          {canceled(1), finger(2, 21, 20)},
          {finger(2, 22, 20)}},
         {{{0, down, 10, 10}, {1, down, 20, 20}},
          {{0, UP | CANCELED, 10, 10}, {1, moves, 21, 20}},
          {{1, moves, 22, 20}}}},
        {"pointer ids freed once a finger ends, and given to the next",
         2,
         {{finger(7, 1, 0), finger(8, 2, 0)},
          {finger(8, 2, 0)},
          {finger(8, 2, 0), finger(9, 3, 0)}},
         {{{0, down, 1, 0}, {1, down, 2, 0}},
          {{0, touchEnds, 1, 0}, {1, moves, 2, 0}},
          {{0, down, 3, 0}, {1, moves, 2, 0}}}},
        {"fingers that end and fingers that arrive beyond the device's contacts: the ends first",
         2,
         {{finger(1, 1, 0), finger(2, 2, 0, false)}, {finger(3, 3, 0), finger(4, 4, 0)}},
         {{{0, down, 1, 0}, {1, hover, 2, 0}},
          {{0, touchEnds, 1, 0}, {1, hoverEnds, 2, 0}},
          {{0, down, 3, 0}, {1, down, 4, 0}}}},
        {"a finger that ends and one that arrives in one frame, when they fit",
         3,
         {{finger(1, 1, 0)}, {finger(2, 2, 0)}},
         {{{0, down, 1, 0}}, {{0, touchEnds, 1, 0}, {1, down, 2, 0}}}},
        {"positions beyond the left and top edges land on them",
         1,
         {{finger(1, -5, -7)}},
         {{{0, down, 0, 0}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto touch = desktopTouch(c.contacts);
        // Send returns an error that is false on success. A frame that has nothing to report, such
        // as a cancel of a finger never in range, must succeed too.
        for (const Frame& frame : c.frames) EXPECT_FALSE(touch->Send(frame));
        // Compared before Destroy, which injects the ends of fingers that are still in range.
        // Those calls don't reach the next row, because desktopTouch clears the list.
        EXPECT_EQ(sent(), c.sent);
        touch->Destroy();
    }
}

TEST_F(TouchTest, EveryRecordCarriesNoTargetAndMaskedValues) {
    auto touch = desktopTouch(3);
    // Another window than the fixture's default is put in front, so a record that picked up the
    // foreground window would show it in hwndTarget.
    quillo::sim::setForegroundWindow(0xABCD);
    // Larger than any signed 32-bit coordinate, so computing the rectangle's edges without
    // limiting the size would overflow.
    constexpr std::uint32_t widest = std::numeric_limits<std::uint32_t>::max();
    // A 10 by 6 contact turned by 45 degrees needs a box of (10 + 6) x 0.707, about 11.3, so 11
    // pixels each way: 5 before the point and 6 after it, giving 95 to 106 around x 100. The
    // second contact is 5 wide and has no height, so it runs from 48 to 53 around x 50, and
    // turning it by one degree adds less than half a pixel of height.
    const TouchContact frame[] = {
        {.Id = 1, .X = 100, .Y = 200, .Pressure = 300, .Width = 10, .Height = 6, .Orientation = 45},
        {.Id = 2, .X = 50, .Y = 60, .Pressure = 0, .Width = 5, .Orientation = 359},
        {.Id = 3, .X = 0, .Y = 7, .Pressure = 1024, .Width = widest, .Height = widest},
    };
    ASSERT_FALSE(touch->Send(frame));
    const auto records = touchFrames();
    // Three contacts given together must travel in one injection. Both counts are asserted because
    // the loop indexes into them.
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].size(), 3u);
    // The rectangle is left, top, right, bottom.
    const struct {
        std::uint32_t mask;
        std::int32_t rect[4];
        std::uint32_t orientation, pressure;
    } expected[] = {
        // Turned 45 degrees: the box around the turned 10 x 6 contact.
        {PRESSURE | ORIENTATION | CONTACTAREA, {95, 195, 106, 206}, 45, 300},
        // An odd size: the extra pixel on the right; no pressure, no mask.
        {ORIENTATION | CONTACTAREA, {48, 60, 53, 60}, 359, 0},
        // The largest size: within the desktop's 3200 x 1380, the point inside.
        {PRESSURE | ORIENTATION | CONTACTAREA, {0, 0, 3200, 1380}, 0, 1024},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TouchFrame& f = records[0][i];
        EXPECT_EQ(f.type, 2u);
        EXPECT_EQ(f.pointerType, 2u);
        EXPECT_EQ(f.hwndTarget, 0u) << "touch is routed by position, whatever is in front";
        EXPECT_EQ(f.touchFlags, 0u);
        EXPECT_EQ(f.touchMask, expected[i].mask);
        // The arrays are copied into vectors so that their contents are compared and a mismatch
        // prints all four edges.
        EXPECT_EQ(std::vector<std::int32_t>(f.rcContact, f.rcContact + 4),
                  std::vector<std::int32_t>(expected[i].rect, expected[i].rect + 4));
        // The raw rectangle and the raw position below repeat the ordinary ones, so a change to
        // one has to be made to both.
        EXPECT_EQ(std::vector<std::int32_t>(f.rcContactRaw, f.rcContactRaw + 4),
                  std::vector<std::int32_t>(f.rcContact, f.rcContact + 4));
        EXPECT_EQ(f.ptPixelLocationRaw[0], f.ptPixelLocation[0]);
        EXPECT_EQ(f.ptPixelLocationRaw[1], f.ptPixelLocation[1]);
        EXPECT_EQ(f.orientation, expected[i].orientation);
        EXPECT_EQ(f.pressure, expected[i].pressure);
    }

    // Without a size: no contact area, the 0-by-0 rectangle at the point.
    // Lifted, hovering or pressing nothing, a finger carries no pressure.
    ASSERT_FALSE(touch->Send(std::vector<TouchContact>{finger(1, 100, 200)}));
    // Fingers 2 and 3 are absent from this frame, so their ends travel with it. Finger 1 holds
    // pointer id 0 and records are in id order, which makes it the first record.
    const TouchFrame point = touchFrames().back()[0];
    EXPECT_EQ(point.touchMask, PRESSURE | ORIENTATION);
    EXPECT_EQ(std::vector<std::int32_t>(point.rcContact, point.rcContact + 4),
              (std::vector<std::int32_t>{100, 200, 100, 200}));
    // The first of these two frames lifts the finger into hover and the second keeps it hovering,
    // so both kinds of record without contact are covered. The lift is in place and needs one
    // injection.
    ASSERT_FALSE(touch->Send(std::vector<TouchContact>{finger(1, 100, 200, false)}));
    ASSERT_FALSE(touch->Send(std::vector<TouchContact>{finger(1, 100, 200, false)}));
    // Each call of touchFrames builds a new list, so the two last frames are copied out here. Only
    // finger 1 is left, at index 0.
    for (const auto& frame : {touchFrames().end()[-2], touchFrames().back()}) {
        EXPECT_EQ(frame[0].touchMask, ORIENTATION);
        EXPECT_EQ(frame[0].pressure, 0u);
    }
    for (const Call& call : calls()) {
        if (call.kind == Call::Kind::Inject) {
            EXPECT_EQ(call.result, 1u);
        }
    }
    touch->Destroy();
}

TEST_F(TouchTest, TheDeviceIsCreatedForItsContactsAndDestroyLiftsWhatIsDown) {
    // Created directly rather than with desktopTouch, which would clear the Create call that is
    // checked below.
    auto [touch, error] = quillo::CreateTouchForDesktop(4);
    ASSERT_FALSE(error) << error.Text();
    EXPECT_EQ(touch->Contacts(), 4u);
    ASSERT_FALSE(touch->Send(std::vector<TouchContact>{finger(1, 5, 5), finger(2, 9, 9, false)}));
    touch->Destroy();
    touch->Destroy();  // once is enough
    const auto all = calls();
    // The four calls are the creation, the frame, the ends that Destroy injects, and the release.
    // The second Destroy adds none.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].kind, Call::Kind::Create);
    EXPECT_EQ(all[0].pointerType, 2u);
    EXPECT_EQ(all[0].maxCount, 4u);
    EXPECT_EQ(all[0].mode, 1u);  // POINTER_FEEDBACK_DEFAULT
    EXPECT_EQ(all[3].kind, Call::Kind::Destroy);
    // The handle that is released is the one the creation returned.
    EXPECT_EQ(all[3].device, all[0].result);
    // Destroy ends both fingers in one injection: the touching one with UP, the hovering one by
    // leaving range.
    EXPECT_EQ(sent(),
              (std::vector<std::vector<Expected>>{{{0, down, 5, 5}, {1, hover, 9, 9}},
                                                  {{0, touchEnds, 5, 5}, {1, hoverEnds, 9, 9}}}));

    // Afterwards nothing goes out through the released handle.
    EXPECT_EQ(touch->Send(std::vector<TouchContact>{finger(1, 5, 5)}).Text(),
              "the touch device has been destroyed");
    // An empty frame would have nothing to inject, but it still has to report that the device is
    // gone.
    EXPECT_EQ(touch->Send({}).Text(), "the touch device has been destroyed");
    EXPECT_EQ(calls().size(), 4u);
}

TEST_F(TouchTest, TheFrontRefusesWhatNoDeviceTakesAndSendsNothing) {
    // The values just outside the permitted range of 1 to 10.
    for (const std::uint32_t contacts : {0u, 11u}) {
        auto [touch, error] = quillo::CreateTouchForDesktop(contacts);
        // A failed creation gives a null device together with the error, so callers must check the
        // error before using it.
        EXPECT_EQ(touch, nullptr);
        EXPECT_EQ(error.Text(),
                  "a touch device takes 1 to 10 contacts, not " + std::to_string(contacts));
    }
    // The simulated layout has screens 0 and 1, so 2 is the first number that doesn't exist.
    EXPECT_EQ(quillo::CreateTouchForScreen(2, 1).second.Text(), "wrong screenID");
    // These refusals happen before the platform is asked for a device, so not even a Create call
    // is recorded.
    EXPECT_TRUE(calls().empty());

    auto touch = desktopTouch(2);
    EXPECT_EQ(
        touch->Send(std::vector<TouchContact>{finger(1, 0, 0), finger(2, 0, 0), finger(3, 0, 0)})
            .Text(),
        "a frame of 3 contacts for a device of 2");
    // The same Id at two positions can't be resolved to one finger, so the whole frame is refused,
    // not just the second entry.
    EXPECT_EQ(touch->Send(std::vector<TouchContact>{finger(4, 0, 0), finger(4, 1, 1)}).Text(),
              "contact 4 appears twice in one frame");
    EXPECT_TRUE(calls().empty());
    touch->Destroy();
    // Had a refused frame left a finger behind, Destroy would inject its end and there would be
    // two calls.
    EXPECT_EQ(calls().size(), 1u) << "nothing to lift: only the device's release";
}

TEST_F(TouchTest, AScreenBoundDeviceMapsItsScreenAndClampsValues) {
    // Screen 0 starts at 1280,300 in flat coordinates, so 10,20 becomes 1290,320. Screen 1 starts
    // at 0,0 and leaves 5,6 unchanged. Pressure 2000 is cut to 1024, while an orientation of 370
    // wraps around to 10 rather than stopping at 359.
    const struct {
        std::int64_t screen;
        TouchContact contact;
        std::int32_t x, y;
        std::uint32_t pressure, orientation;
    } cases[] = {
        {0, {.Id = 1, .X = 10, .Y = 20, .Pressure = 2000, .Orientation = 370}, 1290, 320, 1024, 10},
        {1, {.Id = 1, .X = 5, .Y = 6}, 5, 6, 512, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        auto [touch, error] = quillo::CreateTouchForScreen(c.screen, 1);
        ASSERT_FALSE(error) << error.Text();
        quillo::sim::clearCalls();
        // The span views the single contact of the row in place, without building a vector for it.
        ASSERT_FALSE(touch->Send(std::span(&c.contact, 1)));
        // With at, a missing injection or record throws and fails the test instead of reading
        // outside the list.
        const TouchFrame f = touchFrames().at(0).at(0);
        EXPECT_EQ(f.ptPixelLocation[0], c.x);
        EXPECT_EQ(f.ptPixelLocation[1], c.y);
        EXPECT_EQ(f.pressure, c.pressure);
        EXPECT_EQ(f.orientation, c.orientation);
        touch->Destroy();
    }
}

TEST_F(TouchTest, PositionsBeyondTheDesktopLandOnItsEdge) {
    // The flat desktop spans 3200 x 1380: screen 1 at (0, 0), screen 0 at
    // (1280, 300).
    auto touch = desktopTouch(2);
    // The first finger is beyond the right and top edges, the second is exactly one row too low.
    // The highest valid position is one less than the size, so 5000 becomes 3199 and 1380 becomes
    // 1379, while -5 becomes 0. The frame is still accepted.
    ASSERT_FALSE(
        touch->Send(std::vector<TouchContact>{finger(1, 5000, -5), finger(2, 3199, 1380)}));
    EXPECT_EQ(sent(),
              (std::vector<std::vector<Expected>>{{{0, down, 3199, 0}, {1, down, 3199, 1379}}}));
    touch->Destroy();
}

TEST_F(TouchTest, AFrameTheDesktopRefusedLeavesTheFingersAsItLastTookThem) {
    // Works like sent but leaves out the refused injections instead of failing on them, so it
    // shows the sequence as the platform saw it.
    const auto taken = [] {
        std::vector<std::vector<Expected>> result;
        for (const Call& call : calls()) {
            if (call.kind != Call::Kind::Inject || call.result != 1) continue;
            std::vector<Expected>& records = result.emplace_back();
            for (const TouchFrame& f : call.touchFrames) {
                records.push_back({f.pointerId, f.pointerFlags, f.ptPixelLocation[0],
                                   f.ptPixelLocation[1], f.pressure});
            }
        }
        return result;
    };
    {
        SCOPED_TRACE("a refused lift: the finger is still down for the platform");
        auto touch = desktopTouch(2);
        ASSERT_FALSE(touch->Send(std::vector<TouchContact>{finger(1, 10, 0)}));
        quillo::sim::setInjectError(5);
        // The refusal reaches the caller as an error, and the finger's state must stay as it was
        // before this frame.
        EXPECT_TRUE(touch->Send({}));
        quillo::sim::setInjectError(std::nullopt);
        // Finger 1 is absent here too, so its lift is tried again. It still holds pointer id 0,
        // which is why finger 2 comes down as id 1.
        EXPECT_FALSE(touch->Send(std::vector<TouchContact>{finger(2, 50, 0)}));
        touch->Destroy();
        // Before the lift, the finger again where the platform last took it.
        EXPECT_EQ(taken(),
                  (std::vector<std::vector<Expected>>{{{0, down, 10, 0}},
                                                      {{0, moves, 10, 0}},
                                                      {{0, touchEnds, 10, 0}, {1, down, 50, 0}},
                                                      {{1, touchEnds, 50, 0}}}));
    }
    quillo::sim::clearCalls();
    {
        SCOPED_TRACE("a refused move: the finger is lifted where the platform last had it");
        auto touch = desktopTouch(1);
        ASSERT_FALSE(touch->Send(std::vector<TouchContact>{finger(1, 10, 0)}));
        quillo::sim::setInjectError(5);
        // The refused position 20 must not be remembered as the finger's place.
        EXPECT_TRUE(touch->Send(std::vector<TouchContact>{finger(1, 20, 0)}));
        quillo::sim::setInjectError(std::nullopt);
        touch->Destroy();
        // Destroy first repeats the finger in contact at 10, the last accepted position, and then
        // ends it there. Neither record mentions 20.
        EXPECT_EQ(taken(), (std::vector<std::vector<Expected>>{
                               {{0, down, 10, 0}}, {{0, moves, 10, 0}}, {{0, touchEnds, 10, 0}}}));
    }
    for (const Call& call : calls()) {
        if (call.kind == Call::Kind::Inject && call.result != 1) {
            // Other refusals would carry another error code and point to a sequence the simulated
            // desktop rejects by itself.
            EXPECT_EQ(call.lastError, 5u) << "only the forced refusals";
        }
    }
}

TEST_F(TouchTest, FramesAreSpacedAndTriedAgainWhileTheSystemIsNotReady) {
    auto touch = desktopTouch(2);
    // From here on an injection that comes too soon after the last is refused with error 21, and
    // Send has to keep trying within the same call.
    quillo::sim::setNotReadyMicroseconds(1000);
    // The lift elsewhere sends two frames for one call.
    EXPECT_FALSE(touch->Send(std::vector<TouchContact>{finger(1, 10, 10), finger(2, 20, 20)}));
    // Finger 1 lifts 2 pixels from where it was, so it is first moved to 12,10 in contact. Finger
    // 2 is repeated in both injections.
    EXPECT_FALSE(
        touch->Send(std::vector<TouchContact>{finger(1, 12, 10, false), finger(2, 20, 20)}));
    EXPECT_FALSE(touch->Send({}));
    // Switched off before Destroy. Both fingers have ended by then, so Destroy has nothing left to
    // inject.
    quillo::sim::setNotReadyMicroseconds(std::nullopt);
    std::vector<std::vector<std::uint32_t>> taken;
    std::size_t refused = 0;
    std::uint64_t lastNs = 0;
    for (const Call& call : calls()) {
        // Zero means that there is no earlier call to measure from. The gap of at least 150
        // microseconds applies between any two calls, retries included, so a refused frame is not
        // sent again in a tight loop.
        if (lastNs != 0) {
            EXPECT_GE(call.tNs - lastNs, 150'000u);
        }
        lastNs = call.tNs;
        if (call.result == 1) {
            std::vector<std::uint32_t>& flags = taken.emplace_back();
            for (const TouchFrame& f : call.touchFrames) flags.push_back(f.pointerFlags);
        } else {
            // Error 21 is the platform's ERROR_NOT_READY. Another code would mean that a frame was
            // refused for its contents.
            EXPECT_EQ(call.lastError, 21u);
            ++refused;
        }
    }
    // Four frames are accepted and three of them follow another closely, so each of those three is
    // refused at least once before it is taken.
    EXPECT_GE(refused, 3u) << "each frame after the first waits for the system";
    // Three calls of Send give four accepted frames, each exactly once and in order: a retry must
    // neither repeat nor skip one. In the last, the hovering finger leaves range and the touching
    // one ends.
    EXPECT_EQ(taken,
              (std::vector<std::vector<std::uint32_t>>{
                  {down, down}, {moves, moves}, {upToHover, moves}, {hoverEnds, touchEnds}}));
    touch->Destroy();
}

}  // namespace
