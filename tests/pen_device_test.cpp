// The pen device: creation, the frame of every update, its flags, and how
// injection failures are reported.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "simulated/simulated_desktop.h"
#include "support/desktop_fixture.h"
#include "windows/pen_record.h"
#include "windows/windows_api.h"

namespace {

using namespace quillo::detail;
using quillo::sim::Call;
using quillo::sim::PenFrame;

// All four carry INRANGE and PRIMARY (0x2002), and the highest digit tells the transition: 1 for
// down, 2 for an update, 4 for up. Down and contact add 0x14 for the touching tip, so the two
// differ in the transition alone.
constexpr std::uint32_t hover = 0x22002, down = 0x12016, contact = 0x22016, up = 0x42002;

class PenDeviceTest : public testsupport::DesktopTest {
protected:
    // Drops the creation and its announcement from the recording, so that index 0 in a test is the
    // first frame the test itself sends.
    _PointerDevice created() {
        _PointerDevice device{};
        EXPECT_FALSE(device.Create());
        quillo::sim::clearCalls();
        return device;
    }
};

// The fields that no update may change. The device keeps one record and reuses it from frame to
// frame, so a stray write would show in later frames too. Mask 0xD marks pressure and both tilts
// as valid but not rotation, which stays 0.
void expectUntouchedFields(const PenFrame& f) {
    EXPECT_EQ(f.type, _PT_PEN);
    EXPECT_EQ(f.pointerType, _PT_PEN);
    EXPECT_EQ(f.pointerId, 0u);
    EXPECT_EQ(f.frameId, 0u);
    EXPECT_EQ(f.sourceDevice, 0u);
    EXPECT_EQ(f.dwTime, 0u);
    EXPECT_EQ(f.historyCount, 0u);
    EXPECT_EQ(f.InputData, 0);
    EXPECT_EQ(f.dwKeyStates, 0u);
    EXPECT_EQ(f.PerformanceCount, 0u);
    EXPECT_EQ(f.ButtonChangeType, 0);
    EXPECT_EQ(f.penFlags, _PEN_FLAG_NONE);
    EXPECT_EQ(f.penMask, 0xDu);
    EXPECT_EQ(f.rotation, 0u);
}

// Creation is two platform calls: one that makes a pen device for a single contact, and one
// injection that announces the pen. The announcement alone carries NEW, and the device does not
// count as touching after it.
TEST_F(PenDeviceTest, CreateMakesOnePenAndAnnouncesIt) {
    _PointerDevice device{};
    ASSERT_FALSE(device.Create());
    EXPECT_FALSE(device._inContact);
    EXPECT_FALSE(device._lastContact);

    const auto recorded = calls();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].kind, Call::Kind::Create);
    EXPECT_EQ(recorded[0].pointerType, 3u);
    EXPECT_EQ(recorded[0].maxCount, 1u);
    EXPECT_EQ(recorded[0].mode, 2u);
    EXPECT_NE(recorded[0].result, 0u);
    // Later injections and the release name the device by this handle, so the stored one must be
    // the one the platform gave.
    EXPECT_EQ(device.device, recorded[0].result);

    ASSERT_EQ(recorded[1].kind, Call::Kind::Inject);
    EXPECT_EQ(recorded[1].device, device.device);
    EXPECT_EQ(recorded[1].count, 1u);
    const PenFrame& f = *recorded[1].frame;
    expectUntouchedFields(f);
    EXPECT_EQ(f.pointerFlags, _POINTER_FLAG_NEW);
    EXPECT_EQ(f.hwndTarget, testsupport::defaultForegroundWindow);
    EXPECT_EQ(f.ptPixelLocation[0], 0);
    EXPECT_EQ(f.ptPixelLocation[1], 0);
    EXPECT_EQ(f.ptPixelLocationRaw[0], 0);
    EXPECT_EQ(f.ptPixelLocationRaw[1], 0);
    // The announcement has a pressure of 512 although nothing touches; the hover frames of later
    // updates carry 1 instead.
    EXPECT_EQ(f.pressure, 512u);
    EXPECT_EQ(f.tiltX, 0);
    EXPECT_EQ(f.tiltY, 0);

    // Later frames start from INRANGE | PRIMARY; NEW is never sent again.
    EXPECT_EQ(device.pointerTypeInfo.penInfo.pointerInfo.pointerFlags, 0x2002u);
}

// Contact is decided by pressure alone. The first value above 0 goes out as down, further ones as
// contact, the first 0 after contact as up, and further zeros as hover. A 0 is sent as pressure 1,
// so {800, 0, 0} gives down, up, hover with pressures 800, 1, 1. Values above 0 pass through
// unscaled, up to the largest 32-bit number.
TEST_F(PenDeviceTest, FlagsFollowTheContactState) {
    const struct {
        const char* name;
        std::vector<std::uint32_t> pressures;
        std::vector<std::uint32_t> flags;
        std::vector<std::uint32_t> sentPressures;
    } cases[] = {
        {"hoverAfterCreate", {0}, {hover}, {1}},
        {"pressTwice", {800, 800}, {down, contact}, {800, 800}},
        {"pressLiftHover", {800, 0, 0}, {down, up, hover}, {800, 1, 1}},
        {"hoverPressHoldLift", {0, 500, 500, 0}, {hover, down, contact, up}, {1, 500, 500, 1}},
        {"leastPressureTouches", {1, 1, 0}, {down, contact, up}, {1, 1, 1}},
        {"pressureUnscaled",
         {32767, std::numeric_limits<std::uint32_t>::max()},
         {down, contact},
         {32767, std::numeric_limits<std::uint32_t>::max()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new device for each case, because the contact state of the last one would turn the
        // first down into a contact frame.
        _PointerDevice device = created();
        for (const std::uint32_t p : c.pressures) EXPECT_FALSE(device.Update(10, 20, p, 0, 0));
        const auto sent = frames();
        ASSERT_EQ(sent.size(), c.flags.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].pointerFlags, c.flags[i]) << "frame " << i;
            EXPECT_EQ(sent[i].pressure, c.sentPressures[i]) << "frame " << i;
            expectUntouchedFields(sent[i]);
        }
    }
}

// Only negative coordinates are changed, each axis on its own: (-5, 10) becomes (0, 10), while the
// largest value stays as it is. The pixel and the raw location must agree.
TEST_F(PenDeviceTest, NegativeCoordinatesAreClampedAndTiltPassesThrough) {
    const struct {
        std::int32_t x, y, tiltX, tiltY;
        std::int32_t sentX, sentY;
    } cases[] = {
        {-5, 10, 30, -15, 0, 10},
        {7, -1, 0, 0, 7, 0},
        {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), -90,
         90, 0, std::numeric_limits<std::int32_t>::max()},
    };
    _PointerDevice device = created();
    for (const auto& c : cases) {
        quillo::sim::clearCalls();
        EXPECT_FALSE(device.Update(c.x, c.y, 0, c.tiltX, c.tiltY));
        // Uses at(), so a missing frame throws instead of reading past the end.
        const PenFrame f = frames().at(0);
        EXPECT_EQ(f.ptPixelLocation[0], c.sentX);
        EXPECT_EQ(f.ptPixelLocation[1], c.sentY);
        EXPECT_EQ(f.ptPixelLocationRaw[0], c.sentX);
        EXPECT_EQ(f.ptPixelLocationRaw[1], c.sentY);
        EXPECT_EQ(f.tiltX, c.tiltX);
        EXPECT_EQ(f.tiltY, c.tiltY);
        EXPECT_EQ(f.penMask, 0xDu);
    }
}

// The window is asked for at each update and not kept from creation, so a pen follows a change of
// focus between two frames.
TEST_F(PenDeviceTest, TargetIsTheForegroundWindowOfEachUpdate) {
    _PointerDevice device = created();
    quillo::sim::setForegroundWindow(0x777);
    EXPECT_FALSE(device.Update(1, 1, 0, 0, 0));
    quillo::sim::setForegroundWindow(0);  // no foreground window is stored too
    EXPECT_FALSE(device.Update(1, 1, 0, 0, 0));
    const auto sent = frames();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].hwndTarget, 0x777u);
    EXPECT_EQ(sent[1].hwndTarget, 0u);
}

// The code is printed as unsigned: the largest value must read 4294967295, not -1. A refused
// update still moves the device's own contact state on, which the flags at the end show.
TEST_F(PenDeviceTest, FailedInjectionReportsTheUnsignedCodeAndKeepsTheState) {
    _PointerDevice device = created();
    quillo::sim::setInjectError(87);
    EXPECT_EQ(device.Update(1, 1, 800, 0, 0).Text(), "injectSyntheticPointerInput: failed(87)");
    quillo::sim::setInjectError(4294967295u);
    EXPECT_EQ(device.Update(1, 1, 800, 0, 0).Text(),
              "injectSyntheticPointerInput: failed(4294967295)");
    quillo::sim::setInjectError(std::nullopt);
    // The platform never took the contact: it refuses the lift away from
    // the last frame it took, the announcement at (0, 0).
    EXPECT_EQ(device.Update(1, 1, 0, 0, 0).Text(), "injectSyntheticPointerInput: failed(87)");
    // The failed frames still advanced the pen: press, hold, lift.
    const auto sent = frames();
    // The announcement was cleared by created(), so these are the three updates, the refused ones
    // included.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].pointerFlags, down);
    EXPECT_EQ(sent[1].pointerFlags, contact);
    EXPECT_EQ(sent[2].pointerFlags, up);
}

// Nanoseconds between the platform's sight of each injection and the next.
std::vector<std::int64_t> gapsBetween(const std::vector<Call>& injections) {
    // Gives one gap fewer than there are injections, and none for a single injection or an empty
    // list.
    std::vector<std::int64_t> gaps;
    for (std::size_t i = 1; i < injections.size(); ++i) {
        gaps.push_back(static_cast<std::int64_t>(injections[i].tNs - injections[i - 1].tNs));
    }
    return gaps;
}

// Keeps the whole call, with its time, result and error code, where frames() yields just the
// frame. Refused tries are included.
std::vector<Call> injections() {
    std::vector<Call> result;
    for (const Call& call : quillo::sim::calls()) {
        if (call.kind == Call::Kind::Inject) result.push_back(call);
    }
    return result;
}

// Two rules at once: injections lie at least 150 microseconds apart, retries included, and a frame
// refused as not ready is sent again until it is taken. A need of 100 microseconds is covered by
// the spacing alone; one of 1000 outlasts several tries.
TEST_F(PenDeviceTest, InjectionsKeepTheirDistanceAndFramesTooSoonAreTriedAgain) {
    constexpr std::int64_t gap = 150'000;
    const struct {
        const char* name;
        std::optional<std::uint32_t> notReadyUs;
        std::size_t refused;  // tries the system was not ready for, at least
    } cases[] = {
        {"the spacing alone", std::nullopt, 0},
        {"a system that needs a tenth of a millisecond", 100, 0},
        {"a system that needs a millisecond: each frame is tried until it is taken", 1000, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        _PointerDevice device = created();
        // Set after created(), so the announcement is not held up and its tries are not counted.
        quillo::sim::setNotReadyMicroseconds(c.notReadyUs);
        for (const std::uint32_t pressure : {0u, 600u, 600u, 0u}) {
            EXPECT_FALSE(device.Update(10, 20, pressure, 0, 0));
        }
        // Put back before the next case creates its own device.
        quillo::sim::setNotReadyMicroseconds(std::nullopt);
        const auto tries = injections();
        for (const std::int64_t between : gapsBetween(tries)) EXPECT_GE(between, gap);
        std::vector<std::uint32_t> taken;
        std::size_t refused = 0;
        for (const Call& call : tries) {
            if (call.result == 1) {
                taken.push_back(call.frame->pointerFlags);
            } else {
                // Error 21 is the Windows code for a device that is not ready, the one refusal
                // that is expected here.
                EXPECT_EQ(call.lastError, 21u);
                ++refused;
            }
        }
        // Each frame is taken once and in order, so a retry must neither repeat a taken frame nor
        // move the contact state on.
        EXPECT_EQ(taken, (std::vector<std::uint32_t>{hover, down, contact, up}));
        if (c.refused == 0) {
            EXPECT_EQ(refused, 0u);
        } else {
            EXPECT_GE(refused, c.refused);
        }
    }
}

TEST_F(PenDeviceTest, AFrameTheSystemIsNotReadyForFor20MillisecondsFails) {
    _PointerDevice device = created();
    // Not ready far longer than the retries last, so that a stall of a
    // loaded machine cannot end the refusal before they give up.
    quillo::sim::setNotReadyMicroseconds(10'000'000);
    EXPECT_EQ(device.Update(1, 1, 0, 0, 0).Text(), "injectSyntheticPointerInput: failed(21)");
    quillo::sim::setNotReadyMicroseconds(std::nullopt);
    const auto tries = injections();
    ASSERT_GE(tries.size(), 2u);
    for (const Call& call : tries) {
        EXPECT_EQ(call.result, 0u);
        EXPECT_EQ(call.frame->pointerFlags, hover) << "the same frame, again";
    }
    // Tried for about 20 ms (what the last try took, at most, before).
    EXPECT_GE(tries.back().tNs - tries.front().tNs, 18'000'000u);
}

// Destroy leaves the handle's value in place. A later update still reaches the platform, which
// answers 6, its code for an invalid handle. So the recording holds the release and then one
// refused injection.
TEST_F(PenDeviceTest, DestroyReleasesTheDeviceAndLaterFramesAreRefused) {
    _PointerDevice device = created();
    const auto handle = device.device;
    device.Destroy();
    EXPECT_EQ(device.device, handle);
    EXPECT_EQ(device.Update(1, 1, 0, 0, 0).Text(), "injectSyntheticPointerInput: failed(6)");
    const auto recorded = calls();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].kind, Call::Kind::Destroy);
    EXPECT_EQ(recorded[0].device, handle);
}

// The announcement depends on a handle, so a failed creation must stop after its single call.
TEST_F(PenDeviceTest, RefusedCreationSendsNothing) {
    quillo::sim::setCreateError(8);
    _PointerDevice device{};
    EXPECT_EQ(device.Create().Text(), "createSyntheticPointerDevice: failed(8)");
    const auto recorded = calls();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].kind, Call::Kind::Create);
}

// Traced in bits: clear replaces the flags with 0x30, set adds 0x3 to make 0x33, and unset removes
// 0x11, which leaves 0x22. Clearing with NONE empties them.
TEST_F(PenDeviceTest, FlagRoutinesReplaceAddAndRemoveBits) {
    _POINTER_TYPE_INFO info{};
    clearDigiFlags(info, 0x30);
    setDigiFlags(info, 0x3);
    unsetDigiFlags(info, 0x11);
    EXPECT_EQ(info.penInfo.pointerInfo.pointerFlags, 0x22u);
    clearDigiFlags(info, _POINTER_FLAG_NONE);
    EXPECT_EQ(info.penInfo.pointerInfo.pointerFlags, 0u);
}

}  // namespace
