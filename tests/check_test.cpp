// quillo-pen check's judgement on its own: what arrived after each step of
// the script set against what was sent, as a table of cases from a run
// where everything arrived to each way it can go wrong, each with its
// verdicts and its cause; and the script performed through recording
// devices, moved to the probe's area.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "check/comparison.h"
#include "check/perform_script.h"
#include "check/pointer_message.h"
#include "check/script.h"

namespace {

using namespace quillo::pen::check;

// What a system that delivers everything reports: each step's events as
// sent, with the system's own pointer ids, after a finger's entering and
// before its leaving, the pen's buttons as Windows' pointer flags give
// them, and the pen's moves now and then twice.
std::vector<StepArrival> everythingArrived() {
    // The arrivals line up with the script by index, one per step, which `step` below relies on.
    // The cases start from this flawless run and spoil one thing in it.
    std::vector<StepArrival> arrivals;
    for (const ScriptStep& step : checkScript()) {
        StepArrival arrival;
        arrival.sent = true;
        for (Observation o : step.expected) {
            // The system numbers pointers its own way, so the script's ids are replaced: the pen
            // becomes 7, finger 0 becomes 100 and finger 1 becomes 101. The expected texts below,
            // such as "was 101", quote these numbers.
            o.pointer = o.device == Device::Pen ? 7 : 100 + o.pointer;
            if (o.device == Device::Pen) {
                // A hovering pen has no button down, a touching one the first, and a touching one
                // with the barrel held the second in place of the first.
                o.buttons = !o.touching() ? 0U : o.barrel ? 2U : 1U;
            }
            // The additions to a finger's events go around its touch: a hover before the down and
            // a leave after the lift. The script expects neither, so the comparison has to pass
            // over them without calling them extra. A cancelled finger gets no leave here.
            if (o.device == Device::Touch && o.phase == Phase::Down) {
                Observation enter = o;
                enter.phase = Phase::Hover;
                arrival.arrived.push_back(enter);
            }
            arrival.arrived.push_back(o);
            if (o.device == Device::Touch && o.phase == Phase::Up) {
                Observation leave = o;
                leave.phase = Phase::Leave;
                arrival.arrived.push_back(leave);
            }
            // The second copy is identical to the first, so the comparison must accept a repeated
            // move without an extra row.
            if (o.device == Device::Pen && o.phase == Phase::Move) arrival.arrived.push_back(o);
        }
        arrivals.push_back(std::move(arrival));
    }
    return arrivals;
}

CheckFacts windowsFacts() {
    CheckFacts facts;
    facts.backend = "windows";
    facts.area = "a window of 400 x 300 at 60,60 (screen pixels)";
    facts.originX = 60;
    facts.originY = 60;
    facts.scales = {1.0, 1.5};
    facts.system = {{"Windows", "10.0.22631"}, {"session", "console"}};
    return facts;
}

// Every arrived event of `device` changed by `change`.
void changeAll(std::vector<StepArrival>& arrivals,
               const std::function<void(Observation&)>& change) {
    // The additions made by `everythingArrived`, the hovers, leaves and second moves, are changed
    // along with the rest.
    for (StepArrival& arrival : arrivals) {
        for (Observation& o : arrival.arrived) change(o);
    }
}

// The step called `what`.
StepArrival& step(std::vector<StepArrival>& arrivals, const std::string& what) {
    // A step's place in the script is its place in `arrivals`, so this must be called while
    // `arrivals` still has an entry for every step. The reference points into the caller's vector,
    // and changes made through it are what `compare` later sees.
    const auto& script = checkScript();
    for (std::size_t i = 0; i < script.size(); ++i) {
        if (script[i].what == what) return arrivals[i];
    }
    // A misspelt step name ends the test with an exception instead of quietly changing some other
    // step.
    throw std::invalid_argument(what);
}

// Turns the rows that are not as sent into one line of text each: the step number, a word for a
// missing, extra or unsent event, then the differences, joined by spaces. A row that arrived but
// differs has no such word, as in "5: pressure 600, not 640".
std::vector<std::string> differencesOf(const CheckResult& result) {
    std::vector<std::string> all;
    for (const Row& row : result.rows) {
        std::string text = std::to_string(row.step) + ":";
        if (row.verdict == Verdict::Missing) text += " missing";
        if (row.verdict == Verdict::Extra) text += " extra";
        if (row.verdict == Verdict::NotSent) text += " not sent";
        for (const std::string& d : row.differences) text += " " + d;
        if (row.verdict != Verdict::AsSent) all.push_back(text);
    }
    return all;
}

// Each case spoils a fresh copy of the flawless run, and sometimes the facts, and then states the
// cause, the count of events as sent and some of the rows. The script has 32 events in 28 steps:
// steps 1 to 21 are the pen's, with 21 events, and steps 22 to 28 the fingers', with 11.
TEST(CheckComparison, VerdictsAndCauses) {
    const std::size_t events = expectedEvents(checkScript());
    const struct {
        const char* name;
        std::function<void(std::vector<StepArrival>&, CheckFacts&)> change;
        Cause cause;
        std::size_t asSent;
        // Some of the rows that do not read "as sent", "step: what".
        std::vector<std::string> rows;
    } cases[] = {
        {"everything arrived", [](auto&, auto&) {}, Cause::None, events, {}},
        {"no injection on this system",
         [](auto& arrivals, auto& facts) {
             facts.deviceError =
                 "cannot create the pen: CreateSyntheticPointerDevice is not available: synthetic "
                 "pen input needs Windows 10 version 1809 or later";
             // With no device there are no arrivals at all, not even empty ones. The comparison
             // must still give a row to every step, up to step 28, and call it not sent rather
             // than missing.
             arrivals.clear();
         },
         Cause::NoInjection,
         0,
         {"1: not sent", "28: not sent"}},
        {"access denied",
         [](auto& arrivals, auto&) {
             for (auto& a : arrivals) {
                 a.arrived.clear();
                 // The step still counts as sent, so its event is missing, and the refusal is
                 // added to the row as a difference. The error number 5, access denied on Windows,
                 // is what separates this cause from the other cases where nothing arrives.
                 a.sendError = "injectSyntheticPointerInput: failed(5)";
             }
         },
         Cause::AccessDenied,
         0,
         {"1: missing refused: injectSyntheticPointerInput: failed(5)"}},
        {"the secure desktop",
         [](auto& arrivals, auto& facts) {
             changeAll(arrivals, [](Observation&) {});
             for (auto& a : arrivals) a.arrived.clear();
             // Nothing arrives here, nor in the remote session and missing reader cases. The
             // arrivals are equally empty in all three, so the fact set beside them has to decide
             // the cause.
             facts.secureDesktop = true;
         },
         Cause::SecureDesktop,
         0,
         {"1: missing"}},
        {"a minimised remote session",
         [](auto& arrivals, auto& facts) {
             for (auto& a : arrivals) a.arrived.clear();
             facts.remoteSession = true;
         },
         Cause::RemoteSession,
         0,
         {"1: missing"}},
        {"another window takes the fingers",
         [](auto& arrivals, auto& facts) {
             for (auto& a : arrivals) {
                 // The pen's events stay, so 32 - 11 = 21 are as sent, and the rows from step 22
                 // to step 28 are missing.
                 std::erase_if(a.arrived,
                               [](const Observation& o) { return o.device == Device::Touch; });
             }
             facts.otherWindow = true;
         },
         Cause::OtherWindow,
         events - 11,
         {"22: missing", "28: missing"}},
        {"no function to read the messages with",
         [](auto& arrivals, auto& facts) {
             for (auto& a : arrivals) a.arrived.clear();
             facts.missingReaders = "GetPointerPenInfo";
         },
         Cause::NoReading,
         0,
         {"1: missing"}},
        {"positions scaled by 150 %",
         [](auto& arrivals, auto&) {
             changeAll(arrivals, [](Observation& o) {
                 // The first event was sent at 60,150, which is 120,210 on the screen. Scaled by
                 // 1.5 that is 180,315, and relative to the area again 120,255, hence "off by
                 // 60,105".
                 o.x = static_cast<std::int32_t>(std::lround((o.x + 60) * 1.5)) - 60;
                 o.y = static_cast<std::int32_t>(std::lround((o.y + 60) * 1.5)) - 60;
             });
         },
         Cause::DpiScale,
         2,  // both leaves, whose place is not compared
         {"1: at 120,255, off by 60,105"}},
        {"positions scaled down from 150 %",
         [](auto& arrivals, auto&) {
             changeAll(arrivals, [](Observation& o) {
                 // The inverse of the case above: 120,210 on the screen becomes 80,140, or 20,80
                 // in the area. The screens list 1.5 and not 2/3, so the comparison has to try a
                 // scale in both directions.
                 o.x = (o.x + 60) * 2 / 3 - 60;
                 o.y = (o.y + 60) * 2 / 3 - 60;
             });
         },
         Cause::DpiScale,
         2,
         {"1: at 20,80, off by -40,-70"}},
        {"a tablet mapped onto a larger display",
         [](auto& arrivals, auto& facts) {
             changeAll(arrivals, [](Observation& o) {
                 // The positions double about -40,-40 rather than about the screen's origin at
                 // -60,-60. The first event goes from 60,150 to 160,340.
                 o.x = (o.x + 40) * 2 - 40;
                 o.y = (o.y + 40) * 2 - 40;
             });
             // With no screen scales to try, the mapping text is what explains the positions.
             facts.scales.clear();
             facts.mapping =
                 "the tablet spans 640 x 400, the X server maps it onto its root "
                 "window of 1280 x 800";
         },
         Cause::TabletMapping,
         2,
         {"1: at 160,340, off by 100,190"}},
        {"positions off by a pixel are as sent",
         [](auto& arrivals, auto&) {
             // Both axes are off by one, in opposite directions, and every event must still count
             // as sent.
             changeAll(arrivals, [](Observation& o) {
                 ++o.x;
                 --o.y;
             });
         },
         Cause::None,
         events,
         {}},
        {"the pen's axes and flags differ",
         [](auto& arrivals, auto&) {
             // One property is spoiled in each of six steps, and each costs one event. Where the
             // step is a move, such as "pressure 640", the second copy stays right and must not
             // hide the difference in the first.
             step(arrivals, "the pen touches, pressure 128").arrived[0].buttons = 2;
             step(arrivals, "pressure 640").arrived[0].pressure = 600;
             step(arrivals, "tilted right and away").arrived[0].tiltY = 30;
             step(arrivals, "turned a quarter").arrived[0].rotation = 0;
             for (auto& o : step(arrivals, "the barrel held").arrived) o.barrel = false;
             step(arrivals, "the eraser hovers").arrived[0].eraser = false;
         },
         Cause::Unknown,
         events - 6,
         {"3: button second, not first", "5: pressure 600, not 640", "8: tilt 40,30, not 40,-30",
          "10: rotation 0, not 90", "13: the barrel not held", "17: the tip, not the eraser"}},
        {"a press nobody sent, and a lost lift",
         [](auto& arrivals, auto&) {
             // The press is copied from the hover that really arrived, so it differs in its phase
             // alone. An extra event adds a row but takes nothing from the count of events as
             // sent: the one event lost from the count is the lift.
             Observation down = step(arrivals, "the pen hovers").arrived[0];
             down.phase = Phase::Down;
             step(arrivals, "the pen hovers").arrived.push_back(down);
             step(arrivals, "the pen lifts").arrived.clear();
         },
         Cause::Unknown,
         events - 1,
         {"1: extra", "15: missing"}},
        {"pointer ids: changed during a contact, and two fingers under one",
         [](auto& arrivals, auto&) {
             // Finger 0 already has id 100, so its row stays as sent. Finger 1 had 101, and its
             // single row carries two differences: its id changed during the contact, and it now
             // equals finger 0's.
             for (auto& o : step(arrivals, "two fingers move").arrived) o.pointer = 100;
             // The cancel that follows in step 28 comes under 100 again and counts as sent, so
             // this change costs one event.
             for (auto& o : step(arrivals, "the finger moves").arrived) o.pointer = 555;
         },
         Cause::Unknown,
         events - 2,
         {"23: pointer id 100, was 101 pointer id 100, the same as finger 0",
          "27: pointer id 555, was 100"}},
        {"a cancelled finger that arrives as lifted",
         [](auto& arrivals, auto&) {
             for (auto& o : step(arrivals, "the finger is cancelled").arrived) o.phase = Phase::Up;
         },
         Cause::Unknown,
         events - 1,
         {"28: lifted, not cancelled"}},
        {"a cancel made as a lift, as the uinput touchscreen is told to",
         [](auto& arrivals, auto& facts) {
             for (auto& o : step(arrivals, "the finger is cancelled").arrived) o.phase = Phase::Up;
             // The arrivals are the same as in the case before. This fact alone turns the lift
             // from a difference into what is expected.
             facts.cancelAsLift = true;
         },
         Cause::None,
         events,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<StepArrival> arrivals = everythingArrived();
        CheckFacts facts = windowsFacts();
        c.change(arrivals, facts);
        const CheckResult result = compare(checkScript(), arrivals, facts);
        EXPECT_EQ(result.cause, c.cause) << result.causeText;
        // The status is 0 for a run without a cause and 1 for any other cause.
        EXPECT_EQ(result.status(), c.cause == Cause::None ? 0 : 1);
        EXPECT_EQ(result.expected, events);
        EXPECT_EQ(result.asSent, c.asSent);
        const std::vector<std::string> rows = differencesOf(result);
        // The listed rows are a sample, so each is looked for among all the rows and others may be
        // there too.
        for (const std::string& row : c.rows) {
            EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end())
                << row << " among\n"
                << testing::PrintToString(rows);
        }
        // The count of events as sent cannot show an extra row, so a run without a cause must also
        // have no differing rows.
        if (c.cause == Cause::None) {
            EXPECT_EQ(rows, std::vector<std::string>{});
        }
        if (c.cause == Cause::DpiScale) {
            EXPECT_TRUE(result.causeText.starts_with("positions are off by a DPI scale of "))
                << result.causeText;
        }
    }
}

// A factor of 0.8 is the inverse of a 125 % screen. The same arrivals are judged twice, with and
// without such a screen in the facts, to show that a scale is accepted on the evidence of a screen
// and not from the positions alone.
TEST(CheckComparison, ScaleFoundAmongTheScreens) {
    std::vector<StepArrival> arrivals = everythingArrived();
    changeAll(arrivals, [](Observation& o) {
        // For the first event, 120,210 on the screen becomes 96,168, which is 36,108 in the area.
        o.x = (o.x + 60) * 4 / 5 - 60;
        o.y = (o.y + 60) * 4 / 5 - 60;
    });
    CheckFacts facts = windowsFacts();
    facts.scales = {1.25};
    CheckResult result = compare(checkScript(), arrivals, facts);
    EXPECT_EQ(result.cause, Cause::DpiScale);
    // The scale reported is the factor the positions show, 4/5, not the 1.25 of the screen that
    // explains it.
    EXPECT_DOUBLE_EQ(result.scale, 0.8);
    // Without a screen of that scale the positions are just off.
    facts.scales = {1.0, 1.5};
    result = compare(checkScript(), arrivals, facts);
    EXPECT_EQ(result.cause, Cause::Unknown);
}

// One spoiled pressure gives 31 of 32 events as sent, and both reports are made from the same
// result, so the text and the JSON have to agree on that count, the cause and the difference.
TEST(CheckComparison, TextAndJson) {
    std::vector<StepArrival> arrivals = everythingArrived();
    step(arrivals, "pressure 640").arrived[0].pressure = 600;
    const CheckFacts facts = windowsFacts();
    const CheckResult result = compare(checkScript(), arrivals, facts);
    const std::string text = checkText(result, facts);
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "quillo-pen check on the windows back end: a window of 400 x 300 at 60,60 (screen "
              "pixels)");
    // The spaces are part of the check: they fix the width of the columns.
    EXPECT_NE(text.find("\n5     pressure 640                   pen move 140,150 pressure 640   "
                        "            pen move 140,150 pressure 600               pressure 600, "
                        "not 640\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nsystem:\n  Windows: 10.0.22631\n  session: console\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nsummary: 31 of 32 events arrived as sent: the check failed "
                        "(unknown)\ncause: something did not arrive as sent"),
              std::string::npos)
        << text;

    const auto json = nlohmann::json::parse(checkJson(result, facts));
    EXPECT_EQ(json["status"], 1);
    EXPECT_EQ(json["asSent"], 31);
    EXPECT_EQ(json["cause"]["name"], "unknown");
    EXPECT_EQ(json["system"]["Windows"], "10.0.22631");
    // There is a row per event, not per step, so 32 and not 28. Steps 1 to 4 have one event each,
    // which puts step 5 at index 4 below.
    EXPECT_EQ(json["rows"].size(), 32U);
    EXPECT_EQ(json["rows"][4]["verdict"], "differs");
    EXPECT_EQ(json["rows"][4]["sent"]["pressure"], 640);
    EXPECT_EQ(json["rows"][4]["arrived"]["pressure"], 600);
    EXPECT_EQ(json["rows"][4]["differences"][0], "pressure 600, not 640");
}

TEST(CheckPointerMessages, EachMessageReadAsItsEvent) {
    constexpr std::uint32_t inRange = pointerFlagInRange, inContact = pointerFlagInContact,
                            canceled = pointerFlagCanceled;
    // Neither the message nor the flags are enough alone. An update reads as a hover, a move, a
    // cancel or a leave, depending on its flags, and the cancelled flag outweighs both an up
    // message and the contact flag.
    const struct {
        std::uint32_t message;
        std::uint32_t flags;
        Phase phase;
    } cases[] = {
        {wmPointerEnter, inRange, Phase::Hover},
        {wmPointerUpdate, inRange, Phase::Hover},
        {wmPointerDown, inRange | inContact, Phase::Down},
        {wmPointerUpdate, inRange | inContact, Phase::Move},
        {wmPointerUp, inRange, Phase::Up},
        {wmPointerUp, inRange | canceled, Phase::Cancel},
        {wmPointerUpdate, inRange | inContact | canceled, Phase::Cancel},
        {wmPointerUpdate, 0, Phase::Leave},
        {wmPointerLeave, 0, Phase::Leave},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.message) + " " + std::to_string(c.flags));
        PointerFrame frame;
        frame.device = Device::Touch;
        frame.pointerId = 1013;
        frame.pointerFlags = c.flags;
        frame.screenX = 160;
        frame.screenY = 60;
        frame.pressure = 512;  // not the finger's to compare
        // The last two arguments are the area's origin on the screen, so 160,60 becomes 100,0.
        const Observation o = fromPointerMessage(c.message, frame, 60, 60);
        EXPECT_EQ(o.phase, c.phase);
        EXPECT_EQ(o.device, Device::Touch);
        EXPECT_EQ(o.pointer, 1013U);
        EXPECT_EQ(o.x, 100);
        EXPECT_EQ(o.y, 0);
        EXPECT_EQ(o.pressure, 0U);
    }
    // The pen's axes, flags and buttons: the eraser is the inverted pen,
    // touching or not.
    PointerFrame pen{Device::Pen, 2, inRange | inContact, 50, 40, penFlagBarrel, 700, 300, 40, -30};
    pen.pointerFlags |= pointerFlagSecondButton;  // the barrel held in contact
    Observation o = fromPointerMessage(wmPointerUpdate, pen, 60, 60);
    // Left of and above the origin the positions go negative: 50,40 less 60,60 is -10,-20.
    EXPECT_EQ(describe(o), "pen move -10,-20 pressure 700 tilt 40,-30 rotation 300 barrel");
    EXPECT_EQ(o.buttons, 2U);
    // Assigning afresh drops the second button's flag set above, so the first button is read
    // alone.
    pen.pointerFlags = inRange | inContact | pointerFlagFirstButton;
    EXPECT_EQ(fromPointerMessage(wmPointerDown, pen, 0, 0).buttons, 1U);
    pen.penFlags = penFlagInverted;
    EXPECT_TRUE(fromPointerMessage(wmPointerUpdate, pen, 0, 0).eraser);
    pen.penFlags = penFlagInverted | penFlagEraser;
    EXPECT_TRUE(fromPointerMessage(wmPointerDown, pen, 0, 0).eraser);
    pen.penFlags = 0;
    EXPECT_FALSE(fromPointerMessage(wmPointerDown, pen, 0, 0).eraser);
}

// Records what the script sends, and answers each step with its expected
// events once `enough` asks for them.
class RecordingProbe : public Probe, public quillo::pen::PenSink, public quillo::pen::TouchSink {
public:
    // The origins differ from each other and one is negative, so swapped axes or a lost sign would
    // show in the recorded positions.
    std::int32_t originX() const override { return 500; }
    std::int32_t originY() const override { return -20; }
    std::vector<Observation> collect(const Enough& enough, int waitMs) override {
        EXPECT_EQ(waitMs, stepWaitMs);
        // The answer is picked by counting calls, so the script must collect once per step and in
        // step order. A skipped or doubled collect would shift every later answer.
        std::vector<Observation> expected = checkScript()[collected++].expected;
        // The predicate must hold out while nothing has arrived and be content once the step's
        // events have, otherwise a real probe would stop too early or wait out its time.
        EXPECT_FALSE(enough({}));
        EXPECT_TRUE(enough(expected));
        return expected;
    }
    CheckFacts facts() override { return {}; }
    quillo::Error Send(const quillo::PenState& state) override {
        pens.push_back(state);
        return {};
    }
    quillo::Error Send(std::span<const quillo::TouchContact> frame) override {
        // The span only views the caller's contacts, so they are copied for the checks made after
        // the script has ended.
        frames.emplace_back(frame.begin(), frame.end());
        return {};
    }

    std::size_t collected = 0;
    std::vector<quillo::PenState> pens;
    std::vector<std::vector<quillo::TouchContact>> frames;
};

TEST(CheckScript, PerformedStepByStepInTheProbesArea) {
    RecordingProbe probe;
    // One object stands in for the probe, the pen and the touch device, so everything the script
    // does is recorded in one place.
    const std::vector<StepArrival> arrivals = performScript(checkScript(), probe, &probe, &probe);
    ASSERT_EQ(arrivals.size(), checkScript().size());
    EXPECT_EQ(probe.collected, checkScript().size());
    // 21 pen states and 7 touch frames make up the 28 steps, so each step sends exactly once.
    ASSERT_EQ(probe.pens.size(), 21U);
    // The script's 60,150 moved by the probe's origin: 500 + 60 = 560 and -20 + 150 = 130.
    EXPECT_EQ(probe.pens[0].X, 560);
    EXPECT_EQ(probe.pens[0].Y, 130);
    EXPECT_EQ(probe.pens[2].Pressure, 128U);
    ASSERT_EQ(probe.frames.size(), 7U);
    EXPECT_EQ(probe.frames[0].size(), 2U);
    EXPECT_EQ(probe.frames[0][1].X, 700);
    // A frame without contacts must still be sent, not skipped as if there were nothing to do.
    EXPECT_EQ(probe.frames[3].size(), 0U);
    EXPECT_TRUE(probe.frames[6][0].Canceled);
    // The answers carry the script's own pointer ids and none of the system's additions, and that
    // too must compare as sent.
    EXPECT_EQ(compare(checkScript(), arrivals, {}).cause, Cause::None);

    // Without the touch device its steps are not sent.
    RecordingProbe penOnly;
    const std::vector<StepArrival> some = performScript(checkScript(), penOnly, &penOnly, nullptr);
    EXPECT_EQ(penOnly.frames.size(), 0U);
    // The last step is a finger's, so without a touch device it is marked as not sent.
    EXPECT_FALSE(some.back().sent);
    EXPECT_EQ(compare(checkScript(), some, {}).cause, Cause::Unknown);
}

}  // namespace
