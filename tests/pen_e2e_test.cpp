// Whole runs of quillo-pen on the simulated desktop, checked through the
// desktop's trace: the frames each format and command produce, the schedule
// against the file's times, bad files that send nothing, and the lift after
// a failed injection or an interrupt.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

#include "cmdline/quote.h"
#include "support/process.h"

namespace {

using nlohmann::json;

// The flags of pen frames. Leave is hover without INRANGE (0x22000 against 0x22002). Up keeps
// INRANGE, so a lifted pen still hovers and needs a leave frame of its own to go out of range.
constexpr std::int64_t announce = 0x1, hover = 0x22002, down = 0x12016, contact = 0x22016,
                       up = 0x42002, leave = 0x22000;

// The folder comes from the build as a macro, so the tests do not depend on the directory they are
// started in.
std::string fixturePath(const std::string& name) {
    return std::string(QUILLO_PEN_FIXTURES) + "/" + name;
}

// What one run of the program left behind: its exit status, both outputs and the desktop's trace,
// one JSON object for each platform call. Status -1 stands until a run fills it in.
struct PenRun {
    int status = -1;
    std::string out;
    std::string err;
    std::vector<json> trace;

    // Picks the injections out of the trace, refused ones included. For a run with a pen, index 0
    // is the announcement, so the first frame of the input is at index 1.
    std::vector<json> frames() const {
        std::vector<json> result;
        for (const json& call : trace) {
            if (call["call"] == "InjectSyntheticPointerInput") result.push_back(call);
        }
        return result;
    }
};

PenRun runPen(const std::vector<std::string>& args, std::map<std::string, std::string> env = {},
              const testsupport::ProcessOptions& options = {}) {
    static const std::string program = testsupport::besideThisProgram(QUILLO_PEN_NAME);
    // A test that watches the trace during the run names it.
    const std::string tracePath = env.contains("QUILLO_SIM_TRACE")
                                      ? env["QUILLO_SIM_TRACE"]
                                      : testsupport::temporaryPath("trace.jsonl");
    env["QUILLO_SIM_TRACE"] = tracePath;
    const auto result = testsupport::runProcess(program, args, env, options);
    PenRun run{result.status, result.out, result.err, {}};
    std::ifstream in(tracePath, std::ios::binary);
    for (std::string line; std::getline(in, line);) run.trace.push_back(json::parse(line));
    in.close();
    std::remove(tracePath.c_str());
    return run;
}

// Binary mode keeps every byte as given, so the line and column numbers in expected messages hold
// on every platform. The caller removes the file.
std::string writeTemporary(const std::string& name, const std::string& text) {
    std::string path = testsupport::temporaryPath(name);
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before a program is started to read it.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// One frame as the tests expect it.
struct Frame {
    std::int64_t flags;
    std::int64_t x, y;
    std::int64_t pressure;
    std::int64_t tiltX, tiltY;
    std::int64_t penFlags;
};

// Checks a pen run that went well from end to end: created first, announced, each expected frame
// taken by the platform, released last. A failed ASSERT returns only from this helper, so a caller
// that goes on to index frames must test HasFatalFailure first.
void expectFrames(const PenRun& run, const std::vector<Frame>& expected) {
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_GE(run.trace.size(), 2u);
    EXPECT_EQ(run.trace.front()["call"], "CreateSyntheticPointerDevice");
    EXPECT_EQ(run.trace.back()["call"], "DestroySyntheticPointerDevice");
    const std::vector<json> frames = run.frames();
    // One more than expected, for the announcement. The count is checked before the loop, which
    // then reads frames[i + 1] without a further check.
    ASSERT_EQ(frames.size(), expected.size() + 1);
    EXPECT_EQ(frames[0]["frame"]["pointerFlags"], announce);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        const json& f = frames[i + 1]["frame"];
        const Frame& e = expected[i];
        EXPECT_EQ(frames[i + 1]["result"], 1);
        EXPECT_EQ(f["pointerFlags"], e.flags);
        EXPECT_EQ(f["ptPixelLocation"][0], e.x);
        EXPECT_EQ(f["ptPixelLocation"][1], e.y);
        EXPECT_EQ(f["pressure"], e.pressure);
        EXPECT_EQ(f["tiltX"], e.tiltX);
        EXPECT_EQ(f["tiltY"], e.tiltY);
        EXPECT_EQ(f["penFlags"], e.penFlags);
    }
}

TEST(PenPlay, HandwrittenWordFrameByFrame) {
    const PenRun run =
        runPen({"play", fixturePath("handwritten_word.jsonl"), "--keepalive-ms", "0"});
    // One frame per event; the pointerleave after pointerout sends nothing,
    // and the pen leaves range where it was last in range.
    expectFrames(run, {{hover, 400, 300, 0, 0, 0, 0},       {hover, 400, 300, 0, 0, 0, 0},
                       {hover, 402, 305, 0, 0, 0, 0},       {hover, 404, 310, 0, 0, 0, 0},
                       {down, 404, 310, 328, 12, -5, 0},    {contact, 404, 330, 461, 12, -5, 0},
                       {contact, 405, 352, 563, 12, -5, 0}, {contact, 405, 375, 614, 12, -5, 0},
                       {contact, 406, 398, 594, 12, -5, 0}, {contact, 406, 420, 512, 12, -5, 0},
                       {contact, 408, 400, 492, 13, -4, 0}, {contact, 414, 384, 532, 13, -4, 0},
                       {contact, 424, 378, 584, 13, -4, 0}, {contact, 434, 384, 563, 13, -4, 0},
                       {contact, 438, 400, 512, 13, -4, 0}, {contact, 439, 420, 420, 13, -4, 0},
                       {contact, 439, 421, 420, 13, -4, 0},  // to where the lift lands
                       {up, 439, 421, 0, 13, -4, 0},        {hover, 450, 400, 0, 13, -4, 0},
                       {hover, 458, 380, 0, 13, -4, 0},     {down, 460, 378, 410, 14, -4, 0},
                       {contact, 460, 392, 512, 14, -4, 0}, {contact, 461, 406, 573, 14, -4, 0},
                       {contact, 461, 420, 481, 14, -4, 0}, {contact, 461, 421, 481, 14, -4, 0},
                       {up, 461, 421, 0, 14, -4, 0},        {hover, 461, 355, 0, 14, -4, 0},
                       {down, 461, 352, 717, 14, -4, 0},    {up, 461, 352, 0, 14, -4, 0},
                       {leave, 461, 352, 0, 14, -4, 0}});
    EXPECT_EQ(run.out.rfind("skipped 1 line of events that change no pointer's state\n"
                            "sent 28 samples and 0 keepalive frames in ",
                            0),
              0u)
        << run.out;
    // The dry run lists what the run sends, no more.
    const PenRun dry =
        runPen({"play", "--dry-run", "--json", fixturePath("handwritten_word.jsonl")});
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(json::parse(dry.out)["samples"].size(), 28u);
}

// A log of down and up only, the pen back half a second later with a new
// pointerId: one pen, which left range unseen before it came back.
TEST(PenPlay, APenBackWithANewIdIsOnePen) {
    std::string log;
    for (const auto& [id, t, x, buttons] :
         {std::tuple{2, 0, 10, 1}, {2, 10, 10, 0}, {3, 500, 40, 1}, {3, 510, 40, 0}}) {
        log += std::string(R"({"type":")") + (buttons != 0 ? "pointerdown" : "pointerup") +
               R"(","pointerType":"pen","pointerId":)" + std::to_string(id) + R"(,"timeStamp":)" +
               std::to_string(t) + R"(,"screenX":)" + std::to_string(x) +
               R"(,"screenY":5,"buttons":)" + std::to_string(buttons) + "}\n";
    }
    const std::string path = writeTemporary("two-ids.jsonl", log);
    const PenRun run = runPen({"play", "--keepalive-ms", "0", path});
    std::remove(path.c_str());
    expectFrames(run, {{down, 10, 5, 512, 0, 0, 0},
                       {up, 10, 5, 0, 0, 0, 0},
                       {leave, 10, 5, 0, 0, 0, 0},
                       {down, 40, 5, 512, 0, 0, 0},
                       {up, 40, 5, 0, 0, 0, 0},
                       {leave, 40, 5, 0, 0, 0, 0}});
    EXPECT_EQ(run.out.rfind("sent 5 samples and 0 keepalive frames", 0), 0u) << run.out;
}

// The timed move runs from x 100 to 150 over five samples, and pressure and tilt move along with
// it. Pressure goes from 512 to 1024 in steps of 102.4, rounded: 614, 717, 819, 922, 1024. Tilt X
// falls from 10 to 0 by 2 at a time.
TEST(PenPlay, WebDriverActionsFrameByFrame) {
    const PenRun run = runPen({"play", fixturePath("actions.json"), "--rate", "50"});
    // These are pen flags, sent beside the pointer flags. A pen hovering on its eraser end is
    // inverted only; the eraser bit is added while it touches, so the lift goes back to inverted.
    constexpr std::int64_t barrel = 0x1, inverted = 0x2, eraser = inverted | 0x4;  // touching
    // The barrel pressed alone touches down with the second button, as a
    // pen's right-click does.
    constexpr std::int64_t barrelDown = 0x12026;
    expectFrames(run, {{hover, 100, 200, 0, 0, 0, 0},
                       {down, 100, 200, 512, 10, -10, 0},
                       {contact, 110, 200, 614, 8, -8, 0},  // the timed move, every 20 ms
                       {contact, 120, 200, 717, 6, -6, 0},
                       {contact, 130, 200, 819, 4, -4, 0},
                       {contact, 140, 200, 922, 2, -2, 0},
                       {contact, 150, 200, 1024, 0, 0, 0},
                       {up, 150, 200, 0, 0, 0, 0},
                       {hover, 150, 200, 0, 0, 0, 0},  // still for 80 ms: sent again at 50
                       {barrelDown, 150, 200, 512, 0, 0, barrel},
                       {up, 150, 200, 0, 0, 0, 0},
                       {hover, 225, 200, 0, 0, 0, 0},
                       {hover, 300, 200, 0, 0, 0, 0},
                       {leave, 300, 200, 0, 0, 0, 0},  // the pen turns to its eraser end
                       {down, 300, 200, 768, 0, 0, eraser},
                       {contact, 320, 210, 640, 0, 0, eraser},
                       {contact, 340, 220, 512, 0, 0, eraser},
                       {up, 340, 220, 0, 0, 0, inverted},
                       {leave, 340, 220, 0, 0, 0, 0}});  // the end of the run
    // Without the full list the fixed indices below could lie past the end.
    if (HasFatalFailure()) return;
    const std::vector<json> frames = run.frames();
    // Expected row 9 is frame 10, because the announcement comes first. For the same reason frame
    // 17 below is the last move with the eraser, the one checked for its rotation.
    EXPECT_EQ(frames[10]["frame"]["ButtonChangeType"], 3);  // the second button down
    EXPECT_EQ(frames[17]["frame"]["rotation"], 90);
}

// Compares the time of each frame with the file's time stamps. The program's own report supplies
// the allowance: the largest lateness it measured.
TEST(PenPlay, FramesFollowTheFileSchedule) {
    const std::string file = fixturePath("handwritten_word.jsonl");
    const PenRun run = runPen({"play", file, "--keepalive-ms", "0", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const json report = json::parse(run.out);
    EXPECT_EQ(report["samples_sent"], 28);
    // The mean and the 99th percentile cannot exceed the largest value, so a report that breaks
    // this has mixed up its figures.
    const std::int64_t maxLate = report["lateness_ns"]["max"];
    EXPECT_GE(maxLate, 0);
    EXPECT_LE(report["lateness_ns"]["mean"], maxLate);
    EXPECT_LE(report["lateness_ns"]["p99"], maxLate);

    std::vector<double> fileMs;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        // Time stamps may have a fraction of a millisecond, so they are read as doubles and turned
        // into nanoseconds only after the subtraction.
        fileMs.push_back(json::parse(line)["timeStamp"].get<double>());
    }
    // The pen is brought in contact to where a lift lands before it: that
    // frame is no event of the file.
    std::vector<json> frames;
    const std::vector<json> sent = run.frames();
    for (std::size_t i = 0; i < sent.size(); ++i) {
        // Such a frame is a contact followed directly by an up at the same place. A tap's down has
        // other flags, so it is kept.
        const bool followsToLift =
            i + 1 < sent.size() && sent[i]["frame"]["pointerFlags"] == contact &&
            sent[i + 1]["frame"]["pointerFlags"] == up &&
            sent[i]["frame"]["ptPixelLocation"] == sent[i + 1]["frame"]["ptPixelLocation"];
        if (!followsToLift) frames.push_back(sent[i]);
    }
    // The announcement and one frame for each event. If the filter took out too much or too
    // little, every later pairing would be off by one.
    ASSERT_EQ(frames.size(), 1 + 28u);
    // Frame k is the file's event k; none goes out before its time. The
    // first frame may be late by up to the largest lateness, and the trace
    // is written a moment after the player's own clock reading.
    const std::int64_t first = frames[1]["t_ns"];
    for (std::size_t k = 0; k < 28; ++k) {
        SCOPED_TRACE("event " + std::to_string(k));
        const std::int64_t t = frames[k + 1]["t_ns"];
        const auto due = static_cast<std::int64_t>((fileMs[k] - fileMs[0]) * 1e6);
        // Times are measured from the first frame, so if that one was 2 ms late, a punctual later
        // one seems 2 ms early. The bound therefore gives way by the largest lateness and by 1 ms
        // more for the trace's own delay.
        EXPECT_GE(t - first, due - maxLate - 1'000'000);
        if (k > 0) {
            // Frames must also stay in the file's order.
            EXPECT_GE(t, frames[k]["t_ns"].get<std::int64_t>());
        }
    }
}

// A thousand samples at 1 ms all go out, in order. That their lateness does
// not add up is the player's absolute schedule, shown on a clock of its own
// (a wall clock of a shared machine would make it a timed test).
TEST(PenPlay, ALongStrokeSendsEveryFrameInOrder) {
    const PenRun run = runPen(
        {"draw", "--rate", "1000", "--duration-ms", "1000", "--keepalive-ms", "0", "0,0 1000,0"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::int64_t> contactTimes;
    std::vector<std::int64_t> contactX;
    for (const json& f : run.frames()) {
        if (f["frame"]["pointerFlags"].get<std::int64_t>() & 0x4) {
            contactTimes.push_back(f["t_ns"]);
            contactX.push_back(f["frame"]["ptPixelLocation"][0]);
        }
    }
    ASSERT_EQ(contactTimes.size(), 1001u);  // 0 to 1000 pixels, one a millisecond
    for (std::size_t i = 0; i < contactX.size(); ++i) {
        EXPECT_EQ(contactX[i], static_cast<std::int64_t>(i));
    }
    EXPECT_TRUE(std::is_sorted(contactTimes.begin(), contactTimes.end()));
    // None goes out before its time.
    EXPECT_GE(contactTimes.back() - contactTimes.front(), 1'000'000'000 - 1'000'000);
}

// A dash has no extension to tell the format from, so the format is given. The single event says
// nothing of pressure, and 512 is used. The input ends with the pen down, so the run itself adds
// the lift and the leave.
TEST(PenPlay, StandardInputWithAFormat) {
    const std::string input =
        writeTemporary("events", "{\"type\":\"pointerdown\",\"timeStamp\":0,\"x\":5,\"y\":6}\n");
    testsupport::ProcessOptions options;
    options.inputPath = input;
    const PenRun run = runPen({"play", "-", "--format", "jsonl", "--desktop"}, {}, options);
    std::remove(input.c_str());
    expectFrames(run,
                 {{down, 5, 6, 512, 0, 0, 0}, {up, 5, 6, 0, 0, 0, 0}, {leave, 5, 6, 0, 0, 0, 0}});
}

// The flat desktop starts at the corner of screen 1, which lies at -1280,-24. Positions on screen
// 1 are thus sent unchanged, and positions on screen 0 are shifted by 1280,24.
TEST(PenCommands, DrawAndTapOnTheChosenScreen) {
    const std::map<std::string, std::string> twoScreens{
        {"QUILLO_SIM_DISPLAYS", "1920x1080@0,0;1280x1024@-1280,-24"}};
    // Screen 1 lies furthest left and up: the flat desktop starts with it.
    const PenRun tap = runPen({"tap", "--screen", "1", "--barrel", "10", "20"}, twoScreens);
    // Differs from down in one digit, 2 for 1: the second button is down in place of the first.
    constexpr std::int64_t barrelDown = 0x12026;
    const std::vector<json> tapFrames = tap.frames();
    // The barrel flag stays on while the pen hovers, touches and lifts, and is dropped when it
    // leaves range.
    expectFrames(tap, {{hover, 10, 20, 0, 0, 0, 1},
                       {barrelDown, 10, 20, 512, 0, 0, 1},
                       {up, 10, 20, 0, 0, 0, 1},
                       {leave, 10, 20, 0, 0, 0, 0}});
    if (HasFatalFailure()) return;
    // The lift is due 54.2 ms after the hover; the hover goes out at once.
    EXPECT_GE(tapFrames[3]["t_ns"].get<std::int64_t>() - tapFrames[1]["t_ns"].get<std::int64_t>(),
              50'000'000);

    // The points come in two arguments and still make one stroke. Its 20 ms are shared by length:
    // the parts are 10 and 14.1 pixels long, so they get 8.3 and 11.7 ms. At 100 samples a second,
    // one every 10 ms, the first part needs one step and the second two, with 1315,45 halfway.
    const PenRun draw =
        runPen({"draw", "--desktop", "--rate", "100", "--duration-ms", "20", "--pressure", "1",
                "--tilt", "30,-20", "--eraser", "1300,40 1310,40", "1320,50"},
               twoScreens);
    constexpr std::int64_t inverted = 0x2, eraser = inverted | 0x4;  // touching
    expectFrames(draw, {{hover, 1300, 40, 0, 30, -20, inverted},
                        {down, 1300, 40, 1024, 30, -20, eraser},
                        {contact, 1310, 40, 1024, 30, -20, eraser},  // 8.3 ms: one sample
                        {contact, 1315, 45, 1024, 30, -20, eraser},  // 11.7 ms: two
                        {contact, 1320, 50, 1024, 30, -20, eraser},
                        {up, 1320, 50, 0, 30, -20, inverted},
                        {leave, 1320, 50, 0, 30, -20, 0}});

    // The same point on screen 0 lies 1280 pixels further right.
    const PenRun onScreen0 = runPen({"tap", "20", "16"}, twoScreens);
    // Announcement, hover, down, up and leave. The tap names no screen and so lands on screen 0:
    // 20,16 plus 1280,24 is 1300,40.
    ASSERT_EQ(onScreen0.frames().size(), 5u);
    EXPECT_EQ(onScreen0.frames()[1]["frame"]["ptPixelLocation"], json({1300, 40}));
}

// A dry run builds the same samples and prints them instead of playing them. The empty trace shows
// that no device is created either.
TEST(PenCommands, DryRunAndScreensSendNothing) {
    const PenRun dry = runPen({"tap", "--dry-run", "--json", "3", "4"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_TRUE(dry.trace.empty());
    const json model = json::parse(dry.out);
    EXPECT_EQ(model["target"], json({{"screen", 0}}));
    ASSERT_EQ(model["samples"].size(), 4u);
    EXPECT_EQ(model["samples"][1]["pressure"], 512);
    // The contact begins one sample after the hover, 1/240 s or 4,166,667 ns, and is held for 50
    // ms before the lift.
    EXPECT_EQ(model["samples"][2]["t_ns"], 4'166'667 + 50'000'000);

    // Twice as fast: half the times, moves still cut at --rate.
    const PenRun fast = runPen({"play", fixturePath("actions.json"), "--rate", "50", "--speed", "2",
                                "--dry-run", "--json"});
    // At normal speed the same file takes 290 ms. Samples 2 and 3 lie inside the timed move, and
    // their distance may not exceed the 20 ms of --rate 50.
    const json fastModel = json::parse(fast.out);
    EXPECT_EQ(fastModel["duration_ns"], 145'000'000);
    EXPECT_LE(fastModel["samples"][3]["t_ns"].get<std::int64_t>() -
                  fastModel["samples"][2]["t_ns"].get<std::int64_t>(),
              20'000'000);

    // The whole table is compared, spaces included. Its last time, 58.333 ms, is the 0.058 s of
    // the heading. The lifted pen is listed as hovering first and out of range one sample later.
    const PenRun text = runPen({"tap", "--dry-run", "3", "4"});
    EXPECT_EQ(text.out,
              "4 samples over 0.058 s on screen 0; nothing sent (dry run)\n"
              "      t_ms       x       y pressure tiltX tiltY twist  state\n"
              "     0.000       3       4        0     0     0     0  hover\n"
              "     4.167       3       4      512     0     0     0  contact\n"
              "    54.167       3       4        0     0     0     0  hover\n"
              "    58.333       3       4        0     0     0     0  out\n");

    const std::map<std::string, std::string> screens{
        {"QUILLO_SIM_DISPLAYS", "1920x1080@0,0;1280x1024@-1280,-24"}};
    const PenRun list = runPen({"screens"}, screens);
    EXPECT_EQ(list.status, 0);
    // Positions in the flat desktop, which starts at the screen furthest left and up.
    EXPECT_EQ(list.out, "0  500018  1920x1080 at 1280,24\n1  000000  1280x1024 at 0,0\n");
    // The JSON form gives the same positions as the text. Screen 0 lies at 0,0 of the system's
    // layout, so measured from the corner at -1280,-24 it comes to 1280,24.
    const json listed = json::parse(runPen({"screens", "--json"}, screens).out);
    EXPECT_EQ(listed["screens"][0], json({{"index", 0},
                                          {"id", "500018"},
                                          {"width", 1920},
                                          {"height", 1080},
                                          {"x", 1280},
                                          {"y", 24}}));
    EXPECT_TRUE(list.trace.empty());
}

TEST(PenCommands, BadCommandLinesAndMachines) {
    const struct {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        int status;
        std::string err;
    } cases[] = {
        {{"tap", "1"}, {}, 2, "quillo-pen: Y is required\nRun with --help for more information.\n"},
        {{"tap", "--screen", "1", "--desktop", "1", "2"},
         {},
         2,
         "quillo-pen: --screen excludes --desktop\nRun with --help for more information.\n"},
        {{"draw", "1,2 3"},
         {},
         2,
         "quillo-pen: expected points as X,Y in whole pixels, not \"3\" in \"1,2 3\"\n"},
        {{"draw", "1 2"},
         {},
         2,
         "quillo-pen: expected points as X,Y in whole pixels, not \"1\" in \"1 2\"\n"},
        {{"draw", "--tilt", "", "1,2"},
         {},
         2,
         "quillo-pen: --tilt takes X,Y in whole degrees from -90 to 90, not \"\"\n"},
        {{"play", "--format", "", "x.jsonl"},
         {},
         2,
         "quillo-pen: --format takes jsonl (PointerEvents), json (WebDriver actions), libinput "
         "(libinput recording) or evemu (evemu recording), not \"\"\n"},
        {{"draw", "--duration-ms", "1e9", "0,0 1,1"},
         {},
         2,
         "quillo-pen: the stroke is too long: more than 4000000 samples; at --rate 240, "
         "--duration-ms up to 16666658\n"},
        {{"touch", "--rate", "100", "--speed", "2", "--duration-ms", "1e9", "0,0 1,1", "5,5"},
         {},
         2,
         "quillo-pen: the gesture is too long: more than 4000000 samples; at --rate 100 and "
         "--speed 2, --duration-ms up to 39999880\n"},
        // The bound on a run's length holds after --speed.
        {{"tap", "--hold-ms", "1e9", "--speed", "0.01", "--dry-run", "1", "1"},
         {},
         2,
         "quillo-pen: tap: expected the run to last less than 100 days, not 1157.4 days at "
         "--speed 0.01\n"},
        {{"draw", "--tilt", "91,0", "1,2"},
         {},
         2,
         "quillo-pen: expected --tilt X,Y in whole degrees from -90 to 90, not \"91,0\"\n"},
        // What the command line gave reaches the terminal escaped, on one line.
        {{"tap", "\x1b[2J", "1"},
         {},
         2,
         "quillo-pen: X takes a whole pixel position from -2147483647 to 2147483647, not "
         "\"\\x1b[2J\"\n"},
        {{"draw", "1,2 3,\a"},
         {},
         2,
         "quillo-pen: expected points as X,Y in whole pixels, not \"3,\\a\" in \"1,2 3,\\a\"\n"},
        {{"play", "/nonexistent/\"\n.jsonl"},
         {},
         2,
         "quillo-pen: cannot open \"/nonexistent/\\\"\\n.jsonl\": no such file\n"},
        {{"tap", "--screen", "2", "1", "2"}, {}, 1, "quillo-pen: no screen 2: Wrong screenId\n"},
        {{"tap", "1", "2"},
         {{"QUILLO_SIM_CREATE_ERROR", "5"}},
         1,
         "quillo-pen: cannot create the pen: createSyntheticPointerDevice: failed(5)\n"},
        {{"tap", "--touch", "1", "2"},
         {{"QUILLO_SIM_CREATE_ERROR", "5"}},
         1,
         "quillo-pen: cannot create the touch device: createSyntheticPointerDevice: failed(5)\n"},
        {{"tap", "--touch", "--barrel", "1", "2"},
         {},
         2,
         "quillo-pen: --barrel excludes --touch\nRun with --help for more information.\n"},
        {{"touch", "1,2", "3"},
         {},
         2,
         "quillo-pen: expected points as X,Y in whole pixels, not \"3\"\n"},
        {{"touch", "1,2", "1,1 5000,5"},
         {},
         2,
         "quillo-pen: touch: point 5000,5 is outside screen 0 (x 0 to 1919, y 0 to 1079)\n"},
        {{"touch", "1,1", "2,2", "3,3", "4,4", "5,5", "6,6", "7,7", "8,8", "9,9", "10,10", "11,11"},
         {},
         2,
         "quillo-pen: touch: expected at most 10 fingers (one path each), not 11\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        const PenRun run = runPen(c.args, c.env);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.frames().size(), 0u);
    }
    // The back end is chosen by name; an unknown one is a usage error.
    const PenRun unknown = runPen({"tap", "--backend", "paper", "1", "2"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err.rfind("quillo-pen: unknown back end \"paper\" (expected ", 0), 0u)
        << unknown.err;
    EXPECT_TRUE(unknown.trace.empty());
#ifndef _WIN32
    const PenRun simulated = runPen({"tap", "--backend", "simulated", "1", "2"});
    EXPECT_EQ(simulated.status, 0) << simulated.err;
    EXPECT_FALSE(simulated.frames().empty());
#endif

#ifdef _WIN32
    // On Windows the simulated desktop posts the frames it accepts to the
    // check's window as pointer messages and answers their readers, so the
    // check reads them back through its real window procedure; a refused
    // frame and a reader the system lacks are each caught and named.
    const struct {
        std::map<std::string, std::string> env;
        int status;
        std::vector<std::string> lines;
    } checks[] = {
        // Every message read: the 32 events, and each pointer entering and
        // leaving the window.
        {{},
         0,
         {"\n  pointer messages: 42 read\n",
          "\nsummary: 32 of 32 events arrived as sent: the check passed\n"}},
        {{{"QUILLO_SIM_INJECT_ERROR", "5"}},
         1,
         {"\n1     the pen hovers                 pen hover 60,150                            -  "
          "      missing; refused: injectSyntheticPointerInput: failed(5)\n",
          "\ncause: access denied: a window of a program with higher rights (run as "
          "administrator) is in front"}},
        {{{"QUILLO_SIM_MISSING", "GetPointerPenInfo"}},
         1,
         {"\n  pointer messages: 42 read, 25 that GetPointer*Info did not answer; missing: "
          "GetPointerPenInfo\n",
          "\ncause: this system lacks GetPointerPenInfo, which the check reads pointer "
          "messages with (Windows older than 8, or Wine)"}},
    };
    for (const auto& c : checks) {
        SCOPED_TRACE(c.lines.back());
        const PenRun check = runPen({"check"}, c.env);
        EXPECT_EQ(check.status, c.status) << check.err;
        for (const std::string& line : c.lines) {
            EXPECT_NE(check.out.find(line), std::string::npos) << line << "\n" << check.out;
        }
        EXPECT_FALSE(check.frames().empty());
    }
#else
    // The simulated desktop delivers its frames nowhere they could be read
    // back.
    const PenRun check = runPen({"check"});
    EXPECT_EQ(check.status, 2);
    EXPECT_EQ(check.err,
              "quillo-pen: check: the simulated back end delivers nothing anywhere that could be "
              "read back, so there is nothing real to check; run check on Windows, or on Linux "
              "with --backend uinput\n");
    EXPECT_TRUE(check.trace.empty());
#endif

    const PenRun version = runPen({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "quillo-pen " QUILLO_PEN_VERSION "\n");
    for (const char* command : {"screens", "play", "draw", "touch", "tap", "check"}) {
        const PenRun help = runPen({command, "--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find(std::string("Usage: quillo-pen ") + command), std::string::npos);
    }
    // An empty --backend names none of the build's back ends, which it lists.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"draw", "--backend", "", "1,2"}, {"screens", "--backend", ""}}) {
        const PenRun run = runPen(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind("quillo-pen: --backend takes ", 0), 0u) << run.err;
        EXPECT_TRUE(run.err.ends_with(", not \"\"\n")) << run.err;
        EXPECT_TRUE(run.trace.empty());
    }
}

TEST(PenPlay, BadFilesSendNothing) {
    const struct {
        const char* extension;
        std::string text;
        std::string message;  // after "quillo-pen: FILE"
    } cases[] = {
        {".jsonl", "{\"type\":\"pointermove\",\"timeStamp\":1,\"x\":1,\"y\":2}\n{\"type\":",
         ":2:9: not JSON: syntax error while parsing value - unexpected end of input; expected "
         "'[', '{', or a literal"},
        {".jsonl", "[1]", ":1:1: expected one pen event (a JSON object) per line"},
        {".jsonl", "  {\"timeStamp\":1}", ":1:3: expected a \"type\" field"},
        {".jsonl", "{\"type\":\"pointerpress\",\"timeStamp\":1,\"x\":1,\"y\":2}",
         ":1:9: expected \"type\" to be one of pointerover, pointerenter, pointerdown, "
         "pointermove, pointerrawupdate, pointerup, pointerout, pointerleave, pointercancel"},
        {".jsonl", "{\"type\":\"pointerdown\",\"pointerType\":\"stylus\",\"timeStamp\":1}",
         ":1:37: expected \"pointerType\" to be \"pen\" or \"touch\"; quillo-pen replays pen "
         "and touch input only"},
        {".jsonl", "{\"type\":\"pointerdown\",\"x\":1,\"y\":2}",
         ":1:1: expected \"timeStamp\" (milliseconds)"},
        {".jsonl",
         "{\"type\":\"pointermove\",\"timeStamp\":5,\"x\":1,\"y\":2}\n"
         "{\"type\":\"pointermove\",\"timeStamp\":4,\"x\":1,\"y\":2}",
         ":2:35: expected \"timeStamp\" not to go back in time"},
        {".jsonl", "{\"type\":\"pointermove\",\"timeStamp\":1,\"screenX\":1}",
         ":1:1: expected \"screenX\" and \"screenY\" (or \"x\" and \"y\")"},
        {".jsonl", "{\"type\":\"pointermove\",\"timeStamp\":1,\"x\":\"1\",\"y\":2}",
         ":1:41: expected \"x\" to be a pixel position"},
        {".jsonl", "{\"type\":\"pointermove\",\"timeStamp\":1,\"x\":1,\"y\":2,\"pressure\":1.5}",
         ":1:60: expected \"pressure\" from 0 to 1"},
        {".jsonl", "{\"type\":\"pointermove\",\"timeStamp\":1,\"x\":1,\"y\":2,\"tiltY\":-91}",
         ":1:57: expected \"tiltY\" from -90 to 90"},
        {".jsonl", "{\"type\":\"pointermove\",\"timeStamp\":1,\"x\":1,\"y\":2,\"twist\":360}",
         ":1:57: expected \"twist\" in degrees from 0 to below 360"},
        // What JSON.stringify writes for NaN.
        {".jsonl", "{\"type\":\"pointermove\",\"timeStamp\":1,\"screenX\":null,\"screenY\":2}",
         ":1:47: expected \"screenX\" to be a pixel position"},
        {".jsonl", "{\"type\":\"pointermove\",\"timeStamp\":1,\"x\":1,\"y\":2,\"buttons\":1.5}",
         ":1:59: expected \"buttons\" to be a bit mask of buttons"},
        {".jsonl", "\n\n", ": no pen or touch input to play"},
        // A pen that never came has nothing to leave: no pen is made.
        {".jsonl",
         "{\"type\":\"pointerout\",\"pointerType\":\"pen\",\"timeStamp\":1,\"x\":1,\"y\":2}\n"
         "{\"type\":\"pointerleave\",\"pointerType\":\"pen\",\"timeStamp\":1,\"x\":1,\"y\":2}",
         ": no pen or touch input to play"},
        {".json", "{\"actions\":\n  [}",
         ":2:4: not JSON: syntax error while parsing value - "
         "unexpected '}'; expected '[', '{', or a literal"},
        {".json", "[]", ": $: expected an object with an \"actions\" array"},
        {".json",
         "{\"actions\":[{\"type\":\"key\",\"id\":\"k\",\"actions\":[{\"type\":\"pause\"},"
         "{\"type\":\"keyDown\",\"value\":\"a\"}]}]}",
         ": $.actions[0].actions[1].type: key actions are not supported (quillo-pen drives a pen "
         "and touch fingers only; a key source may pause)"},
        {".json",
         "{\"actions\":[{\"type\":\"wheel\",\"id\":\"w\",\"actions\":[{\"type\":\"scroll\","
         "\"x\":0,\"y\":0,\"deltaX\":0,\"deltaY\":5}]}]}",
         ": $.actions[0].actions[0].type: scroll actions are not supported (quillo-pen drives a "
         "pen and touch fingers only; a wheel source may pause)"},
        {".json",
         "{\"actions\":[{\"type\":\"pointer\",\"id\":\"m\",\"parameters\":"
         "{\"pointerType\":\"mouse\"},\"actions\":[{\"type\":\"pointerDown\",\"button\":0}]}]}",
         ": $.actions[0].parameters.pointerType: expected \"pen\" or \"touch\" (a \"mouse\" "
         "may only pause)"},
        {".json", "{\"actions\":[{\"type\":\"none\",\"id\":\"n\",\"actions\":[]}]}",
         ": $.actions: expected a \"pointer\" input source with \"pointerType\" \"pen\" or "
         "\"touch\""},
        {".json",
         "{\"actions\":[{\"type\":\"pointer\",\"parameters\":{\"pointerType\":\"pen\"},"
         "\"actions\":[]},{\"type\":\"pointer\",\"parameters\":{\"pointerType\":\"pen\"},"
         "\"actions\":[]}]}",
         ": $.actions[1]: expected one pointer input source of \"pointerType\" \"pen\", not "
         "several (beside up to 10 of \"touch\")"},
        {".json",
         "{\"actions\":[{\"type\":\"none\",\"actions\":[{\"type\":\"pointerDown\"}]},"
         "{\"type\":\"pointer\",\"parameters\":{\"pointerType\":\"pen\"},\"actions\":[]}]}",
         ": $.actions[0].actions[0].type: expected \"pause\""},
        {".json",
         "{\"actions\":[{\"type\":\"pointer\",\"parameters\":{\"pointerType\":\"pen\"},"
         "\"actions\":[{\"type\":\"scroll\"}]}]}",
         ": $.actions[0].actions[0].type: expected one of pause, pointerMove, pointerDown, "
         "pointerUp, pointerCancel"},
        {".json",
         "{\"actions\":[{\"type\":\"pointer\",\"parameters\":{\"pointerType\":\"pen\"},"
         "\"actions\":[{\"type\":\"pause\",\"duration\":-1}]}]}",
         ": $.actions[0].actions[0].duration: expected a whole number of milliseconds from 0 to "
         "1000000000"},
        {".json",
         "{\"actions\":[{\"type\":\"pointer\",\"parameters\":{\"pointerType\":\"pen\"},"
         "\"actions\":[{\"type\":\"pause\",\"duration\":1000000001}]}]}",
         ": $.actions[0].actions[0].duration: expected a whole number of milliseconds from 0 to "
         "1000000000"},
        {".json",
         "{\"actions\":[{\"type\":\"pointer\",\"parameters\":{\"pointerType\":\"pen\"},"
         "\"actions\":[{\"type\":\"pointerMove\",\"x\":1,\"y\":1,\"origin\":{\"element-6066-11e4-"
         "a52e-4f735466cecf\":\"e1\"}}]}]}",
         ": $.actions[0].actions[0].origin: element origins are not supported (there are no "
         "elements here); expected \"viewport\" or \"pointer\""},
        {".json",
         "{\"actions\":[{\"type\":\"pointer\",\"parameters\":{\"pointerType\":\"pen\"},"
         "\"actions\":[{\"type\":\"pointerMove\",\"x\":1}]}]}",
         ": $.actions[0].actions[0]: expected \"y\""},
        {".json",
         "{\"actions\":[{\"type\":\"pointer\",\"parameters\":{\"pointerType\":\"pen\"},"
         "\"actions\":[{\"type\":\"pointerDown\",\"button\":1}]}]}",
         ": $.actions[0].actions[0].button: expected \"button\" 0 (tip), 2 (barrel) or 5 "
         "(eraser)"},
        {".json",
         "{\"actions\":[{\"type\":\"pointer\",\"parameters\":{\"pointerType\":\"pen\"},"
         "\"actions\":[{\"type\":\"pointerMove\",\"x\":1,\"y\":1,\"pressure\":-0.1}]}]}",
         ": $.actions[0].actions[0].pressure: expected a pressure from 0 to 1"},
        {".yml", "# libinput record\nversion: 2\nndevices: 1\n",
         ":2:10: version 2: only version 1 of libinput's recordings is read"},
        {".evemu", "N: Mouse\nB: 00 07 00 00 00 00 00 00 00\nB: 02 03 00 00 00 00 00 00 00\n",
         ":1:1: the device recorded is a mouse, not a pen tablet or touchscreen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string path = writeTemporary(std::string("bad") + c.extension, c.text);
        const PenRun run = runPen({"play", path});
        std::remove(path.c_str());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "quillo-pen: " + path + c.message + "\n");
        EXPECT_TRUE(run.trace.empty());
        EXPECT_EQ(run.out, "");
    }

    // A missing file is named as missing, whatever its extension.
    for (const char* name : {"/nonexistent/pen.jsonl", "/nonexistent/pen.txt"}) {
        const PenRun missing = runPen({"play", name});
        EXPECT_EQ(missing.status, 2);
        EXPECT_EQ(missing.err,
                  "quillo-pen: cannot open \"" + std::string(name) + "\": no such file\n");
    }
    const std::string text = writeTemporary("pen.txt", "{}\n");
    const PenRun unknown = runPen({"play", text});
    std::remove(text.c_str());
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err,
              "quillo-pen: cannot tell the format of " + cmdline::quote(text) +
                  ": give --format jsonl (PointerEvents), json (WebDriver actions), libinput "
                  "(libinput recording) or evemu (evemu recording)\n");
    // Extensions in any case, as Windows names files.
    const std::string upper =
        writeTemporary("PEN.JSONL", "{\"type\":\"pointermove\",\"timeStamp\":0,\"x\":5,\"y\":6}\n");
    const PenRun played = runPen({"play", upper});
    std::remove(upper.c_str());
    EXPECT_EQ(played.status, 0) << played.err;
}

TEST(PenPlay, AFailedInjectionLiftsThePen) {
    // The first five frames (the announcement, hover, down and two moves)
    // go through; the sixth fails, and so does every later one, the lift
    // included: the message must not claim the pen was lifted.
    const PenRun run =
        runPen({"draw", "--keepalive-ms", "0", "0,0 100,0"},
               {{"QUILLO_SIM_INJECT_ERROR", "31"}, {"QUILLO_SIM_INJECT_ERROR_AFTER", "5"}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "quillo-pen: injectSyntheticPointerInput: failed(31); lifting the pen failed too: "
              "injectSyntheticPointerInput: failed(31)\n");
    const std::vector<json> frames = run.frames();
    ASSERT_EQ(frames.size(), 9u);
    EXPECT_EQ(frames[4]["result"], 1);
    EXPECT_EQ(frames[5]["result"], 0);
    EXPECT_EQ(frames[5]["frame"]["pointerFlags"], contact);
    // Refused, the move is sent again as to a platform that cancelled the
    // contact: DOWN where the pen is.
    EXPECT_EQ(frames[6]["frame"]["pointerFlags"], down);
    EXPECT_EQ(frames[6]["frame"]["ptPixelLocation"], frames[5]["frame"]["ptPixelLocation"]);
    // The lift: first the pen where the platform last took it; refused, no
    // UP follows (the platform may hold no contact), only out of range.
    EXPECT_EQ(frames[7]["frame"]["pointerFlags"], contact);
    EXPECT_EQ(frames[7]["frame"]["ptPixelLocation"], frames[4]["frame"]["ptPixelLocation"]);
    EXPECT_EQ(frames[8]["frame"]["pointerFlags"], leave);
    EXPECT_EQ(run.trace.back()["call"], "DestroySyntheticPointerDevice");
    EXPECT_EQ(run.out.rfind("sent 4 samples and 0 keepalive frames", 0), 0u) << run.out;
}

// A touch injection's records, one per contact, as "id flags x,y".
std::vector<std::string> contacts(const json& call) {
    std::vector<std::string> records;
    for (const json& r : call["frames"]) {
        records.push_back(std::to_string(r["pointerId"].get<int>()) + " " +
                          std::to_string(r["pointerFlags"].get<std::int64_t>()) + " " +
                          std::to_string(r["ptPixelLocation"][0].get<int>()) + "," +
                          std::to_string(r["ptPixelLocation"][1].get<int>()));
    }
    return records;
}

// A finger's flags. Up holds neither INRANGE nor INCONTACT, so the lift also takes the finger out
// of range, and no leave frame follows as it does for the pen.
constexpr std::int64_t fingerDown = 0x10006, fingerMoves = 0x20006, fingerUp = 0x40000;

// Builds the text that contacts() yields for one contact. The two must keep the same layout, or
// every comparison of touch frames fails.
std::string record(int id, std::int64_t flags, int x, int y) {
    return std::to_string(id) + " " + std::to_string(flags) + " " + std::to_string(x) + "," +
           std::to_string(y);
}

// A pinch: a device of two contacts, every contact in every frame, both
// lifted where they last were, the device released; a finger's tap.
TEST(PenTouch, AGestureContactByContact) {
    // At 20 samples a second the 100 ms stroke has samples at 0, 50 and 100 ms. Each finger moves
    // 200 pixels, so it stands 100 further along at every step.
    const PenRun pinch = runPen({"touch", "--keepalive-ms", "0", "--rate", "20", "--duration-ms",
                                 "100", "900,500 700,500", "1000,500 1200,500"});
    ASSERT_EQ(pinch.status, 0) << pinch.err;
    // Creation, three samples, the lift and the release. Touch has no announcement, so the first
    // injection is already the first sample.
    ASSERT_EQ(pinch.trace.size(), 6u);
    EXPECT_EQ(pinch.trace[0]["call"], "CreateSyntheticPointerDevice");
    // Type 2 is touch, where the pen's device is type 3. The count of contacts is the number of
    // paths given.
    EXPECT_EQ(pinch.trace[0]["pointerType"], 2);
    EXPECT_EQ(pinch.trace[0]["maxCount"], 2);
    const std::vector<std::vector<std::string>> expected = {
        {record(0, fingerDown, 900, 500), record(1, fingerDown, 1000, 500)},
        {record(0, fingerMoves, 800, 500), record(1, fingerMoves, 1100, 500)},
        {record(0, fingerMoves, 700, 500), record(1, fingerMoves, 1200, 500)},
        {record(0, fingerUp, 700, 500), record(1, fingerUp, 1200, 500)}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(pinch.trace[i + 1]["result"], 1);
        EXPECT_EQ(contacts(pinch.trace[i + 1]), expected[i]);
    }
    EXPECT_EQ(pinch.trace[5]["call"], "DestroySyntheticPointerDevice");
    const PenRun tap = runPen({"tap", "--touch", "--hold-ms", "30", "10", "20"});
    ASSERT_EQ(tap.status, 0) << tap.err;
    const std::vector<json> frames = tap.frames();
    // A finger's tap has no hover before it and no leave after it.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(contacts(frames[0]), std::vector<std::string>{record(0, fingerDown, 10, 20)});
    EXPECT_EQ(contacts(frames[1]), std::vector<std::string>{record(0, fingerUp, 10, 20)});

    const json dry = json::parse(runPen({"touch", "--dry-run", "--json", "--rate", "20",
                                         "--duration-ms", "50", "1,1 3,1", "5,5"})
                                     .out);
    // Samples are listed by time and then by finger. Two fingers at 0 ms, at 50 ms and at the lift
    // make six entries, so entry 2 is finger 0 at 50 ms. The pen's own list stays empty.
    EXPECT_EQ(dry["fingers"], 2);
    EXPECT_EQ(dry["samples"], json::array());
    ASSERT_EQ(dry["touch"].size(), 6u);
    EXPECT_EQ(dry["touch"][2], json({{"t_ns", 50'000'000},
                                     {"finger", 0},
                                     {"x", 3},
                                     {"y", 1},
                                     {"pressure", 512},
                                     {"width", 0},
                                     {"height", 0},
                                     {"orientation", 0},
                                     {"state", "move"},
                                     {"interpolated", false}}));
    // The last entry is the second finger. Its path is a single point, and it is still held and
    // lifted together with the moving one.
    EXPECT_EQ(dry["touch"][5]["state"], "lift");
}

// A long press: a body that ends in a pause keeps the finger down, sent
// again, until the pause is over, and lifts it only then; a body made for a
// later release is played to its last tick too.
TEST(PenTouch, ABodyThatEndsInAPauseHoldsUntilItsEnd) {
    const std::string path = writeTemporary(
        "press.json",
        R"({"actions":[{"type":"pointer","id":"f","parameters":{"pointerType":"touch"},)"
        R"("actions":[{"type":"pointerMove","x":10,"y":20},{"type":"pointerDown","button":0},)"
        R"({"type":"pause","duration":300}]}]})");
    const PenRun run = runPen({"play", "--keepalive-ms", "100", path});
    // The dry run gives the run's length through the held pause.
    const PenRun dry = runPen({"play", "--dry-run", "--json", path});
    std::remove(path.c_str());
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(json::parse(dry.out)["duration_ns"], 300'000'000);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<json> frames = run.frames();
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(contacts(frames.front()), std::vector<std::string>{record(0, fingerDown, 10, 20)});
    EXPECT_EQ(contacts(frames.back()), std::vector<std::string>{record(0, fingerUp, 10, 20)});
    // Held through the pause: sent again at 100 and 200 ms before the lift.
    EXPECT_EQ(frames.size(), 4u);
}

// A palm resting while the pen writes, from one recording: a pen and a
// touch device, their frames on one schedule in the file's order, the palm
// with its contact area and lifted where it last was, both released.
TEST(PenTouch, APalmRestsWhileThePenWrites) {
    const PenRun run =
        runPen({"play", "--keepalive-ms", "0", fixturePath("palm_beside_pen.jsonl")});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> calls;
    for (const json& call : run.trace) {
        std::string what = call["call"].get<std::string>();
        if (what == "CreateSyntheticPointerDevice") {
            what += " " + std::to_string(call["pointerType"].get<int>());
        } else if (call.contains("frames")) {
            what = "touch " + contacts(call).front();
        } else if (call.contains("frame")) {
            what = "pen " + std::to_string(call["frame"]["pointerFlags"].get<std::int64_t>());
        }
        calls.push_back(what);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "CreateSyntheticPointerDevice 3", "pen " + std::to_string(announce),
                         "CreateSyntheticPointerDevice 2",
                         "touch " + record(0, fingerDown, 700, 650), "pen " + std::to_string(hover),
                         "pen " + std::to_string(down), "touch " + record(0, fingerMoves, 702, 651),
                         "pen " + std::to_string(contact), "pen " + std::to_string(up),
                         "pen " + std::to_string(leave), "touch " + record(0, fingerUp, 702, 651),
                         "DestroySyntheticPointerDevice", "DestroySyntheticPointerDevice"}));
    // The palm's 60 by 40 pixels, centred on it, and its pressure while it
    // presses; the lift carries no pressure.
    for (const json& call : run.trace) {
        if (!call.contains("frames")) continue;
        const json& palm = call["frames"][0];
        const int x = palm["ptPixelLocation"][0], y = palm["ptPixelLocation"][1];
        EXPECT_EQ(palm["rcContact"], json({x - 30, y - 20, x + 30, y + 20}));
        const bool presses = (palm["pointerFlags"].get<std::int64_t>() & 0x4) != 0;
        EXPECT_EQ(palm["pressure"], presses ? 307 : 0);
        EXPECT_EQ(palm["touchMask"], presses ? 7 : 3);
    }
    EXPECT_EQ(run.out.rfind("sent 8 samples", 0), 0u) << run.out;
}

// An injection that fails in the middle of a two-finger gesture, the lift
// included: the fingers are sent again as to a platform that cancelled
// them, the lift first repeats them where the platform last had them, no UP
// goes out while it may hold none, and the message does not claim a lift.
TEST(PenTouch, AFailedInjectionLiftsEveryContact) {
    const PenRun run =
        runPen({"touch", "--keepalive-ms", "0", "--rate", "20", "--duration-ms", "100",
                "900,500 700,500", "1000,500 1200,500"},
               {{"QUILLO_SIM_INJECT_ERROR", "31"}, {"QUILLO_SIM_INJECT_ERROR_AFTER", "2"}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "quillo-pen: injectSyntheticPointerInput: failed(31); lifting the fingers failed "
              "too: injectSyntheticPointerInput: failed(31)\n");
    const std::vector<json> frames = run.frames();
    ASSERT_GE(frames.size(), 5u);
    EXPECT_EQ(frames[1]["result"], 1);
    EXPECT_EQ(frames[2]["result"], 0);
    EXPECT_EQ(contacts(frames[3]), (std::vector<std::string>{record(0, fingerDown, 700, 500),
                                                             record(1, fingerDown, 1200, 500)}));
    for (std::size_t i = 4; i < frames.size(); ++i) {
        EXPECT_EQ(contacts(frames[i]),
                  (std::vector<std::string>{record(0, fingerMoves, 800, 500),
                                            record(1, fingerMoves, 1100, 500)}));
    }
    EXPECT_EQ(run.trace.back()["call"], "DestroySyntheticPointerDevice");
    EXPECT_EQ(run.out.rfind("sent 4 samples", 0), 0u) << run.out;

    // The frame that lifts the last finger is refused: no finger is down as
    // the run sees it, yet the lift goes out again, and its failure is said.
    const PenRun tap =
        runPen({"tap", "--touch", "10", "10"},
               {{"QUILLO_SIM_INJECT_ERROR", "31"}, {"QUILLO_SIM_INJECT_ERROR_AFTER", "1"}});
    EXPECT_EQ(tap.status, 1);
    EXPECT_EQ(tap.err,
              "quillo-pen: injectSyntheticPointerInput: failed(31); lifting the fingers failed "
              "too: injectSyntheticPointerInput: failed(31)\n");
    const std::vector<json> lifts = tap.frames();
    // The lift, then the run's lift again and the device's own as it is
    // released, each of which first sends the finger again where the
    // platform last took it (see After a refused frame in the library's
    // documentation): all refused.
    ASSERT_EQ(lifts.size(), 4u);
    EXPECT_EQ(lifts[0]["result"], 1);
    EXPECT_EQ(contacts(lifts[1]), std::vector<std::string>{record(0, fingerUp, 10, 10)});
    for (const std::size_t i : {1u, 2u, 3u}) EXPECT_EQ(lifts[i]["result"], 0) << i;
    EXPECT_EQ(tap.trace.back()["call"], "DestroySyntheticPointerDevice");
}

// A terminal that stops taking output (Ctrl-S, or a pseudo-terminal nobody
// reads) must not stop the pen: once the progress line shows, the terminal
// is stopped, and the stroke's frames still go out on their schedule. Once
// the device is released the terminal goes on (Ctrl-Q), and the progress
// line is cleared before the result, which the same terminal shows.
TEST(PenPlay, AStalledTerminalDoesNotHoldUpThePen) {
#ifdef _WIN32
    GTEST_SKIP() << "a pseudo-terminal is a POSIX thing; the Windows console's writer is the "
                    "same line offered to a thread";
#else
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const std::string side = ptsname(terminal);
    const int held = open(side.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    const std::string tracePath = testsupport::temporaryPath("stalled-trace.jsonl");
    const auto released = [&tracePath] {
        std::ifstream in(tracePath, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        return text.find("DestroySyntheticPointerDevice") != std::string::npos;
    };

    // Read the terminal until the progress line shows, then stop it until
    // the device is released; then read on until the result.
    std::atomic<bool> stalled{false}, resumed{false};
    std::string seen;
    std::thread reader([&] {
        const auto readUntil = [&](const char* text) {
            while (seen.find(text) == std::string::npos) {
                pollfd ready{terminal, POLLIN, 0};
                if (poll(&ready, 1, 10'000) <= 0) return false;
                char chunk[256];
                const ssize_t n = read(terminal, chunk, sizeof chunk);
                if (n <= 0) return false;
                seen.append(chunk, static_cast<std::size_t>(n));
            }
            return true;
        };
        if (!readUntil("quillo-pen: ")) return;
        tcflow(held, TCOOFF);
        stalled = true;
        for (int waited = 0; !released() && waited < 20'000; waited += 20) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        tcflow(held, TCOON);
        resumed = true;
        readUntil("keepalive frames in ");
    });
    testsupport::ProcessOptions options;
    options.errorPath = side;
    options.outputPath = side;
    options.killAfterMs = 30'000;
    const PenRun run = runPen({"draw", "--duration-ms", "4000", "--rate", "100", "0,0 400,0"},
                              {{"QUILLO_SIM_TRACE", tracePath}}, options);
    reader.join();
    tcflow(held, TCOON);
    close(held);
    close(terminal);

    EXPECT_TRUE(stalled) << "the progress line never showed";
    EXPECT_TRUE(resumed);
    EXPECT_EQ(run.status, 0);
    std::vector<std::int64_t> contact;
    for (const json& f : run.frames()) {
        if (f["frame"]["pointerFlags"].get<std::int64_t>() & 0x4) contact.push_back(f["t_ns"]);
    }
    ASSERT_GE(contact.size(), 400u);
    // One frame every 10 ms and a keepalive never needed: a stalled write
    // inside the run would leave a gap of the rest of the run.
    std::int64_t widest = 0;
    for (std::size_t i = 1; i < contact.size(); ++i) {
        widest = std::max(widest, contact[i] - contact[i - 1]);
    }
    EXPECT_LT(widest, 1'000'000'000);
    EXPECT_EQ(run.trace.back()["call"], "DestroySyntheticPointerDevice");
    // The result starts where the cleared line starts.
    const std::size_t result = seen.find("sent ");
    ASSERT_NE(result, std::string::npos) << seen;
    ASSERT_GE(result, 2u);
    EXPECT_EQ(seen.substr(result - 2, 2), " \r") << cmdline::quote(seen);
    EXPECT_EQ(seen.find("quillo-pen: ", result), std::string::npos) << cmdline::quote(seen);
#endif
}

// The simulated desktop's trace on a full disk: the run goes on and ends as
// every run ends, the pen and the finger lifted and both devices released
// (the picture shows it), with the result, the failure said, and status 1.
TEST(PenPlay, ATraceThatCannotBeWrittenEndsTheRunAsRunsEnd) {
    // Under Wine the full device is on the drive that maps the root.
#ifdef _WIN32
    const std::string full = "Z:\\dev\\full";
#else
    const std::string full = "/dev/full";
#endif
    std::FILE* probe = std::fopen(full.c_str(), "wb");
    if (probe == nullptr) GTEST_SKIP() << "needs " << full << ", a full disk";
    std::fclose(probe);
    const std::string picture = testsupport::temporaryPath("full.svg");
    // Run directly: the usual helper would read the trace back.
    const auto run = testsupport::runProcess(
        testsupport::besideThisProgram(QUILLO_PEN_NAME),
        {"play", "--keepalive-ms", "0", fixturePath("palm_beside_pen.jsonl")},
        {{"QUILLO_SIM_TRACE", full}, {"QUILLO_SIM_SVG", picture}});
    std::ifstream in(picture, std::ios::binary);
    const std::string drawn((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::remove(picture.c_str());
    EXPECT_EQ(run.status, 1);
    // Standard error in text mode ends its lines in CR LF on Windows.
    std::string err = run.err;
    std::erase(err, '\r');
    EXPECT_EQ(err, "quillo simulated desktop: QUILLO_SIM_TRACE: cannot write to " +
                       cmdline::quote(full) + ": No space left on device\n");
    EXPECT_EQ(run.out.rfind("sent 8 samples", 0), 0u) << run.out;
    EXPECT_NE(drawn.find("0 failed; 1 down, 1 up"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("0 failed; 1 contact, 1 down, 1 up"), std::string::npos) << drawn;
}

// Codes with a known cause get one line a user can act on, after the
// library's own text.
TEST(PenPlay, InjectionErrorsWithAKnownCauseAreExplained) {
    const struct {
        const char* code;
        std::string explanation;
    } cases[] = {
        {"5",
         "quillo-pen: error 5 is access denied: the window under the pen belongs to a program "
         "running with higher rights; run quillo-pen with the same rights (for example "
         "elevated)\n"},
        {"87",
         "quillo-pen: error 87 is an invalid parameter: the system refused the frame's flags or "
         "timing\n"},
        {"31", ""},
    };
    // Code 31 has no explanation and shows that nothing is added for it: the error text then ends
    // with the library's own line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string failed =
            "injectSyntheticPointerInput: failed(" + std::string(c.code) + ")";
        // The second injection fails, every one after it too.
        const PenRun run = runPen({"tap", "1", "2"}, {{"QUILLO_SIM_INJECT_ERROR", c.code},
                                                      {"QUILLO_SIM_INJECT_ERROR_AFTER", "2"}});
        EXPECT_EQ(run.status, 1);
        // The same failure appears twice, once for the frame and once for the lift, but the
        // explanation follows only once.
        std::string expected = "quillo-pen: " + failed;
        expected += "; lifting the pen failed too: " + failed + "\n";
        expected += c.explanation;
        EXPECT_EQ(run.err, expected);
    }
}

// Whatever asks the run to end (Ctrl-C, timeout's SIGTERM, a closed
// terminal's SIGHUP, SIGQUIT from Ctrl-Backslash), the pen is lifted where
// it was, taken out of range and released, and the status tells which
// signal it was.
TEST(PenPlay, AnInterruptLiftsThePen) {
#ifdef _WIN32
    GTEST_SKIP() << "a console Ctrl-C reaches only a program on a terminal: "
                    "tests/windows/interrupt_under_wine.py sends one";
#else
    const struct {
        const char* name;
        int signal;
        int status;
    } cases[] = {{"SIGINT", SIGINT, 130},
                 {"SIGTERM", SIGTERM, 143},
                 {"SIGHUP", SIGHUP, 129},
                 {"SIGQUIT", SIGQUIT, 131},
                 // A limit of processor time (RLIMIT_CPU, or RLIMIT_RTTIME
                 // of a real-time thread that never slept).
                 {"SIGXCPU", SIGXCPU, 152}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ProcessOptions options;
        options.interruptAfterMs = 500;
        options.interruptSignal = c.signal;
        options.killAfterMs = 20'000;
        const PenRun run =
            runPen({"draw", "--duration-ms", "10000", "--rate", "100", "--json", "0,0 1000,0"}, {},
                   options);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err,
                  "quillo-pen: interrupted by " + std::string(c.name) + "; the pen was lifted\n");
        const json report = json::parse(run.out);
        EXPECT_EQ(report["interrupted"], true);
        EXPECT_EQ(report["signal"], c.name);
        const std::vector<json> frames = run.frames();
        ASSERT_GE(frames.size(), 5u);
        // Half a second of the stroke at 100 samples a second, then the lift
        // where the pen was and the leave.
        const auto last = [&](std::size_t back) { return frames[frames.size() - back]["frame"]; };
        EXPECT_GE(frames.size(), 30u);
        EXPECT_EQ(last(2)["pointerFlags"], up);
        EXPECT_EQ(last(2)["ptPixelLocation"], last(3)["ptPixelLocation"]);
        EXPECT_EQ(last(1)["pointerFlags"], leave);
        EXPECT_EQ(run.trace.back()["call"], "DestroySyntheticPointerDevice");
    }
#endif
}

// The frames are sent at the priority asked for, as far as the system
// grants it; the report says what was asked, what was granted and what was
// refused, and a refusal (Wine may refuse) ends nothing.
TEST(PenPlay, TellsThePriorityAskedForAndGranted) {
    const PenRun high = runPen({"tap", "10", "20", "--json"});
    ASSERT_EQ(high.status, 0) << high.err;
    const json priority = json::parse(high.out)["priority"];
    EXPECT_EQ(priority["asked"], "high");
    if (priority["granted"] == "normal") {
        EXPECT_FALSE(priority["refused"].empty()) << priority;
        EXPECT_FALSE(priority.contains("through")) << priority;
    } else {
        EXPECT_TRUE(priority.contains("through")) << priority;
    }
#ifdef _WIN32
    EXPECT_TRUE(priority["granted"] == "THREAD_PRIORITY_TIME_CRITICAL" ||
                priority["refused"][0].get<std::string>().starts_with(
                    "THREAD_PRIORITY_TIME_CRITICAL: SetThreadPriority failed("))
        << priority;
    const std::string timer = priority["timer"];
    EXPECT_TRUE(timer == "high-resolution waitable timer" || timer == "waitable timer, 1 ms tick" ||
                timer == "waitable timer" || timer == "Sleep")
        << timer;
#else
    EXPECT_EQ(priority["timer"], "nanosleep");
#endif
    EXPECT_EQ(high.frames().size(), 5u) << "a tap's frames, whatever the priority";

    const PenRun normal = runPen({"tap", "10", "20", "--json", "--priority", "normal"});
    ASSERT_EQ(normal.status, 0) << normal.err;
    json asked = json::parse(normal.out)["priority"];
    asked.erase("timer");
    EXPECT_EQ(asked, json({{"asked", "normal"}, {"granted", "normal"}}));

    const PenRun text = runPen({"tap", "10", "20", "--priority", "normal"});
    EXPECT_NE(text.out.find("\npriority: normal, as asked; waits on "), std::string::npos)
        << text.out;
    EXPECT_EQ(runPen({"tap", "10", "20", "--priority", "realtime"}).status, 2);
}

#ifdef __linux__
// Where the process has no right to a real-time class or a lower nice and
// no RealtimeKit answers, each way is refused with its reason and the run
// goes on at the normal priority.
TEST(PenPlay, RunsOnWhereNoPriorityIsGranted) {
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0 ||
        access("/usr/bin/prlimit", X_OK) != 0) {
        GTEST_SKIP() << "dropping CAP_SYS_NICE takes root, setpriv and prlimit";
    }
    const std::string tracePath = testsupport::temporaryPath("trace.jsonl");
    const auto result = testsupport::runProcess(
        "/usr/bin/prlimit",
        {"--rtprio=0:0", "--nice=0:0", "/usr/bin/setpriv", "--bounding-set=-sys_nice",
         "--inh-caps=-sys_nice", "--", testsupport::besideThisProgram(QUILLO_PEN_NAME), "tap", "10",
         "20", "--json"},
        {{"QUILLO_SIM_TRACE", tracePath},
         {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket"}});
    std::remove(tracePath.c_str());
    ASSERT_EQ(result.status, 0) << result.err;
    const json priority = json::parse(result.out)["priority"];
    EXPECT_EQ(priority["granted"], "normal") << priority;
    ASSERT_EQ(priority["refused"].size(), 3u) << priority;
    EXPECT_TRUE(priority["refused"][0].get<std::string>().starts_with(
        "SCHED_FIFO 20: Operation not permitted (without CAP_SYS_NICE, RLIMIT_RTPRIO "));
    EXPECT_TRUE(priority["refused"][1].get<std::string>().starts_with(
        "RealtimeKit: cannot reach the system bus: "));
    EXPECT_TRUE(priority["refused"][2].get<std::string>().starts_with("nice -20: "));
}
#endif

// Ctrl-C in the middle of a two-finger gesture lifts both fingers where
// they were and releases the device.
TEST(PenTouch, AnInterruptLiftsEveryContact) {
#ifdef _WIN32
    GTEST_SKIP() << "a console Ctrl-C reaches only a program on a terminal: "
                    "tests/windows/interrupt_under_wine.py sends one";
#else
    // Same set-up as for the pen: the strokes take ten seconds and the signal comes after half of
    // one, with both fingers down.
    testsupport::ProcessOptions options;
    options.interruptAfterMs = 500;
    options.interruptSignal = SIGINT;
    options.killAfterMs = 20'000;
    const PenRun run = runPen({"touch", "--duration-ms", "10000", "--rate", "100",
                               "900,500 100,500", "1000,500 1800,500"},
                              {}, options);
    EXPECT_EQ(run.status, 130);
    EXPECT_EQ(run.err, "quillo-pen: interrupted by SIGINT; the fingers were lifted\n");
    const std::vector<json> frames = run.frames();
    ASSERT_GE(frames.size(), 30u);
    // The frame before the last is the final move, and the last one lifts. Unlike a pen, fingers
    // send nothing after the lift.
    const std::vector<std::string> before = contacts(frames[frames.size() - 2]);
    ASSERT_EQ(before.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string& moving = before[i];
        // "id flags x,y": the same contact and place, lifted.
        const std::string place = moving.substr(moving.rfind(' '));
        EXPECT_EQ(contacts(frames.back())[i],
                  std::to_string(i) + " " + std::to_string(fingerUp) + place);
    }
    EXPECT_EQ(run.trace.back()["call"], "DestroySyntheticPointerDevice");
#endif
}

// A result that cannot be written (a full disk, a closed pipe) is an error
// of its own, after the pen is lifted and released; a closed pipe does not
// end the process with SIGPIPE.
TEST(PenCommands, AResultThatCannotBeWrittenIsAnError) {
    const std::string recording = fixturePath("handwritten_word.jsonl");
    // Text and JSON results of commands that drive a pen and of commands that only print. The
    // plain tap comes first because the check at the end of the loop refers to it by position.
    const std::vector<std::vector<std::string>> commands = {
        {"tap", "1", "2"},
        {"tap", "--json", "1", "2"},
        {"screens"},
        {"screens", "--json"},
        {"play", "--dry-run", "--json", recording},
        {"draw", "--dry-run", "1,2 3,4"}};
#ifdef _WIN32
    const bool ways[] = {true};  // a closed pipe; Windows has no full device
#else
    // Two ways for a write to fail: a full device, which may show only when buffered output is
    // flushed, and a pipe that nobody reads.
    const bool ways[] = {false, true};
#endif
    for (const bool pipe : ways) {
        for (const auto& args : commands) {
            // Names the command and the kind of output in a failure, since the cases differ in
            // both.
            std::string shown;
            for (const std::string& arg : args) shown += arg + " ";
            SCOPED_TRACE(shown + (pipe ? "| a closed pipe" : "> /dev/full"));
            testsupport::ProcessOptions options;
            options.outputPath = pipe ? "" : "/dev/full";
            options.outputToClosedPipe = pipe;
            const PenRun run = runPen(args, {}, options);
            // A status of its own, apart from 1 for the machine and 2 for the input, so a script
            // can tell that the input itself was carried out.
            EXPECT_EQ(run.status, 3);
            const std::string said = "quillo-pen: cannot write the result to standard output: ";
            EXPECT_EQ(run.err.rfind(said, 0), 0u) << run.err;
#ifndef _WIN32
            // The system's reason follows the fixed text. The min keeps substr from throwing when
            // the error output is shorter than that text, so the case fails with a message instead
            // of an exception.
            EXPECT_EQ(run.err.substr(std::min(said.size(), run.err.size())),
                      std::string(pipe ? "Broken pipe" : "No space left on device") + "\n");
#endif
            // A lost result must not cost the pen its proper end: the last frame is still the
            // leave, and the device is released.
            if (args == commands.front()) {
                ASSERT_FALSE(run.trace.empty());
                EXPECT_EQ(run.frames().back()["frame"]["pointerFlags"], leave);
                EXPECT_EQ(run.trace.back()["call"], "DestroySyntheticPointerDevice");
            }
        }
    }
}

// --speed scales the input's times but not the output's rate: at --rate 50
// the samples come out 20 ms apart whatever the speed.
TEST(PenCommands, SpeedKeepsTheOutputRate) {
    for (const char* speed : {"0.5", "1", "2"}) {
        SCOPED_TRACE(speed);
        // The stroke of 200 ms lasts 400 ms at speed 0.5 and 100 ms at speed 2. The number of
        // samples changes with it and their distance does not: even at speed 2 there are five
        // steps of 20 ms.
        const PenRun run = runPen({"draw", "--rate", "50", "--speed", speed, "--duration-ms", "200",
                                   "--dry-run", "--json", "0,0 100,0"});
        ASSERT_EQ(run.status, 0) << run.err;
        const json samples = json::parse(run.out)["samples"];
        // Also guards the loop below, which would pass without checking anything on an empty list.
        ASSERT_GE(samples.size(), 5u);
        for (std::size_t i = 1; i < samples.size(); ++i) {
            EXPECT_EQ(
                samples[i]["t_ns"].get<std::int64_t>() - samples[i - 1]["t_ns"].get<std::int64_t>(),
                20'000'000)
                << "sample " << i;
        }
    }
}

TEST(PenCommands, OptionValuesOutsideTheirRangesAreRefused) {
    const struct {
        std::vector<std::string> args;
        std::size_t refused;  // the argument refused
        std::string message;  // after "quillo-pen: "
    } cases[] = {
        {{"tap", "--speed", "nan", "1", "2"}, 2, "--speed takes a time scale from 0.01 to 100"},
        {{"tap", "--speed", "1e400", "1", "2"}, 2, "--speed takes a time scale from 0.01 to 100"},
        {{"tap", "--rate", "inf", "1", "2"}, 2, "--rate takes samples a second from 1 to 2000"},
        {{"tap", "--hold-ms", "-nan", "1", "2"}, 2, "--hold-ms takes milliseconds from 0 to 1e9"},
        {{"draw", "--duration-ms", "infinity", "1,1"},
         2,
         "--duration-ms takes milliseconds from 0 to 1e9"},
        {{"draw", "--pressure", "NaN", "1,1"}, 2, "--pressure takes a pressure from 0 to 1"},
        {{"draw", "--twist", "1.5", "1,1"}, 2, "--twist takes whole degrees from 0 to 359"},
        {{"touch", "--pressure", "1.01", "1,1"}, 2, "--pressure takes a pressure from 0 to 1"},
        {{"touch", "--duration-ms", "-1", "1,1"},
         2,
         "--duration-ms takes milliseconds from 0 to 1e9"},
        {{"tap", "--keepalive-ms", "1.5", "1", "2"},
         2,
         "--keepalive-ms takes whole milliseconds from 0 to 60000"},
        {{"tap", "--screen", "1e308", "1", "2"},
         2,
         "--screen takes a screen number from 0 (see quillo-pen screens)"},
        {{"play", "--screen", "99999999999999999999", "x.jsonl"},
         2,
         "--screen takes a screen number from 0 (see quillo-pen screens)"},
        {{"tap", "1", "2.5"}, 2, "Y takes a whole pixel position from -2147483647 to 2147483647"},
    };
    for (const auto& c : cases) {
        const std::string& value = c.args[c.refused];
        SCOPED_TRACE(value);
        const PenRun run = runPen(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "quillo-pen: " + c.message + ", not " + cmdline::quote(value) + "\n");
        EXPECT_TRUE(run.trace.empty());
    }

    // A number of hundreds of digits is not read back whole.
    const PenRun huge = runPen({"tap", "--screen", std::string(309, '9'), "1", "2"});
    EXPECT_EQ(huge.status, 2);
    EXPECT_EQ(huge.err,
              "quillo-pen: --screen takes a screen number from 0 (see quillo-pen screens), not \"" +
                  std::string(24, '9') + "\"... (309 characters)\n");

    const PenRun early = runPen({"--screen", "1", "tap", "1", "2"});
    EXPECT_EQ(early.status, 2);
    EXPECT_EQ(early.err,
              "quillo-pen: options come after the command name: quillo-pen tap --screen ...\n");
    const PenRun overflow = runPen({"draw", "3,99999999999"});
    EXPECT_EQ(overflow.status, 2);
    EXPECT_EQ(overflow.err,
              "quillo-pen: expected points as X,Y in whole pixels, not \"3,99999999999\": the "
              "number at column 3 is out of range\n");
    // What is in range still plays, a leading plus included; negative
    // positions are read as positions (and then refused as off the screen),
    // never as options.
    const PenRun fine = runPen({"tap", "--speed", "+2", "--dry-run", "5", "7"},
                               {{"QUILLO_SIM_DISPLAYS", "1920x1080@0,0"}});
    EXPECT_EQ(fine.status, 0) << fine.err;
    const PenRun negative =
        runPen({"tap", "--dry-run", "-5", "-7"}, {{"QUILLO_SIM_DISPLAYS", "1920x1080@0,0"}});
    EXPECT_EQ(negative.status, 2);
    EXPECT_EQ(negative.err,
              "quillo-pen: tap: position -5,-7 is outside screen 0 (x 0 to 1919, y 0 to 1079)\n");
}

// ---- What the program reads: encodings, files it cannot open, positions
// ---- it cannot reach, memory it cannot have.

std::string utf16(const std::string& text, bool littleEndian) {
    std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (const unsigned char c : text) {  // the fixtures are ASCII
        // The braces build a string from two characters, so the zero byte is kept. Made from a C
        // string, it would end there.
        bytes += littleEndian ? std::string{static_cast<char>(c), '\0'}
                              : std::string{'\0', static_cast<char>(c)};
    }
    return bytes;
}

TEST(PenInput, UnicodeFilesWithAMarkPlayAsTheirText) {
    // Read in binary, so the encoded copies hold the same line ends as the fixture.
    std::ifstream in(fixturePath("handwritten_word.jsonl"), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The dry run of the untouched fixture is the standard. Every encoding must print exactly the
    // same samples.
    const PenRun plain =
        runPen({"play", "--dry-run", "--json", fixturePath("handwritten_word.jsonl")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    for (const std::string& encoded :
         {utf16(text, true), utf16(text, false), "\xEF\xBB\xBF" + text}) {
        // The copy keeps the .jsonl extension, because the format is told from the name and not
        // from the mark.
        const std::string path = writeTemporary("encoded.jsonl", encoded);
        const PenRun run = runPen({"play", "--dry-run", "--json", path});
        std::remove(path.c_str());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, plain.out);
    }
}

TEST(PenInput, InputThatCannotBeReadSaysWhy) {
    const std::string folder = testsupport::temporaryPath("folder.jsonl");
    std::filesystem::create_directory(folder);
    const PenRun directory = runPen({"play", folder});
    std::filesystem::remove(folder);
    EXPECT_EQ(directory.status, 2);
    EXPECT_EQ(directory.err,
              "quillo-pen: cannot open " + cmdline::quote(folder) + ": it is a folder\n");

    // Standard input is not read before its format is known.
    const PenRun unnamed = runPen({"play", "-"});
    EXPECT_EQ(unnamed.status, 2);
    EXPECT_EQ(unnamed.err,
              "quillo-pen: cannot tell the format of standard input: give --format jsonl "
              "(PointerEvents), json (WebDriver actions), libinput (libinput recording) or evemu "
              "(evemu recording)\n");
#ifndef _WIN32
    const auto closed =
        testsupport::runProcess("/bin/sh", {"-c", "exec \"$0\" play - --format jsonl <&-",
                                            testsupport::besideThisProgram(QUILLO_PEN_NAME)});
    EXPECT_EQ(closed.status, 2);
    EXPECT_EQ(closed.err, "quillo-pen: standard input is closed\n");

    // A path through a file, and a loop of links, are not missing files.
    const std::string file = writeTemporary("file.jsonl", "");
    const std::string loop = testsupport::temporaryPath("loop.jsonl");
    std::filesystem::create_symlink(loop, loop);
    const PenRun through = runPen({"play", file + "/"});
    const PenRun looped = runPen({"play", loop});
    std::remove(file.c_str());
    std::remove(loop.c_str());
    EXPECT_EQ(through.err,
              "quillo-pen: cannot open " + cmdline::quote(file + "/") + ": not a directory\n");
    EXPECT_EQ(looped.err, "quillo-pen: cannot open " + cmdline::quote(loop) +
                              ": too many levels of symbolic links\n");
#endif
}

// A standard stream the program starts without is reported as closed, and
// no file it opens (the desktop's trace) takes its place: the result is
// never written into the trace.
TEST(PenInput, ClosedStandardStreamsAreSaidToBeClosed) {
#ifdef _WIN32
    GTEST_SKIP() << "closing a standard stream for a child is a POSIX shell's doing";
#else
    const struct {
        const char* command;
        const char* err;
        int status;
        bool sends;
    } cases[] = {
        {"tap 5 5 >&-", "quillo-pen: cannot write the result to standard output: it is closed\n", 3,
         true},
        {"tap --dry-run 5 5 >&-",
         "quillo-pen: cannot write the result to standard output: it is closed\n", 3, false},
        {"screens --json >&-",
         "quillo-pen: cannot write the result to standard output: it is closed\n", 3, false},
        {"play --format jsonl - <&-", "quillo-pen: standard input is closed\n", 2, false},
        {"tap --dry-run 5 5 2>&-", "", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string trace = testsupport::temporaryPath("closed-trace.jsonl");
        const auto run = testsupport::runProcess("/bin/sh",
                                                 {"-c", std::string("exec \"$0\" ") + c.command,
                                                  testsupport::besideThisProgram(QUILLO_PEN_NAME)},
                                                 {{"QUILLO_SIM_TRACE", trace}});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        std::ifstream in(trace, std::ios::binary);
        std::vector<std::string> calls;
        for (std::string line; std::getline(in, line);) {
            calls.push_back(json::parse(line)["call"].get<std::string>());
        }
        in.close();
        std::remove(trace.c_str());
        if (c.sends) {
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.back(), "DestroySyntheticPointerDevice");
        } else {
            EXPECT_TRUE(calls.empty());
        }
    }
#endif
}

TEST(PenInput, AFileWithoutReadPermissionSaysSo) {
#ifdef _WIN32
    GTEST_SKIP() << "file modes do not take read permission away on Windows";
#else
    // Root reads a file whatever its mode, so the case cannot be produced there.
    if (geteuid() == 0) GTEST_SKIP() << "run as root, which reads every file";
    const std::string path = writeTemporary("locked.jsonl", "{}\n");
    // Takes every permission away. The file can still be removed afterwards, as that depends on
    // its folder.
    std::filesystem::permissions(path, std::filesystem::perms::none);
    const PenRun run = runPen({"play", path});
    std::remove(path.c_str());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "quillo-pen: cannot open " + cmdline::quote(path) + ": permission denied\n");
#endif
}

// Nothing is sent, and nothing is moved to where it would fit.
TEST(PenInput, PositionsThePenCannotReachAreRefused) {
    // In the flat desktop screen 1 covers x 0 to 1279 and y 0 to 1023, and screen 0 covers x 1280
    // to 3199 and y 24 to 1103. The ranges in the messages include their last pixel, so width 1920
    // from 1280 ends at 3199.
    const std::map<std::string, std::string> twoScreens{
        {"QUILLO_SIM_DISPLAYS", "1920x1080@0,0;1280x1024@-1280,-24"}};
    const std::string recording = writeTemporary(
        "far.jsonl",
        "{\"type\":\"pointermove\",\"timeStamp\":0,\"screenX\":5,\"screenY\":6}\n"
        "{\"type\":\"pointermove\",\"timeStamp\":1,\"screenX\":-1001,\"screenY\":6}\n");
    const std::string actions = writeTemporary(
        "far.json",
        "{\"actions\":[{\"type\":\"pointer\",\"parameters\":{\"pointerType\":\"pen\"},"
        "\"actions\":[{\"type\":\"pointerMove\",\"x\":3200,\"y\":10}]}]}");
    // Each source of positions once: a recording, an actions file, a tap and a stroke. Several lie
    // just one pixel outside, such as 3200 on the desktop and 1920 on screen 0, so a limit that is
    // off by one shows.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"play", "--desktop", recording},
         recording + ":2:47: position -1001,6 is outside the desktop (x 1280 to 3199, y 24 to "
                     "1103; x 0 to 1279, y 0 to 1023)"},
        {{"play", "--dry-run", "--desktop", actions},
         actions + ": $.actions[0].actions[0]: move target out of bounds: 3200,10 is outside "
                   "the desktop (x 1280 to 3199, y 24 to 1103; x 0 to 1279, y 0 to 1023)"},
        {{"tap", "--screen", "1", "2147483647", "100"},
         "tap: position 2147483647,100 is outside screen 1 (x 0 to 1279, y 0 to 1023)"},
        {{"draw", "--dry-run", "10,10 1920,10"},
         "draw: point 1920,10 is outside screen 0 (x 0 to 1919, y 0 to 1079)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const PenRun run = runPen(c.args, twoScreens);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "quillo-pen: " + c.err + "\n");
        EXPECT_EQ(run.out, "");
        // The recording's first event is in range and must not be sent either: all positions are
        // checked before the pen is created.
        EXPECT_TRUE(run.trace.empty());
    }
    // Both ends on a screen, but the straight stroke between them crosses
    // the corner where neither screen is.
    const PenRun gap = runPen({"draw", "--dry-run", "--desktop", "100,1000 2000,1100"}, twoScreens);
    EXPECT_EQ(gap.status, 2);
    // Which point is named first depends on how the stroke is cut into samples, so only the fixed
    // parts of the message are compared.
    EXPECT_EQ(gap.err.rfind("quillo-pen: draw: the stroke passes where no screen is: ", 0), 0u)
        << gap.err;
    EXPECT_NE(gap.err.find(" is outside the desktop ("), std::string::npos) << gap.err;
    EXPECT_EQ(gap.out, "");
    std::remove(recording.c_str());
    std::remove(actions.c_str());
}

// A page that logs every event: the report says what was left out.
TEST(PenInput, SkippedLinesAreReported) {
    // Five lines, two of which are played. The click counts as a mouse line although it changes no
    // state, so the source is looked at first: two of the mouse and one capture event of the pen
    // make three.
    const std::string log =
        writeTemporary("log.jsonl",
                       "{\"type\":\"pointerdown\",\"pointerType\":\"pen\",\"timeStamp\":0,"
                       "\"screenX\":5,\"screenY\":6}\n"
                       "{\"type\":\"gotpointercapture\",\"pointerType\":\"pen\",\"timeStamp\":0}\n"
                       "{\"type\":\"pointerup\",\"pointerType\":\"pen\",\"timeStamp\":1,"
                       "\"screenX\":5,\"screenY\":6}\n"
                       "{\"type\":\"pointerdown\",\"pointerType\":\"mouse\",\"timeStamp\":2,"
                       "\"screenX\":9,\"screenY\":9}\n"
                       "{\"type\":\"click\",\"pointerType\":\"mouse\",\"timeStamp\":2}\n");
    const PenRun dry = runPen({"play", "--dry-run", log});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("\nskipped 3 lines: 2 of the mouse, 1 of events that change no "
                           "pointer's state\n"),
              std::string::npos)
        << dry.out;
    // Played for real, the JSON report has to give the same counts as the text of the dry run.
    // Kinds that did not occur are listed as 0.
    const PenRun played = runPen({"play", "--json", log});
    std::remove(log.c_str());
    ASSERT_EQ(played.status, 0) << played.err;
    EXPECT_EQ(json::parse(played.out)["skipped"],
              json({{"lines", 3}, {"mouse", 2}, {"no_change", 1}, {"raw_updates", 0}}));
}

// The dry run's table keeps its columns whatever the numbers' widths.
TEST(PenInput, TheDryRunTableKeepsItsColumns) {
    // The widest values that pass: a screen two billion pixels wide makes x 1999999999 valid, and
    // a hold of 100,000 s gives times of nine digits before the point. The time and x columns
    // widen to fit, the heading with them, while the others keep their width.
    const PenRun run = runPen({"tap", "--dry-run", "--hold-ms", "100000000", "1999999999", "5"},
                              {{"QUILLO_SIM_DISPLAYS", "2000000000x1080@0,0"}});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "4 samples over 100000.008 s on screen 0; nothing sent (dry run)\n"
              "          t_ms          x       y pressure tiltX tiltY twist  state\n"
              "         0.000 1999999999       5        0     0     0     0  hover\n"
              "         4.167 1999999999       5      512     0     0     0  contact\n"
              " 100000004.167 1999999999       5        0     0     0     0  hover\n"
              " 100000008.333 1999999999       5        0     0     0     0  out\n");
}

// Memory that runs out is a message and a status, not an abort.
TEST(PenInput, RunningOutOfMemoryIsAMessage) {
#if defined(_WIN32)
    GTEST_SKIP() << "no per-process memory limit to set from a shell here";
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's own mappings do not fit under a memory limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
    GTEST_SKIP() << "the sanitizer's own mappings do not fit under a memory limit";
#endif
#endif
#ifndef _WIN32
    // A recording of a million events (49 MB) under a limit of 50 MB, one
    // move of 16,000 s at 240 samples a second (3.84 million samples) under
    // 120 MB, and a body of 1.5 million pauses (45 MB) that makes one sample
    // under 50 MB.
    std::string events;
    const std::string event = R"({"type":"pointermove","timeStamp":1,"x":1,"y":1})"
                              "\n";
    events.reserve(event.size() * 1'000'000);
    for (int i = 0; i < 1'000'000; ++i) events += event;
    const std::string recording = writeTemporary("large.jsonl", events);
    events.clear();
    const std::string body = writeTemporary(
        "long.json",
        "{\"actions\":[{\"type\":\"pointer\",\"parameters\":{\"pointerType\":\"pen\"},"
        "\"actions\":[{\"type\":\"pointerMove\",\"x\":1,\"y\":1},"
        "{\"type\":\"pointerMove\",\"x\":100,\"y\":100,\"duration\":16000000}]}]}");
    std::string pauses =
        "{\"actions\":[{\"type\":\"pointer\",\"parameters\":{\"pointerType\":"
        "\"pen\"},\"actions\":[{\"type\":\"pointerMove\",\"x\":1,\"y\":1}";
    const std::string pause = R"(,{"type":"pause","duration":1})";
    pauses.reserve(pauses.size() + pause.size() * 1'500'000 + 4);
    for (int i = 0; i < 1'500'000; ++i) pauses += pause;
    const std::string waits = writeTemporary("pauses.json", pauses + "]}]}");
    pauses.clear();
    const std::string samples = ": not enough memory for its samples (up to 4000000 are taken)\n";
    const struct {
        std::string path;
        int limitKb;
        std::string said;
    } cases[] = {
        {recording, 50'000, samples},
        {body, 120'000, samples},
        {waits, 50'000, ": not enough memory for its actions\n"},
    };
    for (const auto& [path, limitKb, said] : cases) {
        SCOPED_TRACE(path);
        const auto run = testsupport::runProcess(
            "/bin/sh", {"-c",
                        "ulimit -v " + std::to_string(limitKb) +
                            " && exec \"$0\" play --dry-run --json \"$1\"",
                        testsupport::besideThisProgram(QUILLO_PEN_NAME), path});
        std::remove(path.c_str());
        EXPECT_EQ(run.status, 2);
        std::string expected = "quillo-pen: " + path;
        expected += said;
        EXPECT_EQ(run.err, expected);
        EXPECT_EQ(run.out, "");
    }
#endif
}

}  // namespace
