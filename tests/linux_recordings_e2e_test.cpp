// quillo-pen playing the Linux recordings on the simulated desktop: the
// frames a libinput recording and evemu files of the machine's tablet and
// touchscreen send are those of the strokes drawn there, read from a file
// whose name does not tell its format.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

using nlohmann::json;

std::string fixture(const std::string& name) {
    return std::string(QUILLO_LINUX_FIXTURES) + "/" + name;
}

struct Played {
    int status = -1;
    std::string err;
    std::vector<json> frames;  // every pen frame and touch contact injected, in order
};

// Plays `file` (copied to a name without an extension unless `keepName`)
// on a screen of 1280 x 800, the machine's, four times as fast.
Played play(const std::string& file, bool keepName = false) {
    static const std::string program = testsupport::besideThisProgram(QUILLO_PEN_NAME);
    std::string path = fixture(file);
    if (!keepName) {
        path = testsupport::temporaryPath("recording");
        std::filesystem::copy_file(fixture(file), path,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    const std::string trace = testsupport::temporaryPath("trace.jsonl");
    const auto result = testsupport::runProcess(
        program, {"play", path, "--speed", "4", "--keepalive-ms", "0"},
        {{"QUILLO_SIM_DISPLAYS", "1280x800@0,0"}, {"QUILLO_SIM_TRACE", trace}});
    Played played{result.status, result.err, {}};
    std::ifstream in(trace, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        const json call = json::parse(line);
        if (call["call"] != "InjectSyntheticPointerInput") continue;
        if (call.contains("frame")) played.frames.push_back(call["frame"]);
        if (call.contains("frames")) {
            for (const json& f : call["frames"]) played.frames.push_back(f);
        }
    }
    in.close();
    std::remove(trace.c_str());
    if (!keepName) std::remove(path.c_str());
    return played;
}

// Frames alike within the devices' steps.
void expectSameFrames(const Played& replayed, const Played& drawn) {
    ASSERT_EQ(replayed.status, 0) << replayed.err;
    ASSERT_EQ(replayed.frames.size(), drawn.frames.size());
    for (std::size_t i = 0; i < drawn.frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const json& r = replayed.frames[i];
        const json& d = drawn.frames[i];
        EXPECT_EQ(r["pointerType"], d["pointerType"]);
        EXPECT_EQ(r["pointerId"], d["pointerId"]);
        EXPECT_EQ(r["pointerFlags"], d["pointerFlags"]);
        for (const int axis : {0, 1}) {
            EXPECT_NEAR(r["ptPixelLocation"][axis].get<double>(),
                        d["ptPixelLocation"][axis].get<double>(), 1);
        }
        EXPECT_NEAR(r["pressure"].get<double>(), d["pressure"].get<double>(), 1);
        if (d.contains("penFlags")) {
            // Out of range (no POINTER_FLAG_INRANGE), the tool's end tells nothing.
            if ((d["pointerFlags"].get<std::int64_t>() & 0x2) != 0) {
                EXPECT_EQ(r["penFlags"], d["penFlags"]);
            }
            for (const char* angle : {"tiltX", "tiltY", "rotation"}) {
                EXPECT_NEAR(r[angle].get<double>(), d[angle].get<double>(), 1) << angle;
            }
        } else {
            for (int side = 0; side < 4; ++side) {
                EXPECT_NEAR(r["rcContact"][side].get<double>(), d["rcContact"][side].get<double>(),
                            1);
            }
        }
    }
}

TEST(LinuxRecordingsPlayed, TheMachinesRecordingsSendTheFramesOfTheStrokesDrawn) {
    const Played drawn = play("drawn.jsonl", true);
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    ASSERT_GT(drawn.frames.size(), 100u);
    expectSameFrames(play("recording.yml"), drawn);

    // The evemu files hold one device each: the pen's frames, then the
    // fingers'.
    const Played tablet = play("tablet.evemu");
    const Played screen = play("touchscreen.evemu");
    Played both{tablet.status != 0 ? tablet.status : screen.status, tablet.err + screen.err,
                tablet.frames};
    both.frames.insert(both.frames.end(), screen.frames.begin(), screen.frames.end());
    expectSameFrames(both, drawn);
}

}  // namespace
