// Whole runs of quillo-demo on the simulated desktop, checked through the
// desktop's trace of every pen call.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/json.h"
#include "support/process.h"

namespace {

using testsupport::Json;

// `down` and `contact` differ in their highest digit alone: the first frame of a contact has
// 0x10000 where the later ones have 0x20000. `hover` is `contact` without the 0x14 of a touching
// pen. In decimal `up` is 270338, the form in which it stands in the trace.
constexpr std::int64_t announce = 0x1, hover = 0x22002, down = 0x12016, contact = 0x22016,
                       up = 0x42002;

// What a finished run left behind. The trace has one entry per recorded call, in call order, and
// the status stays -1 until a run fills it in.
struct DemoResult {
    int status = -1;
    std::string err;
    std::vector<Json> trace;

    // Leaves out the creation and the release, so index 0 is the announcement and the first circle
    // starts at index 1. The indices in the tests below count from there.
    std::vector<Json> injections() const {
        std::vector<Json> result;
        for (const Json& line : trace) {
            if (line.at("call").get<std::string>() == "InjectSyntheticPointerInput")
                result.push_back(line);
        }
        return result;
    }
};

const std::string& demoPath() {
    // Worked out on the first call and kept, so the reference stays valid for the whole test
    // program.
    static const std::string path = testsupport::besideThisProgram(QUILLO_DEMO_NAME);
    return path;
}

// Runs the demo once with the given arguments and settings, reads its trace back and removes the
// file. The caller's `env` is a copy, so the trace path added here does not leak into a table of
// cases.
DemoResult runDemo(const std::vector<std::string>& args,
                   std::map<std::string, std::string> env = {}, int killAfterMs = 0) {
    const std::string tracePath = testsupport::temporaryPath("trace.jsonl");
    // A caller that sets its own trace path keeps it. The temporary file is then not made by the
    // run, and `trace` stays empty.
    if (!env.contains("QUILLO_SIM_TRACE")) env["QUILLO_SIM_TRACE"] = tracePath;
    const auto result = testsupport::runProcess(demoPath(), args, env, killAfterMs);
    DemoResult run{result.status, result.err, {}};
    EXPECT_EQ(result.out, "") << "the program writes nothing to standard output";
    // Opening the file is a test of whether it exists. A run that ends before the desktop starts
    // its trace leaves none, which counts as an empty trace and not as a failure.
    if (std::FILE* f = std::fopen(tracePath.c_str(), "rb")) {
        std::fclose(f);
        run.trace = testsupport::readJsonLines(tracePath);
        std::remove(tracePath.c_str());
    }
    return run;
}

struct Point {
    std::int64_t x, y;
    friend bool operator==(const Point&, const Point&) = default;
};

Point location(const Json& injection) {
    const Json& p = injection.at("frame").at("ptPixelLocation");
    return {p.at(0).get<std::int64_t>(), p.at(1).get<std::int64_t>()};
}

std::vector<Point> locations(const std::vector<Json>& injections, std::size_t from,
                             std::size_t count) {
    std::vector<Point> result;
    // The indexing is unchecked, so `from + count` must not go beyond the injections.
    for (std::size_t i = from; i < from + count; ++i) result.push_back(location(injections[i]));
    return result;
}

// The shape every successful run has: create, announcement, `frames` hover
// frames, `frames` pressed frames, the pen brought in contact to the centre
// (where the platform takes the lift), the lift, release. Without frames the
// pen only hovers at the centre.
void expectRunShape(const DemoResult& run, std::size_t frames, Point centre) {
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The extra frame that moves the touching pen to the centre exists only if there was a pressed
    // circle to come from.
    const std::size_t toCentre = frames > 0 ? 1 : 0;
    // The 4 are the creation, the announcement, the last frame and the release. With 240 frames
    // that makes 480 + 1 + 4 = 485 calls, and with none 4.
    ASSERT_EQ(run.trace.size(), 2 * frames + toCentre + 4);
    const Json& create = run.trace.front();
    EXPECT_EQ(create.at("call").get<std::string>(), "CreateSyntheticPointerDevice");
    EXPECT_EQ(create.at("pointerType").get<std::int64_t>(), 3);
    EXPECT_EQ(create.at("maxCount").get<std::int64_t>(), 1);
    EXPECT_EQ(create.at("mode").get<std::int64_t>(), 2);
    // The handle is taken from the trace, not assumed, and the frames and the release must all
    // name this same device.
    const std::int64_t device = create.at("result").get<std::int64_t>();
    EXPECT_NE(device, 0);
    const Json& release = run.trace.back();
    EXPECT_EQ(release.at("call").get<std::string>(), "DestroySyntheticPointerDevice");
    EXPECT_EQ(release.at("device").get<std::int64_t>(), device);

    const auto injections = run.injections();
    // Two fewer than the calls, for the creation and the release: 483 with 240 frames, 2 with
    // none.
    ASSERT_EQ(injections.size(), 2 * frames + toCentre + 2);
    for (std::size_t i = 0; i < injections.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const Json& frame = injections[i].at("frame");
        EXPECT_EQ(injections[i].at("device").get<std::int64_t>(), device);
        EXPECT_EQ(injections[i].at("count").get<std::int64_t>(), 1);
        EXPECT_EQ(injections[i].at("result").get<std::int64_t>(), 1) << "the platform takes it";
        EXPECT_EQ(frame.at("penMask").get<std::int64_t>(), 0xD);
        EXPECT_EQ(frame.at("hwndTarget").get<std::int64_t>(), 0x10010);
        // The raw position must equal the plain one on both axes, in every frame.
        EXPECT_EQ(frame.at("ptPixelLocationRaw").at(0).get<std::int64_t>(),
                  frame.at("ptPixelLocation").at(0).get<std::int64_t>());
        EXPECT_EQ(frame.at("ptPixelLocationRaw").at(1).get<std::int64_t>(),
                  frame.at("ptPixelLocation").at(1).get<std::int64_t>());
        std::int64_t flags = 0;
        std::int64_t pressure = 0;
        // With 240 frames, index 0 is the announcement, 1 to 240 hover, 241 is the down, 242 to
        // 481 stay in contact and 482 is the lift. With no frames, index 1 fits none of the middle
        // ranges and falls to the last branch.
        if (i == 0) {
            flags = announce;
            pressure = 512;
        } else if (i <= frames) {
            flags = hover;
            pressure = 1;
        } else if (i <= 2 * frames + toCentre) {
            // The contact begins exactly once, on the first pressed frame. The move to the centre
            // counts as one more contact frame, hence `toCentre` in the range.
            flags = i == frames + 1 ? down : contact;
            pressure = 32767;
        } else {
            // A pen that never touched has nothing to lift, so its last frame is a plain hover.
            flags = frames > 0 ? up : hover;
            pressure = 1;
        }
        EXPECT_EQ(frame.at("pointerFlags").get<std::int64_t>(), flags);
        EXPECT_EQ(frame.at("pressure").get<std::int64_t>(), pressure);
    }
    EXPECT_EQ(location(injections.back()), centre);
    if (toCentre != 0) {
        // The frame before the lift must already be at the centre, so that the lift itself does
        // not move the pen.
        EXPECT_EQ(location(injections[injections.size() - 2]), centre);
    }
}

// Sum of the gaps between consecutive injections of one circle.
std::int64_t circleSpan(const std::vector<Json>& injections, std::size_t from, std::size_t count) {
    // The gaps add up to the last time less the first, so `count` frames give `count - 1` gaps, in
    // nanoseconds. `count` must be at least 1.
    return injections[from + count - 1].at("t_ns").get<std::int64_t>() -
           injections[from].at("t_ns").get<std::int64_t>();
}

TEST(DemoRun, DefaultRunDrawsTwoCirclesOf240FramesWithPauses) {
    const DemoResult run = runDemo({});
    // The expected centre is half of a 1920x1080 screen.
    expectRunShape(run, 240, {960, 540});
    const auto injections = run.injections();
    // Both circles start to the right of the centre, the hovering one at a radius of 100 and the
    // pressed one at 50. The second begins at index 241, after the announcement and 240 frames.
    EXPECT_EQ(location(injections[1]), (Point{1060, 540}));
    EXPECT_EQ(location(injections[241]), (Point{1010, 540}));
    // Index 61 is 60 frames, a quarter of 240, after the start. The y coordinate grows downwards,
    // so 640 lies below the centre.
    EXPECT_EQ(location(injections[61]), (Point{960, 640}));  // a quarter turn: clockwise
    // Every frame is followed by a pause of 4,166,666 ns; sleeping never ends
    // early, so each circle spans at least 239 of them.
    EXPECT_GE(circleSpan(injections, 1, 240), 239 * 4'166'666LL);
    EXPECT_GE(circleSpan(injections, 241, 240), 239 * 4'166'666LL);
    // Index 240 ends the first circle and 241 begins the second, so the pause is kept between the
    // circles too.
    EXPECT_GE(injections[241].at("t_ns").get<std::int64_t>() -
                  injections[240].at("t_ns").get<std::int64_t>(),
              4'166'666);
    // The pause follows the frame: the lift waits for the last one.
    EXPECT_GE(injections[481].at("t_ns").get<std::int64_t>() -
                  injections[480].at("t_ns").get<std::int64_t>(),
              4'166'666);
}

TEST(DemoRun, PausesShorterThanAMillisecondAreKept) {
    const DemoResult run = runDemo({"-fps", "2000"});
    expectRunShape(run, 2000, {960, 540});
    const auto injections = run.injections();
    // At 2000 frames a second a pause is 500,000 ns, so 1999 gaps take just under a second. Pauses
    // rounded down to whole milliseconds would be zero and fail this. The bound is a lower one, so
    // a slow machine does not fail the test.
    EXPECT_GE(circleSpan(injections, 1, 2000), 1999 * 500'000LL);
    EXPECT_GE(circleSpan(injections, 2001, 2000), 1999 * 500'000LL);
}

TEST(DemoRun, FourFramesVisitTheQuarterTurns) {
    const DemoResult run = runDemo({"-fps", "4", "-duration", "1"});
    expectRunShape(run, 4, {960, 540});
    const auto injections = run.injections();
    // Four frames are a quarter turn apart, so the points are exact: right, below, left and above
    // the centre, at 100 pixels.
    EXPECT_EQ(locations(injections, 1, 4),
              (std::vector<Point>{{1060, 540}, {960, 640}, {860, 540}, {960, 440}}));
    // The pressed circle starts at 1 + 4 = 5 and visits the same directions at 50 pixels.
    EXPECT_EQ(locations(injections, 5, 4),
              (std::vector<Point>{{1010, 540}, {960, 590}, {910, 540}, {960, 490}}));
    EXPECT_GE(circleSpan(injections, 1, 4), 3 * 250'000'000LL);
}

// The number of frames is the rate times the duration, so a zero in either gives none. In the last
// case both are 2 to the power 32, and their product, 2 to the power 64, wraps to 0 in 64 bits.
// The two spellings with an equals sign are covered along the way.
TEST(DemoRun, NoFramesStillAnnouncesHoversAtTheCentreAndReleases) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-fps", "0"}, {"-duration", "0"}, {"-fps=4294967296", "--duration=4294967296"}}) {
        SCOPED_TRACE(args[0]);
        expectRunShape(runDemo(args), 0, {960, 540});
    }
}

TEST(DemoRun, NegativeSettingsMultiplyToFramesWithoutPauses) {
    // -240 times -1 is 240 frames, the same shape as the default run. No times are checked here.
    expectRunShape(runDemo({"-fps", "-240", "-duration", "-1"}), 240, {960, 540});
}

TEST(DemoRun, ValuesWithBasePrefixes) {
    // 0x10 is 16 frames in the default second, with pauses of 62.5 ms.
    const DemoResult hex = runDemo({"-fps", "0x10"});
    expectRunShape(hex, 16, {960, 540});
    EXPECT_GE(circleSpan(hex.injections(), 1, 16), 15 * 62'500'000LL);
    // The leading zero makes 010 octal, so there are 8 frames with pauses of 125 ms. Read as
    // decimal it would give 10 and fail the shape.
    const DemoResult octal = runDemo({"-fps", "010"});
    expectRunShape(octal, 8, {960, 540});
    EXPECT_GE(circleSpan(octal.injections(), 1, 8), 7 * 125'000'000LL);
}

TEST(DemoRun, DrawsOnScreenZeroWhereverItLies) {
    // Screen 0 lies right of a screen at a negative origin.
    const DemoResult run =
        runDemo({"-fps", "4"}, {{"QUILLO_SIM_DISPLAYS", "1366x768@0,0;1920x1080@-1920,-100"}});
    // Positions count from the top left corner of the whole desktop, which the other screen puts
    // at -1920,-100. Screen 0 therefore starts at 1920,100, and half its size, 683,384, is added
    // to that.
    expectRunShape(run, 4, {1920 + 683, 100 + 384});
    EXPECT_EQ(locations(run.injections(), 1, 4),
              (std::vector<Point>{{2703, 484}, {2603, 584}, {2503, 484}, {2603, 384}}));
}

TEST(DemoRun, TheCentreIsHalfTheSizeTruncatedThenNarrowed) {
    // Odd sizes round down: 1367 gives 683 and 769 gives 384. The large sizes show that halving
    // comes before narrowing: 4294967295 / 2 = 2147483647 just fits 32 signed bits, while the size
    // itself would not.
    const struct {
        const char* displays;
        Point centre;
    } cases[] = {
        {"1367x769@0,0", {683, 384}},
        {"1x4294967295@0,0", {0, 2147483647}},
        {"4294967294x2147483648@0,0", {2147483647, 1073741824}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.displays);
        // No frames are drawn, so the centre is checked without circle points that would lie
        // beyond the 32-bit range.
        expectRunShape(runDemo({"-fps", "0"}, {{"QUILLO_SIM_DISPLAYS", c.displays}}), 0, c.centre);
    }
}

TEST(DemoRun, FailedFramesDoNotStopTheRun) {
    const DemoResult run = runDemo({"-fps", "4"}, {{"QUILLO_SIM_INJECT_ERROR", "87"}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Every frame builds on what the platform took, which is nothing: the
    // pen never touched, so the lift at the centre is a hover there.
    const auto injections = run.injections();
    // The announcement, two circles of 4 and the last hover make 10. A run whose pen touched would
    // have 11, with the contact frame that moves to the centre, so the count also shows that none
    // of the refused frames was sent twice.
    ASSERT_EQ(injections.size(), 10u);
    EXPECT_EQ(injections.back().at("frame").at("pointerFlags").get<std::int64_t>(), hover);
    for (const Json& injection : injections) {
        EXPECT_EQ(injection.at("result").get<std::int64_t>(), 0);
        EXPECT_EQ(injection.at("lastError").get<std::int64_t>(), 87);
    }
    // The device is released even though the platform took none of its frames.
    EXPECT_EQ(run.trace.back().at("call").get<std::string>(), "DestroySyntheticPointerDevice");
}

// Windows cancels the pen's contact on a display change, and when the pen
// is silent too long (here a tenth of a second, beneath the run's quarter
// second between frames): each frame that meets the cancel is sent again
// as a DOWN where the pen is, the lift at the centre as a hover there, and
// no other frame is refused.
TEST(DemoRun, ThePenBeginsAgainWhereverTheDesktopCancelsIt) {
    // `cancels` is the number of refused frames. In the second case each of the four pressed
    // frames is followed by a pause of 250 ms, longer than the 100 ms allowed, so the next frame
    // is refused four times: three within the circle and once on the way to the centre.
    const struct {
        const char* name;
        std::map<std::string, std::string> env;
        std::size_t cancels;
    } cases[] = {
        {"the display changes during the pressed circle",
         {{"QUILLO_SIM_DISPLAY_CHANGE_AFTER", "7"}},
         1},
        {"every pause is too long", {{"QUILLO_SIM_CANCEL_SILENT_MS", "100"}}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DemoResult run = runDemo({"-fps", "4", "-duration", "1"}, c.env);
        ASSERT_EQ(run.status, 0) << run.err;
        const auto injections = run.injections();
        std::size_t refused = 0;
        for (std::size_t i = 0; i < injections.size(); ++i) {
            if (injections[i].at("result").get<std::int64_t>() == 1) continue;
            ++refused;
            EXPECT_EQ(injections[i].at("lastError").get<std::int64_t>(), 87);
            // A refused frame must have a successor. The check stops the test here because the
            // next line reads that successor.
            ASSERT_LT(i + 1, injections.size());
            const Json& again = injections[i + 1];
            EXPECT_EQ(again.at("result").get<std::int64_t>(), 1);
            // The repeat goes to the place of the refused frame, so no point of the drawing is
            // lost.
            EXPECT_EQ(again.at("frame").at("ptPixelLocation"),
                      injections[i].at("frame").at("ptPixelLocation"));
            const std::int64_t flags = again.at("frame").at("pointerFlags").get<std::int64_t>();
            // A repeat starts a new contact, since the old one was cancelled. A hover is accepted
            // in its place only when the repeat is the very last frame, where the pen would be
            // lifted anyway.
            EXPECT_TRUE(flags == down || (i + 2 == injections.size() && flags == hover)) << flags;
        }
        EXPECT_EQ(refused, c.cancels);
    }
}

TEST(DemoRun, FramesTheSystemIsNotReadyForAreSentAgainUntilTaken) {
    // Frames of the same moment (the announcement and the first hover, the
    // move to the centre and the lift) come closer than this.
    const DemoResult run = runDemo({"-fps", "4"}, {{"QUILLO_SIM_NOT_READY_US", "1000"}});
    ASSERT_EQ(run.status, 0) << run.err;
    // Taken and refused frames are separated so that the taken ones can be held against the usual
    // shape whatever the number of repeats.
    std::vector<Json> taken;
    std::size_t refused = 0;
    for (const Json& injection : run.injections()) {
        if (injection.at("result").get<std::int64_t>() == 1) {
            taken.push_back(injection);
        } else {
            // Every refusal must be the "not ready" error, 21 on Windows. Any other error would
            // mean a repeated frame was itself wrong.
            EXPECT_EQ(injection.at("lastError").get<std::int64_t>(), 21);
            ++refused;
        }
    }
    // How many frames are refused depends on timing, so one is enough. Without any, the test would
    // have shown nothing about repeating.
    EXPECT_GT(refused, 0u);
    // The announcement, 4 hovers, 4 pressed frames, the move to the centre and the lift: 11, each
    // taken once and in order. Index 9 is the move to the centre and 10 the lift.
    ASSERT_EQ(taken.size(), 11u);
    EXPECT_EQ(taken[1].at("frame").at("pointerFlags").get<std::int64_t>(), hover);
    EXPECT_EQ(taken[9].at("frame").at("pointerFlags").get<std::int64_t>(), contact);
    EXPECT_EQ(taken[10].at("frame").at("pointerFlags").get<std::int64_t>(), up);
}

TEST(DemoRun, RefusesToRunWithoutAScreenOrAPen) {
    // `calls` tells how far the run came. Without a screen it ends before the creation, and
    // without the functions there is no call to record. A refused creation is recorded as one
    // call, with no release after it, since there is no device to release.
    const struct {
        const char* name;
        std::map<std::string, std::string> env;
        std::string message;
        std::size_t calls;
    } cases[] = {
        {"noScreen",
         {{"QUILLO_SIM_DISPLAYS", ""}},
         "quillo-demo: no screen to draw on: Wrong screenId\n",
         0},
        {"onlyDetached",
         {{"QUILLO_SIM_DISPLAYS", "~1920x1080@0,0"}},
         "quillo-demo: no screen to draw on: Wrong screenId\n",
         0},
        {"creationRefused",
         {{"QUILLO_SIM_CREATE_ERROR", "5"}},
         "quillo-demo: cannot create the pen: createSyntheticPointerDevice: failed(5)\n",
         1},
        {"noPenInjection",
         {{"QUILLO_SIM_MISSING",
           "CreateSyntheticPointerDevice,InjectSyntheticPointerInput,"
           "DestroySyntheticPointerDevice"}},
         "quillo-demo: cannot create the pen: CreateSyntheticPointerDevice is not available: "
         "synthetic pen input needs Windows 10 version 1809 or later\n",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DemoResult run = runDemo({}, c.env);
        // 1 stands for a run that could not be made, as against the 2 of a bad command line or bad
        // settings below.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.trace.size(), c.calls);
    }
}

TEST(DemoCommandLine, HelpAndBadValuesEndBeforeThePen) {
    // The usage text names the program by the path it was started with, so it is put together from
    // `demoPath`.
    const std::string usage = "Usage of " + demoPath() +
                              ":\n  -duration int\n    \tduration in seconds (default 1)\n"
                              "  -fps int\n    \tframes per second (default 240)\n";
    const DemoResult help = runDemo({"--help"});
    EXPECT_EQ(help.status, 0);
    // Help is written to standard error like the error messages, though its status is 0. `runDemo`
    // checks that standard output stays empty.
    EXPECT_EQ(help.err, usage);
    EXPECT_TRUE(help.trace.empty());

    const DemoResult bad = runDemo({"-fps", "abc"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "invalid value \"abc\" for flag -fps: parse error\n" + usage);
    EXPECT_TRUE(bad.trace.empty());

    // The valid setting after the unknown flag does not rescue the command line: the first error
    // ends it.
    const DemoResult unknown = runDemo({"-x", "-fps", "1"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, "flag provided but not defined: -x\n" + usage);
}

TEST(DemoSimulatedDesktop, AKilledRunKeepsItsTrace) {
    // Ten frames a second for a thousand seconds, killed after 1.5 s.
    const DemoResult run = runDemo({"-fps", "10", "-duration", "1000"}, {}, 1500);
    EXPECT_NE(run.status, 0);
    // The lines recorded before the kill must be readable afterwards, so the trace cannot be held
    // back until the program ends.
    ASSERT_GE(run.trace.size(), 4u);
    EXPECT_EQ(run.trace[0].at("call").get<std::string>(), "CreateSyntheticPointerDevice");
    const auto injections = run.injections();
    EXPECT_EQ(injections[0].at("frame").at("pointerFlags").get<std::int64_t>(), announce);
    // The hovering circle alone would have 10 x 1000 = 10,000 frames, so after 1.5 s the pen is
    // still hovering, with neither a lift nor a release.
    EXPECT_EQ(injections.back().at("frame").at("pointerFlags").get<std::int64_t>(), hover);
}

// A file of the desktop that cannot be written (a full disk) is said once
// and given up; the run ends as every run ends, the pen lifted and the
// device released (as the other file shows), and the status says it failed.
TEST(DemoSimulatedDesktop, AFileThatCannotBeWrittenIsSaidAndTheRunEndsAsRunsEnd) {
    // Under Wine the full device is on the drive that maps the root.
#ifdef _WIN32
    const std::string full = "Z:\\dev\\full", shown = "\"Z:\\\\dev\\\\full\"";
#else
    const std::string full = "/dev/full", shown = "\"/dev/full\"";
#endif
    // Opening the full device succeeds; it is writing that fails. Opening it therefore tells only
    // whether the system has one, and elsewhere the test is skipped.
    std::FILE* probe = std::fopen(full.c_str(), "wb");
    if (probe == nullptr) GTEST_SKIP() << "needs " << full << ", a full disk";
    std::fclose(probe);
    // The picture is written when the pen is released, or else at the end.
    for (const char* missing : {"", "DestroySyntheticPointerDevice"}) {
        // With the two values of `missing` this makes four runs: either file fails, and the device
        // either can be released or has no function for it.
        for (const bool traceFails : {true, false}) {
            const char* failing = traceFails ? "QUILLO_SIM_TRACE" : "QUILLO_SIM_SVG";
            SCOPED_TRACE(std::string(failing) + " missing " + missing);
            const std::string other =
                testsupport::temporaryPath(traceFails ? "pen.svg" : "t.jsonl");
            // Run directly: the usual helper would read back the trace.
            std::map<std::string, std::string> env{{"QUILLO_SIM_TRACE", traceFails ? full : other},
                                                   {"QUILLO_SIM_SVG", traceFails ? other : full}};
            // An empty name leaves the setting out altogether instead of setting it to an empty
            // value.
            if (*missing != 0) env["QUILLO_SIM_MISSING"] = missing;
            const auto run = testsupport::runProcess(demoPath(), {"-fps", "4"}, env);
            std::ifstream in(other, std::ios::binary);
            const std::string kept((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
            // The file is closed before it is removed, because Windows does not remove a file that
            // is still open this way.
            in.close();
            std::remove(other.c_str());
            EXPECT_EQ(run.status, 1);
            // Standard error in text mode ends its lines in CR LF on Windows.
            std::string err = run.err;
            std::erase(err, '\r');
            // The whole of standard error is compared, so a message repeated for later writes
            // would fail.
            EXPECT_EQ(err, "quillo simulated desktop: " + std::string(failing) +
                               ": cannot write to " + shown + ": No space left on device\n");
            // The file that did not fail shows how the run ended. The picture must count one down
            // and one up, so the contact was finished.
            if (traceFails) {
                EXPECT_NE(kept.find(" 1 down, 1 up"), std::string::npos) << kept;
            } else {
                // The trace must reach the release of the device. Where that function is missing
                // it must at least hold the lift, whose flags, 0x42002, are 270338 in decimal.
                EXPECT_NE(kept.find(*missing != 0 ? "\"pointerFlags\":270338"
                                                  : "DestroySyntheticPointerDevice"),
                          std::string::npos);
            }
        }
    }
}

TEST(DemoSimulatedDesktop, DrawsThePictureWhenThePenIsReleasedOrElseAtTheEnd) {
    for (const char* missing : {"", "DestroySyntheticPointerDevice"}) {
        SCOPED_TRACE(missing);
        const std::string picture = testsupport::temporaryPath("pen.svg");
        // The trace goes to its usual temporary file as well, since `runDemo` adds that setting,
        // so both outputs are made in one run.
        std::map<std::string, std::string> env{{"QUILLO_SIM_SVG", picture}};
        if (*missing != 0) env["QUILLO_SIM_MISSING"] = missing;
        const DemoResult run = runDemo({"-fps", "4"}, env);
        EXPECT_EQ(run.status, 0) << run.err;
        std::ifstream in(picture, std::ios::binary);
        const std::string svg{std::istreambuf_iterator<char>(in), {}};
        in.close();
        std::remove(picture.c_str());
        // The announcement is the one frame out of range. The lift leaves the pen in range without
        // contact, so it counts with the 4 frames of the first circle as hovering. The 4 pressed
        // frames and the move to the centre are the 5 in contact.
        EXPECT_NE(svg.find(">11 frames: 5 hovering, 5 in contact, 1 out of range, 0 failed; "
                           "1 down, 1 up</text>"),
                  std::string::npos)
            << svg;
        // The closing tag shows that the picture was written to its end, also when no release
        // tells the desktop to write it.
        EXPECT_TRUE(svg.ends_with("</svg>\n"));
    }
}

TEST(DemoSimulatedDesktop, BadSettingsEndTheProcessBeforeTheCommandLine) {
    // One bad setting at a time: a bad entry after a good one, a sign, a word, an exponent, a
    // unit, an unknown function name and files in a directory that does not exist. The message
    // must name the setting and quote the value.
    const struct {
        std::map<std::string, std::string> env;
        std::string named;
    } cases[] = {
        {{{"QUILLO_SIM_DISPLAYS", "1920x1080@0,0;huge"}},
         "QUILLO_SIM_DISPLAYS: bad entry \"huge\""},
        {{{"QUILLO_SIM_INJECT_ERROR", "-1"}}, "QUILLO_SIM_INJECT_ERROR: bad value \"-1\""},
        {{{"QUILLO_SIM_CREATE_ERROR", "x"}}, "QUILLO_SIM_CREATE_ERROR: bad value \"x\""},
        {{{"QUILLO_SIM_INJECT_ERROR_AFTER", "1e3"}},
         "QUILLO_SIM_INJECT_ERROR_AFTER: bad value \"1e3\""},
        {{{"QUILLO_SIM_MISSING", "Beep"}}, "QUILLO_SIM_MISSING: bad entry \"Beep\""},
        {{{"QUILLO_SIM_NOT_READY_US", "100us"}}, "QUILLO_SIM_NOT_READY_US: bad value \"100us\""},
        {{{"QUILLO_SIM_TRACE", "/nonexistent-dir/trace.jsonl"}},
         "QUILLO_SIM_TRACE: cannot open \"/nonexistent-dir/trace.jsonl\""},
        {{{"QUILLO_SIM_SVG", "/nonexistent-dir/pen.svg"}},
         "QUILLO_SIM_SVG: cannot open \"/nonexistent-dir/pen.svg\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        // With good settings this command line would print the usage and end with 0. Status 2 and
        // the absent usage text below show that the settings are judged first.
        const DemoResult run = runDemo({"-h"}, c.env);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Usage of"), std::string::npos);
    }
}

}  // namespace
