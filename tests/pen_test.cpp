// The pen tool's parts on their own: the readers on small inputs and
// fixtures, the stroke builders, and the player against a recording pen and
// a clock that only moves when the player waits.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "player.h"
#include "pointer_events_reader.h"
#include "strokes.h"
#include "webdriver_actions_reader.h"

namespace {

using namespace quillo::pen;
using quillo::PenState;

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(QUILLO_PEN_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A sample in a compact form that reads well in a table of expectations.
struct Expected {
    std::int64_t tMs10;  // tenths of a millisecond
    std::int32_t x, y;
    std::uint32_t pressure;
    std::int32_t tiltX, tiltY;
    std::uint32_t rotation;
    std::string flags;  // b: barrel, e: eraser, o: out of range, c: canceled, i: interpolated
};

ReadResult readEvents(const std::string& text, const std::string& name,
                      const ReadOptions& options = {}) {
    std::istringstream in(text);
    return readPointerEvents(in, name, options);
}

ReadResult readActions(const std::string& text, const std::string& name, double rateHz,
                       std::optional<Area> area = std::nullopt) {
    std::istringstream in(text);
    ReadOptions options;
    options.rateHz = rateHz;
    options.area = std::move(area);
    return readWebDriverActions(in, name, options);
}

Expected compact(const PenSample& s) {
    std::string flags;
    if (s.state.Barrel) flags += 'b';
    if (s.state.Eraser) flags += 'e';
    if (!s.state.InRange) flags += 'o';
    if (s.state.Canceled) flags += 'c';
    if (s.interpolated) flags += 'i';
    return {s.tNs / 100'000, s.state.X,     s.state.Y,        s.state.Pressure,
            s.state.TiltX,   s.state.TiltY, s.state.Rotation, flags};
}

void expectSamples(const PenSequence& samples, const std::vector<Expected>& expected) {
    ASSERT_EQ(samples.size(), expected.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE("sample " + std::to_string(i));
        const Expected got = compact(samples[i]);
        const Expected& want = expected[i];
        EXPECT_EQ(got.tMs10, want.tMs10);
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.pressure, want.pressure);
        EXPECT_EQ(got.tiltX, want.tiltX);
        EXPECT_EQ(got.tiltY, want.tiltY);
        EXPECT_EQ(got.rotation, want.rotation);
        EXPECT_EQ(got.flags, want.flags);
    }
}

TEST(PointerEvents, HandwrittenWordBecomesOneSamplePerEvent) {
    const ReadResult read = readEvents(fixture("handwritten_word.jsonl"), "word.jsonl");
    ASSERT_FALSE(read.error) << read.error.Text();
    ASSERT_EQ(read.samples.size(), 29u);
    const auto& s = read.samples;
    // Times count from the first event; the file's fields map one to one.
    expectSamples({s[0], s[4], s[5], s[16], s[25], s[26], s[28]},
                  {{0, 400, 300, 0, 0, 0, 0, ""},
                   {240, 404, 310, 328, 12, -5, 0, ""},
                   {320, 404, 330, 461, 12, -5, 0, ""},
                   {1200, 439, 421, 0, 13, -4, 5, ""},
                   {2940, 461, 352, 717, 14, -4, 0, ""},
                   {3020, 461, 352, 0, 14, -4, 0, ""},
                   {3420, 470, 340, 0, 0, 0, 0, "o"}});
    std::size_t touching = 0;
    for (const PenSample& sample : s) touching += sample.state.Pressure > 0 ? 1 : 0;
    EXPECT_EQ(touching, 17u);  // three strokes: 12, 4 and 1 events in contact
}

TEST(PointerEvents, ContactButtonsAndRangeFollowTheEvents) {
    const std::string text =
        "{\"type\":\"pointerover\",\"timeStamp\":10,\"x\":1,\"y\":2}\n"
        "\n"
        "{\"type\":\"pointerdown\",\"timeStamp\":10.5,\"x\":1,\"y\":2,\"extra\":[1,{}]}\n"
        "{\"type\":\"pointermove\",\"timeStamp\":11,\"x\":3,\"y\":4,\"pressure\":1}\n"
        "{\"type\":\"pointerup\",\"timeStamp\":12,\"x\":3,\"y\":4}\r\n"
        "{\"type\":\"pointermove\",\"timeStamp\":13,\"screenX\":5.6,\"screenY\":-7.4,\"x\":0,"
        "\"y\":0,\"buttons\":2}\n"
        "{\"type\":\"pointerdown\",\"timeStamp\":14,\"x\":5,\"y\":6,\"buttons\":32,"
        "\"pressure\":0.25,\"twist\":270}\n"
        "{\"type\":\"pointerup\",\"timeStamp\":15,\"x\":5,\"y\":6,\"buttons\":0}\n"
        "{\"type\":\"pointercancel\",\"timeStamp\":16,\"x\":5,\"y\":6}\n";
    const ReadResult read = readEvents(text, "events.jsonl");
    ASSERT_FALSE(read.error) << read.error.Text();
    expectSamples(read.samples, {{0, 1, 2, 0, 0, 0, 0, ""},
                                 {5, 1, 2, 512, 0, 0, 0, ""},  // no pressure given: 0.5
                                 {10, 3, 4, 1024, 0, 0, 0, ""},
                                 {20, 3, 4, 0, 0, 0, 0, ""},
                                 {30, 6, -7, 512, 0, 0, 0, "b"},  // no pressure given: 0.5
                                 {40, 5, 6, 256, 0, 0, 270, "e"},
                                 {50, 5, 6, 0, 0, 0, 0, "e"},  // the eraser end stays in use
                                 {60, 5, 6, 0, 0, 0, 0, "oc"}});
}

TEST(WebDriverActions, FixtureRunsTickByTick) {
    const ReadResult read = readActions(fixture("actions.json"), "actions.json", 50);
    ASSERT_FALSE(read.error) << read.error.Text();
    // At 50 samples a second a move is cut every 20 ms. The pause of the
    // "none" source stretches tick 4 to 80 ms and gives the move without a
    // duration its 40 ms.
    // Each action is read on its own: the move after the press ramps its
    // tilt back to 0, the eraser's move without a pressure to 0.5.
    expectSamples(read.samples, {{0, 100, 200, 0, 0, 0, 0, ""},
                                 {0, 100, 200, 512, 10, -10, 0, ""},
                                 {200, 110, 200, 614, 8, -8, 0, "i"},
                                 {400, 120, 200, 717, 6, -6, 0, "i"},
                                 {600, 130, 200, 819, 4, -4, 0, "i"},
                                 {800, 140, 200, 922, 2, -2, 0, "i"},
                                 {1000, 150, 200, 1024, 0, 0, 0, ""},
                                 {1000, 150, 200, 0, 0, 0, 0, ""},
                                 {1800, 150, 200, 512, 0, 0, 0, "b"},  // the barrel touches
                                 {2100, 150, 200, 0, 0, 0, 0, ""},
                                 {2300, 225, 200, 0, 0, 0, 0, "i"},
                                 {2500, 300, 200, 0, 0, 0, 0, ""},
                                 {2500, 300, 200, 768, 0, 0, 0, "e"},
                                 {2700, 320, 210, 640, 0, 0, 45, "ei"},
                                 {2900, 340, 220, 512, 0, 0, 90, "e"},
                                 {2900, 340, 220, 0, 0, 0, 0, "e"}});
}

TEST(WebDriverActions, AnglesRelativeMovesAndCancel) {
    const std::string text = R"({"actions":[{"type":"pointer","id":"p",
        "parameters":{"pointerType":"pen"},"actions":[
        {"type":"pointerMove","duration":500,"x":10,"y":10,"altitudeAngle":0.7853981633974483},
        {"type":"pointerMove","duration":20,"x":-4,"y":6,"origin":"pointer",
         "altitudeAngle":0.7853981633974483,"azimuthAngle":1.5707963267948966},
        {"type":"pointerCancel"},
        {"type":"pointerMove","duration":20,"x":1,"y":1,"altitudeAngle":1.5707963267948966}]}]})";
    const ReadResult read = readActions(text, "a.json", 100);
    ASSERT_FALSE(read.error) << read.error.Text();
    // The pen enters range on its target at once; its move still lasts.
    expectSamples(read.samples, {{0, 10, 10, 0, 45, 0, 0, ""},
                                 {5100, 8, 13, 0, 23, 23, 0, "i"},
                                 {5200, 6, 16, 0, 0, 45, 0, ""},
                                 {5200, 6, 16, 0, 0, 0, 0, "oc"},
                                 {5200, 1, 1, 0, 0, 0, 0, ""}});
}

// Altitude and azimuth become tilt as the PointerEvent rules say, the pen
// lying flat included.
TEST(WebDriverActions, AnglesBecomeTilt) {
    constexpr double pi = std::numbers::pi;
    const struct {
        double altitude, azimuth;
        std::int32_t tiltX, tiltY;
    } cases[] = {
        {pi / 2, 0, 0, 0},       {pi / 4, 0, 45, 0},
        {pi / 4, pi, -45, 0},    {pi / 4, 3 * pi / 2, 0, -45},
        {0, 0, 90, 0},           {0, pi / 4, 90, 90},
        {0, pi / 2, 0, 90},      {0, 3 * pi / 4, -90, 90},
        {0, pi, -90, 0},         {0, 5 * pi / 4, -90, -90},
        {0, 3 * pi / 2, 0, -90}, {0, 7 * pi / 4, 90, -90},
        {0, 2 * pi, 90, 0},
    };
    for (const auto& c : cases) {
        std::ostringstream text;
        text.precision(17);
        text << R"({"actions":[{"type":"pointer","id":"p","parameters":{"pointerType":"pen"},)"
             << R"("actions":[{"type":"pointerMove","x":1,"y":1,"altitudeAngle":)" << c.altitude
             << R"(,"azimuthAngle":)" << c.azimuth << "}]}]}";
        SCOPED_TRACE(text.str());
        const ReadResult read = readActions(text.str(), "a.json", 100);
        ASSERT_FALSE(read.error) << read.error.Text();
        ASSERT_FALSE(read.samples.empty());
        EXPECT_EQ(read.samples.front().state.TiltX, c.tiltX);
        EXPECT_EQ(read.samples.front().state.TiltY, c.tiltY);
    }
}

TEST(Strokes, DrawPassesEveryCornerAtTheNaturalSpeed) {
    PenStyle style;
    style.pressure = 1;
    style.tiltX = 20;
    style.barrel = true;
    const PenSequence stroke = drawStroke({{0, 0}, {100, 0}, {100, 100}}, style, std::nullopt, 100);
    // 200 pixels at 250 pixels a second: 800 ms, cut every 10 ms.
    ASSERT_EQ(stroke.size(), 2u + 80u + 2u);
    expectSamples({stroke[0], stroke[1], stroke[41], stroke[81], stroke[82], stroke[83]},
                  {{0, 0, 0, 0, 20, 0, 0, "b"},
                   {100, 0, 0, 1024, 20, 0, 0, "b"},
                   {4100, 100, 0, 1024, 20, 0, 0, "b"},
                   {8100, 100, 100, 1024, 20, 0, 0, "b"},
                   {8200, 100, 100, 0, 20, 0, 0, "b"},
                   {8300, 100, 100, 0, 20, 0, 0, "bo"}});
    for (std::size_t i = 1; i < stroke.size(); ++i) EXPECT_GT(stroke[i].tNs, stroke[i - 1].tNs);
}

TEST(Strokes, TapHoldsThePenDown) {
    PenStyle style;
    style.barrel = true;
    expectSamples(tap({7, 8}, style, 1'000'000'000, 240), {{0, 7, 8, 0, 0, 0, 0, "b"},
                                                           {41, 7, 8, 512, 0, 0, 0, "b"},
                                                           {10041, 7, 8, 0, 0, 0, 0, "b"},
                                                           {10083, 7, 8, 0, 0, 0, 0, "bo"}});
}

// Time moves only when the player waits, and every wait overshoots by
// `overshootNs`.
class FakeClock : public Clock {
public:
    explicit FakeClock(std::int64_t overshootNs = 0) : overshootNs_(overshootNs) {}
    TimePoint now() override { return now_; }
    void pauseUntil(TimePoint deadline) override {
        now_ = std::max(now_, deadline) + std::chrono::nanoseconds(overshootNs_);
    }
    std::int64_t elapsedNs() const { return (now_ - TimePoint()).count(); }

private:
    std::int64_t overshootNs_;
    TimePoint now_{};
};

// Records what is sent and when; fails every send from `failFrom` on.
class RecordingPen : public PenSink {
public:
    RecordingPen(FakeClock& clock, std::size_t failFrom = SIZE_MAX)
        : clock_(clock), failFrom_(failFrom) {}
    quillo::Error Send(const PenState& state) override {
        sent.push_back({clock_.elapsedNs(), state, false});
        if (sent.size() > failFrom_) return quillo::Error("injectSyntheticPointerInput: failed(5)");
        return {};
    }
    PenSequence sent;

private:
    FakeClock& clock_;
    std::size_t failFrom_;
};

PenState at(std::int32_t x, std::uint32_t pressure = 0, bool inRange = true) {
    PenState s;
    s.X = x;
    s.Pressure = pressure;
    s.InRange = inRange;
    return s;
}

PlayOptions noKeepalive() {
    PlayOptions options;
    options.keepaliveNs = 0;
    return options;
}

TEST(Player, KeepsAnAbsoluteScheduleAndLeavesRangeAtTheEnd) {
    FakeClock clock(300'000);  // every wait ends 0.3 ms late
    RecordingPen pen(clock);
    const PenSequence samples{{0, at(1), false},
                              {10'000'000, at(2, 100), false},
                              {20'000'000, at(3, 100), false},
                              {30'000'000, at(3), false}};
    const PlayResult result = play(samples, pen, clock, noKeepalive());
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.samplesSent, 4u);
    // Lateness does not add up from sample to sample.
    expectSamples(pen.sent, {{0, 1, 0, 0, 0, 0, 0, ""},
                             {103, 2, 0, 100, 0, 0, 0, ""},
                             {203, 3, 0, 100, 0, 0, 0, ""},
                             {303, 3, 0, 0, 0, 0, 0, ""},
                             {303, 3, 0, 0, 0, 0, 0, "o"}});
    EXPECT_EQ(result.lateness.maxNs, 300'000);
    EXPECT_EQ(result.lateness.meanNs, 225'000);
}

TEST(Player, SendsAStillPenAgainWhileItIsInRange) {
    FakeClock clock;
    RecordingPen pen(clock);
    const PenSequence samples{{0, at(1, 100), false},
                              {200'000'000, at(1), false},
                              {210'000'000, at(1, 0, false), false},
                              {400'000'000, at(1, 0, false), false},
                              {500'000'000, at(2), false}};
    PlayOptions options;
    options.keepaliveNs = 50'000'000;
    const PlayResult result = play(samples, pen, clock, options);
    EXPECT_EQ(result.keepalivesSent, 3u);
    EXPECT_EQ(result.samplesSent, 4u);  // the second leave has nothing to say
    expectSamples(pen.sent, {{0, 1, 0, 100, 0, 0, 0, ""},
                             {500, 1, 0, 100, 0, 0, 0, ""},
                             {1000, 1, 0, 100, 0, 0, 0, ""},
                             {1500, 1, 0, 100, 0, 0, 0, ""},
                             {2000, 1, 0, 0, 0, 0, 0, ""},
                             {2100, 1, 0, 0, 0, 0, 0, "o"},
                             {5000, 2, 0, 0, 0, 0, 0, ""},
                             {5000, 2, 0, 0, 0, 0, 0, "o"}});
}

TEST(Player, AFailedSendLiftsThePenAndStops) {
    FakeClock clock;
    RecordingPen pen(clock, 2);
    const PenSequence samples{{0, at(1), false},
                              {1'000'000, at(2, 300), false},
                              {2'000'000, at(3, 300), false},
                              {3'000'000, at(4, 300), false}};
    const PlayResult result = play(samples, pen, clock, noKeepalive());
    EXPECT_EQ(result.error.Text(), "injectSyntheticPointerInput: failed(5)");
    EXPECT_EQ(result.liftError.Text(), "injectSyntheticPointerInput: failed(5)");
    EXPECT_EQ(result.samplesSent, 2u);
    expectSamples(pen.sent, {{0, 1, 0, 0, 0, 0, 0, ""},
                             {10, 2, 0, 300, 0, 0, 0, ""},
                             {20, 3, 0, 300, 0, 0, 0, ""},
                             {20, 3, 0, 0, 0, 0, 0, "o"}});
}

TEST(Player, AnInterruptEndsEvenALongWaitAndLiftsThePen) {
    FakeClock clock;
    RecordingPen pen(clock);
    const PenSequence samples{{0, at(1, 300), false}, {10'000'000'000, at(2, 300), false}};
    PlayOptions options = noKeepalive();
    options.interrupted = [&clock] { return clock.elapsedNs() >= 1'000'000'000; };
    const PlayResult result = play(samples, pen, clock, options);
    EXPECT_TRUE(result.interrupted);
    EXPECT_FALSE(result.error);
    EXPECT_FALSE(result.liftError);
    expectSamples(pen.sent, {{0, 1, 0, 300, 0, 0, 0, ""}, {10000, 1, 0, 0, 0, 0, 0, "o"}});
}

TEST(Player, LatenessFigures) {
    std::vector<std::int64_t> lateness(200, 10);
    lateness[3] = 500;
    lateness[70] = 900;
    lateness[150] = 700;
    const Lateness summary = summarize(lateness);
    EXPECT_EQ(summary.meanNs, 20);  // 20.35
    EXPECT_EQ(summary.p99Ns, 500);  // the 198th of 200
    EXPECT_EQ(summary.maxNs, 900);
    EXPECT_EQ(summarize({}).maxNs, 0);
}

}  // namespace
