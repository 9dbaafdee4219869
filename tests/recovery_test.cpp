// Never stuck: a pen stroke and a two-finger gesture that meet a refused
// frame, a display change that cancels every contact, or a second of
// silence, go on to their end and lift cleanly; every frame after the one
// that met it is taken. And a lift elsewhere whose move is refused sends
// no UP at the new place.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "quillo/quillo.h"
#include "simulated/simulated_desktop.h"
#include "support/desktop_fixture.h"

namespace {

using quillo::TouchContact;
using quillo::sim::Call;

constexpr std::uint32_t INCONTACT = 0x4, DOWN = 0x10000, UP = 0x40000;

// What the platform does between two frames of a stroke, and what it
// stops doing after the next one.
struct Disruption {
    const char* name;
    std::function<void()> before;
    std::function<void()> after;
};

const Disruption disruptions[] = {
    {"a frame refused", [] { quillo::sim::setInjectError(5); },
     [] { quillo::sim::setInjectError(std::nullopt); }},
    {"the display changes", [] { quillo::sim::changeDisplay(); }, [] {}},
    {"a second of silence",
     [] {
         quillo::sim::setCancelSilentMilliseconds(20);
         std::this_thread::sleep_for(std::chrono::milliseconds(40));
     },
     [] { quillo::sim::setCancelSilentMilliseconds(std::nullopt); }},
};

// The pointer flags of each record of an injection.
std::vector<std::uint32_t> flagsOf(const Call& call) {
    if (call.frame) return {call.frame->pointerFlags};
    std::vector<std::uint32_t> flags;
    for (const auto& record : call.touchFrames) flags.push_back(record.pointerFlags);
    return flags;
}

class RecoveryTest : public testsupport::DesktopTest {
protected:
    static std::vector<Call> injections() {
        std::vector<Call> result;
        for (const Call& call : calls()) {
            if (call.kind == Call::Kind::Inject) result.push_back(call);
        }
        return result;
    }

    // Runs `steps` with the disruption around step `at`; every injection
    // after that step's must be taken. Returns the injections of the steps
    // after it.
    static std::vector<Call> runDisrupted(const Disruption& disruption,
                                          const std::vector<std::function<void()>>& steps,
                                          std::size_t at) {
        quillo::sim::clearCalls();
        std::size_t met = 0;  // injections before the disrupted step
        std::size_t after = 0;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (i == at) {
                met = injections().size();
                disruption.before();
            }
            steps[i]();
            if (i == at) {
                disruption.after();
                after = injections().size();
            }
        }
        const std::vector<Call> all = injections();
        for (std::size_t i = 0; i < met; ++i) EXPECT_EQ(all[i].result, 1u) << "injection " << i;
        EXPECT_EQ(all.at(met).result, 0u) << "the step meets it";
        std::vector<Call> later(all.begin() + static_cast<std::ptrdiff_t>(after), all.end());
        for (const Call& call : later) {
            EXPECT_EQ(call.result, 1u) << "refused with " << call.lastError;
        }
        return later;
    }
};

TEST_F(RecoveryTest, APenStrokeGoesOnToItsEndAndLiftsCleanly) {
    for (const Disruption& d : disruptions) {
        SCOPED_TRACE(d.name);
        auto created = quillo::CreatePointerForDesktop();
        ASSERT_FALSE(created.second) << created.second.Text();
        const std::unique_ptr<quillo::Pointer>& pen = created.first;
        std::vector<std::function<void()>> steps = {[&] { pen->Update(100, 100, 0); }};
        for (std::int32_t x = 100; x <= 160; x += 10) {
            steps.push_back([&pen, x] { pen->Update(x, 100, 600); });
        }
        // Lifted away from the last place, then hovering.
        steps.push_back([&] { EXPECT_FALSE(pen->Update(170, 100, 0)); });
        steps.push_back([&] { EXPECT_FALSE(pen->Update(170, 100, 0)); });
        const std::vector<Call> later = runDisrupted(d, steps, 4);
        ASSERT_FALSE(later.empty());
        EXPECT_EQ(later.back().frame->pointerFlags & (INCONTACT | UP), 0u) << "hovering at the end";
        EXPECT_NE(later.end()[-2].frame->pointerFlags & UP, 0u) << "lifted";
        EXPECT_EQ(later.end()[-2].frame->ptPixelLocation[0], 170);
        pen->Destroy();
    }
}

TEST_F(RecoveryTest, ATwoFingerGestureGoesOnToItsEndAndLiftsCleanly) {
    for (const Disruption& d : disruptions) {
        SCOPED_TRACE(d.name);
        auto created = quillo::CreateTouchForDesktop(2);
        ASSERT_FALSE(created.second) << created.second.Text();
        const std::unique_ptr<quillo::Touch>& touch = created.first;
        std::vector<std::function<void()>> steps;
        for (std::int32_t step = 0; step <= 6; ++step) {
            steps.push_back([&touch, step] {
                const TouchContact fingers[] = {{.Id = 1, .X = 500 - 10 * step, .Y = 300},
                                                {.Id = 2, .X = 600 + 10 * step, .Y = 300}};
                touch->Send(fingers);
            });
        }
        // One finger lifted away from its last place, then both gone.
        steps.push_back([&] {
            const TouchContact fingers[] = {{.Id = 1, .X = 430, .Y = 310, .Touching = false},
                                            {.Id = 2, .X = 660, .Y = 300}};
            EXPECT_FALSE(touch->Send(fingers));
        });
        steps.push_back([&] { EXPECT_FALSE(touch->Send({})); });
        const std::vector<Call> later = runDisrupted(d, steps, 3);
        ASSERT_FALSE(later.empty());
        std::size_t ups = 0;
        for (const Call& call : later) {
            for (const std::uint32_t flags : flagsOf(call)) ups += (flags & UP) != 0 ? 1 : 0;
        }
        EXPECT_EQ(ups, 2u) << "each finger lifted once";
        const std::size_t sent = injections().size();
        touch->Destroy();
        EXPECT_EQ(injections().size(), sent) << "nothing left to lift";
    }
}

TEST_F(RecoveryTest, ACancelledContactBeginsAgainWithDownWhereItIs) {
    auto [pen, perr] = quillo::CreatePointerForDesktop();
    auto [touch, terr] = quillo::CreateTouchForDesktop(1);
    ASSERT_FALSE(perr);
    ASSERT_FALSE(terr);
    ASSERT_FALSE(pen->Update(10, 10, 500));
    const TouchContact finger[] = {{.Id = 1, .X = 50, .Y = 50}};
    ASSERT_FALSE(touch->Send(finger));
    quillo::sim::changeDisplay();
    quillo::sim::clearCalls();
    // The move meets the cancel; the same call begins the contact again.
    EXPECT_EQ(pen->Update(20, 10, 500).Text(), "injectSyntheticPointerInput: failed(87)");
    const TouchContact moved[] = {{.Id = 1, .X = 60, .Y = 50}};
    EXPECT_EQ(touch->Send(moved).Text(), "injectSyntheticPointerInput: failed(87)");
    const std::vector<Call> sent = injections();
    ASSERT_EQ(sent.size(), 4u);
    for (const std::size_t i : {1u, 3u}) {
        EXPECT_EQ(sent[i].result, 1u);
        EXPECT_NE(flagsOf(sent[i]).at(0) & DOWN, 0u);
    }
    EXPECT_EQ(sent[1].frame->ptPixelLocation[0], 20);
    EXPECT_EQ(sent[3].touchFrames.at(0).ptPixelLocation[0], 60);
    pen->Destroy();
    touch->Destroy();
}

TEST_F(RecoveryTest, ALiftWhoseMoveIsRefusedIsNotSentElsewhere) {
    auto [pen, perr] = quillo::CreatePointerForDesktop();
    auto [touch, terr] = quillo::CreateTouchForDesktop(2);
    ASSERT_FALSE(perr);
    ASSERT_FALSE(terr);
    ASSERT_FALSE(pen->Send({.X = 10, .Y = 10, .Pressure = 500}));
    const TouchContact fingers[] = {{.Id = 1, .X = 50, .Y = 50}, {.Id = 2, .X = 80, .Y = 50}};
    ASSERT_FALSE(touch->Send(fingers));
    quillo::sim::clearCalls();
    quillo::sim::setInjectError(5);
    EXPECT_TRUE(pen->Send({.X = 30, .Y = 10}));
    const TouchContact lifted[] = {{.Id = 1, .X = 70, .Y = 50, .Touching = false},
                                   {.Id = 2, .X = 80, .Y = 50}};
    EXPECT_TRUE(touch->Send(lifted));
    quillo::sim::setInjectError(std::nullopt);
    for (const Call& call : injections()) {
        for (const std::uint32_t flags : flagsOf(call)) EXPECT_EQ(flags & UP, 0u);
    }
    // Taken again, the lift goes out where the platform last had the pen
    // and the finger, and then there is nothing left to lift.
    quillo::sim::clearCalls();
    EXPECT_FALSE(pen->Send({.X = 30, .Y = 10}));
    EXPECT_FALSE(touch->Send(lifted));
    EXPECT_FALSE(touch->Send({}));
    for (const Call& call : injections()) EXPECT_EQ(call.result, 1u) << call.lastError;
    pen->Destroy();
    touch->Destroy();
}

}  // namespace
