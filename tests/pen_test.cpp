// The pen tool's parts on their own: the readers on small inputs and
// fixtures, the stroke builders, and the player against a recording pen and
// a clock that only moves when the player waits.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "cmdline/utf16.h"
#include "formats/pointer_events_reader.h"
#include "formats/text_input.h"
#include "formats/webdriver_actions_reader.h"
#include "path.h"
#include "run/player.h"
#include "run/report.h"
#include "strokes.h"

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
    // The pointerleave after the pointerout changes nothing.
    ASSERT_EQ(read.samples.size(), 28u);
    EXPECT_EQ(read.skipped.noChange, 1u);
    const auto& s = read.samples;
    // Times count from the first event; the file's fields map one to one,
    // but that the pen leaves range where and as it last was.
    expectSamples({s[0], s[4], s[5], s[16], s[25], s[26], s[27]},
                  {{0, 400, 300, 0, 0, 0, 0, ""},
                   {240, 404, 310, 328, 12, -5, 0, ""},
                   {320, 404, 330, 461, 12, -5, 0, ""},
                   {1200, 439, 421, 0, 13, -4, 5, ""},
                   {2940, 461, 352, 717, 14, -4, 0, ""},
                   {3020, 461, 352, 0, 14, -4, 0, ""},
                   {3420, 461, 352, 0, 14, -4, 0, "o"}});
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

// One event after a pen entered range, as a line of a recording.
std::string eventLine(const std::string& members) {
    return R"({"type":"pointermove","timeStamp":1,"screenX":10,"screenY":20,)" + members + "}\n";
}

// Buttons and pressure become contact, barrel and eraser; tilt comes from
// the angles only where no tilt is given; twist wraps.
TEST(PointerEvents, EachEventIsReadOnItsOwn) {
    const struct {
        std::string members;
        std::uint32_t pressure;
        std::int32_t tiltX, tiltY;
        std::uint32_t rotation;
        std::string flags;
    } cases[] = {
        {R"("buttons":1,"pressure":0)", 1, 0, 0, 0, ""},  // a contact is never lighter than 1
        {R"("buttons":2,"pressure":0.5)", 512, 0, 0, 0, "b"},
        {R"("buttons":2,"pressure":0)", 0, 0, 0, 0, "b"},  // the barrel held while hovering
        {R"("buttons":3,"pressure":0.25)", 256, 0, 0, 0, "b"},
        {R"("buttons":32,"pressure":1)", 1024, 0, 0, 0, "e"},
        {R"("buttons":34,"pressure":0)", 1, 0, 0, 0, "be"},
        {R"("buttons":0,"pressure":0.7)", 0, 0, 0, 0, ""},
        {R"("altitudeAngle":0.7853981633974483,"azimuthAngle":0)", 0, 45, 0, 0, ""},
        {R"("altitudeAngle":0.7853981633974483)", 0, 45, 0, 0, ""},
        {R"("azimuthAngle":1.5707963267948966)", 0, 0, 0, 0, ""},  // upright without altitude
        {R"("tiltX":-20,"tiltY":30,"altitudeAngle":0.5,"azimuthAngle":2)", 0, -20, 30, 0, ""},
        {R"("tiltY":30,"altitudeAngle":0.5)", 0, 0, 30, 0, ""},
        {R"("twist":359.6)", 0, 0, 0, 0, ""},
        {R"("twist":359.4)", 0, 0, 0, 359, ""},
        {R"("twist":0.5)", 0, 0, 0, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        const ReadResult read = readEvents(eventLine(c.members), "e.jsonl");
        ASSERT_FALSE(read.error) << read.error.Text();
        expectSamples(read.samples,
                      {{0, 10, 20, c.pressure, c.tiltX, c.tiltY, c.rotation, c.flags}});
    }
}

// A page that logs every event: the mouse on the page's own buttons, clicks
// and pointer capture change no pen state; raw updates repeat the moves.
TEST(PointerEvents, EventsThatChangeNoStateAreSkippedAndCounted) {
    const std::string text =
        R"({"type":"pointerover","pointerId":2,"pointerType":"pen","timeStamp":0,"screenX":1,"screenY":1})"
        "\n"
        R"({"type":"pointerrawupdate","pointerId":2,"pointerType":"pen","timeStamp":1,"screenX":2,"screenY":1})"
        "\n"
        R"({"type":"pointermove","pointerId":2,"pointerType":"pen","timeStamp":1,"screenX":2,"screenY":1})"
        "\n"
        R"({"type":"gotpointercapture","pointerId":2,"pointerType":"pen","timeStamp":2})"
        "\n"
        R"({"type":"pointerrawupdate","pointerId":2,"pointerType":"pen","timeStamp":3,"screenX":3,"screenY":1})"
        "\n"
        R"({"type":"pointerdown","pointerId":2,"pointerType":"pen","timeStamp":3,"screenX":3,"screenY":1,"buttons":1,"pressure":0.5})"
        "\n"
        R"({"type":"click","pointerId":2,"pointerType":"pen","timeStamp":4})"
        "\n"
        R"({"type":"pointerout","pointerId":2,"pointerType":"pen","timeStamp":5,"screenX":3,"screenY":1})"
        "\n"
        R"({"type":"pointerdown","pointerId":1,"pointerType":"mouse","timeStamp":6,"screenX":50,"screenY":5,"buttons":1})"
        "\n"
        R"({"type":"mousedown","timeStamp":6,"screenX":50,"screenY":5})"
        "\n"
        R"({"type":"contextmenu","pointerId":1,"timeStamp":7})"
        "\n";
    const ReadResult read = readEvents(text, "log.jsonl");
    ASSERT_FALSE(read.error) << read.error.Text();
    // The pressed pen's pointerout is the pen crossing into another
    // element, not leaving range.
    expectSamples(
        read.samples,
        {{0, 1, 1, 0, 0, 0, 0, ""}, {10, 2, 1, 0, 0, 0, 0, ""}, {30, 3, 1, 512, 0, 0, 0, ""}});
    EXPECT_EQ(read.skipped.rawUpdates, 2u);
    EXPECT_EQ(read.skipped.noChange, 4u);
    EXPECT_EQ(read.skipped.mouse, 2u);

    // Without pointermove, the raw updates are the moves.
    const ReadResult raw = readEvents(
        R"({"type":"pointerrawupdate","pointerId":5,"timeStamp":0,"screenX":4,"screenY":4})"
        "\n"
        R"({"type":"pointerrawupdate","pointerId":5,"timeStamp":2,"screenX":6,"screenY":4})"
        "\n",
        "raw.jsonl");
    ASSERT_FALSE(raw.error) << raw.error.Text();
    expectSamples(raw.samples, {{0, 4, 4, 0, 0, 0, 0, ""}, {20, 6, 4, 0, 0, 0, 0, ""}});
    EXPECT_EQ(raw.skipped.total(), 0u);
}

// A page that logs every event sees the pen cross from one element into
// another as out and leave, then over and enter: the stroke and the hover
// go on, and only a pen that really leaves range leaves it.
TEST(PointerEvents, CrossingElementsIsNotLeavingRange) {
    const std::string pen = R"({"pointerId":3,"pointerType":"pen",)";
    const std::string text =
        pen +
        R"("type":"pointerover","timeStamp":0,"screenX":10,"screenY":5,"buttons":0})"
        "\n" +
        pen +
        R"("type":"pointerdown","timeStamp":1,"screenX":10,"screenY":5,"buttons":1,"pressure":0.5})"
        "\n" +
        pen +
        R"("type":"pointerout","timeStamp":2,"screenX":11,"screenY":5,"buttons":1,"pressure":0.5})"
        "\n" +
        pen +
        R"("type":"pointerleave","timeStamp":2,"screenX":11,"screenY":5,"buttons":1,"pressure":0.5})"
        "\n" +
        pen +
        R"("type":"pointerover","timeStamp":2,"screenX":11,"screenY":5,"buttons":1,"pressure":0.5})"
        "\n" +
        pen +
        R"("type":"pointermove","timeStamp":3,"screenX":20,"screenY":5,"buttons":1,"pressure":0.5})"
        "\n" +
        pen +
        R"("type":"pointerup","timeStamp":4,"screenX":20,"screenY":5,"buttons":0,"pressure":0})"
        "\n" +
        // Hovering into the next element: out and leave, over and enter at one time.
        pen +
        R"("type":"pointerout","timeStamp":5,"screenX":21,"screenY":5,"buttons":0,"pressure":0})"
        "\n" +
        pen +
        R"("type":"pointerleave","timeStamp":5,"screenX":21,"screenY":5,"buttons":0,"pressure":0})"
        "\n" +
        pen +
        R"("type":"pointerover","timeStamp":5,"screenX":21,"screenY":5,"buttons":0,"pressure":0})"
        "\n" +
        pen +
        R"("type":"pointerenter","timeStamp":5,"screenX":21,"screenY":5,"buttons":0,"pressure":0})"
        "\n" +
        pen +
        R"("type":"pointermove","timeStamp":6,"screenX":22,"screenY":5,"buttons":0,"pressure":0})"
        "\n" +
        // Out of range for real, and back a moment later.
        pen +
        R"("type":"pointerout","timeStamp":7,"screenX":22,"screenY":5,"buttons":0,"pressure":0})"
        "\n" +
        pen +
        R"("type":"pointerover","timeStamp":9,"screenX":30,"screenY":5,"buttons":0,"pressure":0})"
        "\n";
    const ReadResult read = readEvents(text, "page.jsonl");
    ASSERT_FALSE(read.error) << read.error.Text();
    // The pressed pen's out and leave are skipped, its over is a move in
    // contact; the hovering pen's out and leave are taken back by its over,
    // and its enter is a hover where it is.
    expectSamples(read.samples, {{0, 10, 5, 0, 0, 0, 0, ""},
                                 {10, 10, 5, 512, 0, 0, 0, ""},
                                 {20, 11, 5, 512, 0, 0, 0, ""},
                                 {30, 20, 5, 512, 0, 0, 0, ""},
                                 {40, 20, 5, 0, 0, 0, 0, ""},
                                 {50, 21, 5, 0, 0, 0, 0, ""},
                                 {60, 22, 5, 0, 0, 0, 0, ""},
                                 {70, 22, 5, 0, 0, 0, 0, "o"},
                                 {90, 30, 5, 0, 0, 0, 0, ""}});
    EXPECT_EQ(read.skipped.noChange, 5u);
}

TEST(PointerEvents, RefusedLines) {
    constexpr double day = 24 * 3600 * 1000.0;
    const auto twoTimes = [](double later) {
        std::ostringstream text;
        text.precision(17);
        text << R"({"type":"pointermove","timeStamp":1000,"x":1,"y":1})"
             << "\n"
             << R"({"type":"pointermove","timeStamp":)" << 1000 + later << R"(,"x":1,"y":1})"
             << "\n";
        return text.str();
    };
    const std::string pen2 =
        R"({"type":"pointerover","pointerId":2,"timeStamp":0,"screenX":1,"screenY":1})"
        "\n";
    // Far into a long file, past many batches of lines parsed together.
    std::string many;
    for (int i = 0; i < 8999; ++i) many += eventLine(R"("buttons":1)");
    const std::string late = many + eventLine(R"("buttons":"1")");
    const struct {
        std::string text;
        std::string error;  // empty: accepted
    } cases[] = {
        {twoTimes(99.9 * day), ""},
        {twoTimes(100 * day), "t.jsonl:2:35: expected the run to last less than 100 days"},
        {R"({"type":"pointerdown","pointerId":2,"timeStamp":0,"screenX":1,"screenY":1})"
         "\n"
         R"({"type":"pointerover","pointerId":3,"timeStamp":1,"screenX":1,"screenY":1})",
         "t.jsonl:2:35: expected one pen in range at a time: pointerId 3 while pointerId 2 "
         "touches"},
        // Another pen may come once the first has left.
        {pen2 + R"({"type":"pointerleave","pointerId":2,"timeStamp":1,"screenX":1,"screenY":1})"
                "\n"
                R"({"type":"pointerover","pointerId":3,"timeStamp":2,"screenX":1,"screenY":1})",
         ""},
        {eventLine(R"("pressure":null)"), "t.jsonl:1:74: expected \"pressure\" from 0 to 1"},
        {eventLine(R"("altitudeAngle":2)"),
         "t.jsonl:1:79: expected \"altitudeAngle\" from 0 to pi/2"},
        {eventLine(R"("twist":360)"),
         "t.jsonl:1:71: expected \"twist\" in degrees from 0 to below 360"},
        {"{\"type\":\"pointermove\"," + std::string(LineReader::maxLineBytes, ' ') + "}",
         "t.jsonl:1:1: expected lines of at most 1048576 bytes"},
        {late, "t.jsonl:9000:73: expected \"buttons\" to be a bit mask of buttons"},
        {many + "{\"type\":\"pointermove\"," + std::string(LineReader::maxLineBytes, ' ') + "}",
         "t.jsonl:9000:1: expected lines of at most 1048576 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const ReadResult read = readEvents(c.text, "t.jsonl");
        EXPECT_EQ(read.error.Text(), c.error);
        EXPECT_EQ(read.samples.empty(), !c.error.empty());
    }
}

Area screenArea(std::int64_t width, std::int64_t height) {
    return {"screen 0", {{0, 0, width, height}}};
}

// A log of only down, move and up: the pen comes back from beyond hover
// range with a new pointerId and no pointerout for the old one, which then
// leaves range where and as it last was, when the new one comes. Leaving,
// and cancelling, need no position the pen can reach; a pen out of range
// has nothing to leave.
TEST(PointerEvents, APenBackWithANewIdLeftRangeUnseen) {
    const auto event = [](const char* type, int id, int t, int x, int buttons) {
        return std::string(R"({"type":")") + type + R"(","pointerType":"pen","pointerId":)" +
               std::to_string(id) + R"(,"timeStamp":)" + std::to_string(t) + R"(,"screenX":)" +
               std::to_string(x) + R"(,"screenY":5,"tiltX":10,"buttons":)" +
               std::to_string(buttons) + "}\n";
    };
    const std::string text =
        event("pointerdown", 2, 0, 10, 1) + event("pointerup", 2, 10, 11, 0) +
        event("pointerdown", 3, 500, 40, 1) + event("pointerup", 3, 510, 41, 0) +
        // a new id whose first event is its leave
        event("pointerout", 4, 600, 50, 0) + event("pointerleave", 4, 600, 50, 0) +
        event("pointercancel", 4, 700, 99999, 0);
    ReadOptions within;
    within.area = screenArea(1000, 1000);
    const ReadResult read = readEvents(text, "log.jsonl", within);
    ASSERT_FALSE(read.error) << read.error.Text();
    expectSamples(read.samples, {{0, 10, 5, 512, 10, 0, 0, ""},
                                 {100, 11, 5, 0, 10, 0, 0, ""},
                                 {5000, 11, 5, 0, 10, 0, 0, "o"},
                                 {5000, 40, 5, 512, 10, 0, 0, ""},
                                 {5100, 41, 5, 0, 10, 0, 0, ""},
                                 {6000, 41, 5, 0, 10, 0, 0, "o"}});
    EXPECT_EQ(read.skipped.noChange, 3u);

    // Outside the area, an out, a leave or a cancel ends the pen where it was.
    const std::string away = event("pointermove", 2, 0, 10, 0) +
                             event("pointercancel", 2, 5, -500, 0) +
                             event("pointerover", 2, 6, 12, 0) + event("pointerout", 2, 7, 5000, 0);
    const ReadResult ended = readEvents(away, "log.jsonl", within);
    ASSERT_FALSE(ended.error) << ended.error.Text();
    expectSamples(ended.samples, {{0, 10, 5, 0, 10, 0, 0, ""},
                                  {50, 10, 5, 0, 10, 0, 0, "oc"},
                                  {60, 12, 5, 0, 10, 0, 0, ""},
                                  {70, 12, 5, 0, 10, 0, 0, "o"}});

    // Only leaving: nothing to play.
    const ReadResult nothing = readEvents(
        event("pointerout", 2, 0, 10, 0) + event("pointerleave", 2, 0, 10, 0), "o.jsonl");
    ASSERT_FALSE(nothing.error) << nothing.error.Text();
    EXPECT_TRUE(nothing.samples.empty());
    EXPECT_EQ(nothing.skipped.noChange, 2u);
}

TEST(PointerEvents, PositionsOutsideTheAreaAreRefused) {
    ReadOptions options;
    options.area = screenArea(100, 50);
    const std::string inside = R"({"type":"pointermove","timeStamp":0,"screenX":99,"screenY":49})";
    EXPECT_FALSE(readEvents(inside, "a.jsonl", options).error);
    const ReadResult outside = readEvents(
        inside + "\n" + R"({"type":"pointermove","timeStamp":1,"screenX":-0.6,"screenY":5})",
        "a.jsonl", options);
    EXPECT_EQ(outside.error.Text(),
              "a.jsonl:2:47: position -1,5 is outside screen 0 (x 0 to 99, y 0 to 49)");
    // The desktop is its screens, not the box around them.
    options.area = Area{"the desktop", {{0, 0, 100, 50}, {100, 0, 200, 100}}};
    EXPECT_FALSE(readEvents(R"({"type":"pointermove","timeStamp":0,"screenX":150,"screenY":80})",
                            "d.jsonl", options)
                     .error);
    EXPECT_EQ(readEvents(R"({"type":"pointermove","timeStamp":0,"screenX":50,"screenY":80})",
                         "d.jsonl", options)
                  .error.Text(),
              "d.jsonl:1:47: position 50,80 is outside the desktop (x 0 to 99, y 0 to 49; x 100 "
              "to 199, y 0 to 99)");
}

// A file in UTF-16 with its byte-order mark (as Windows PowerShell 5's
// redirection writes it) or in UTF-8 with one reads as the same text.
TEST(PointerEvents, TextInEveryEncodingWithOrWithoutAMark) {
    const std::string text =
        eventLine(R"("pressure":0.5,"buttons":1,"note":"é😀")") + eventLine(R"("buttons":0)");
    const auto utf16 = [&text](bool little, bool marked = true) {
        std::string bytes = !marked ? "" : little ? "\xFF\xFE" : "\xFE\xFF";
        for (const char16_t unit : cmdline::utf8ToUtf16(text)) {
            const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
            bytes += little ? std::string{low, high} : std::string{high, low};
        }
        return bytes;
    };
    const ReadResult plain = readEvents(text, "p.jsonl");
    ASSERT_FALSE(plain.error) << plain.error.Text();
    // UTF-16 without its mark too: JSON's first character tells it.
    for (const std::string& encoded : {"\xEF\xBB\xBF" + text, utf16(true), utf16(false),
                                       utf16(true, false), utf16(false, false)}) {
        const ReadResult read = readEvents(encoded, "p.jsonl");
        ASSERT_FALSE(read.error) << read.error.Text();
        ASSERT_EQ(read.samples.size(), plain.samples.size());
        for (std::size_t i = 0; i < read.samples.size(); ++i) {
            EXPECT_TRUE(sameState(read.samples[i].state, plain.samples[i].state));
        }
    }
    // A long file crosses many chunks of the decoder, a character split
    // between two of them included.
    std::string many;
    for (int i = 0; i < 5000; ++i) many += eventLine(R"("note":"😀")");
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : cmdline::utf8ToUtf16(many)) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    const ReadResult long16 = readEvents(bytes, "l.jsonl");
    ASSERT_FALSE(long16.error) << long16.error.Text();
    EXPECT_EQ(long16.samples.size(), 5000u);
}

// Text that is not what the reader takes is named, where it is plain what
// it is: a broken end of UTF-16, UTF-32, lines ended by CR alone, JSON
// spread over lines, a number no double holds.
TEST(PointerEvents, TextItCannotReadIsNamed) {
    const std::string line = R"({"type":"pointermove","timeStamp":1,"x":1,"y":2})";
    const auto encoded = [](const std::string& text, const char* encoding) {
        std::string bytes;
        for (const char c : text) {  // ASCII
            const std::string unit = encoding == std::string("32le")   ? std::string{c, 0, 0, 0}
                                     : encoding == std::string("32be") ? std::string{0, 0, 0, c}
                                                                       : std::string{c, 0};
            bytes += unit;
        }
        return bytes;
    };
    const struct {
        std::string bytes;
        std::string error;
    } cases[] = {
        {"\xFF\xFE" + encoded(line + "\n", "16le") + std::string("\x00\xD8", 2),
         "t.jsonl:2:1: expected the UTF-16 text to end with a whole character, not a lone "
         "surrogate"},
        {"\xFF\xFE" + encoded(line, "16le") + std::string("\x00", 1),
         "t.jsonl:1:49: expected the UTF-16 text to end with a whole character, not an odd byte"},
        {std::string("\xFF\xFE\x00\x00", 4) + encoded(line, "32le"),
         "t.jsonl: expected UTF-8 or UTF-16 text, not UTF-32 (little-endian)"},
        {encoded(line, "32be"), "t.jsonl: expected UTF-8 or UTF-16 text, not UTF-32 (big-endian)"},
        {line + "\r" + line + "\r",
         "t.jsonl:1:50: not JSON: syntax error while parsing value - unexpected '{'; expected end "
         "of input (its lines end in CR alone; a JSON Lines file ends each line in LF or CR LF)"},
        {"{\n  \"type\": \"pointermove\",\n  \"timeStamp\": 1\n}\n",
         "t.jsonl:1:2: not JSON: syntax error while parsing object key - unexpected end of input; "
         "expected string literal (a JSON Lines file holds one whole JSON object a line; this one "
         "goes on past its line, as pretty-printed JSON does)"},
        // A line cut short at the end of the file is only that.
        {line + "\n{\"type\":",
         "t.jsonl:2:9: not JSON: syntax error while parsing value - unexpected end of input; "
         "expected '[', '{', or a literal"},
        {R"({"type":"pointermove","timeStamp":1e400,"x":1,"y":2})",
         "t.jsonl:1:35: not JSON: number overflow parsing '1e400'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(readEvents(c.bytes, "t.jsonl").error.Text(), c.error);
    }
    // The WebDriver reader names UTF-32 too, and places a number too large
    // where it starts, past a chunk of the text read before it, in UTF-16
    // as in UTF-8.
    EXPECT_EQ(readActions(encoded(R"({"actions":[]})", "32le"), "a.json", 240).error.Text(),
              "a.json: expected UTF-8 or UTF-16 text, not UTF-32 (little-endian)");
    const std::string overflowing = R"({"actions":[)" + std::string(70'000, ' ') + "\n\n  " +
                                    R"({"type":"none","id":"n","actions":[)" +
                                    R"({"type":"pause","duration":1e400}]}]})";
    for (const std::string& bytes : {overflowing, "\xFF\xFE" + encoded(overflowing, "16le")}) {
        EXPECT_EQ(readActions(bytes, "a.json", 240).error.Text(),
                  "a.json:3:65: not JSON: number overflow parsing '1e400'");
    }
}

// A body of one pen source with `penActions`, and any other sources.
std::string body(const std::string& penActions, const std::string& others = "") {
    return R"({"actions":[{"type":"pointer","id":"pen","parameters":{"pointerType":"pen"},)"
           R"("actions":[)" +
           penActions + "]}" + (others.empty() ? "" : "," + others) + "]}";
}

// As Selenium's ActionBuilder sends it: every device's pauses in the body,
// the key device's included, and durations of 0 on presses and releases.
TEST(WebDriverActions, SeleniumBodyWithKeyAndWheelPauses) {
    const std::string text =
        body(R"({"type":"pointerMove","duration":0,"x":10,"y":10,"origin":"viewport"},)"
             R"({"type":"pointerDown","duration":0,"button":0},)"
             R"({"type":"pause","duration":0},)"
             R"({"type":"pointerMove","duration":100,"x":20,"y":10,"origin":"viewport"},)"
             R"({"type":"pointerUp","duration":0,"button":0})",
             R"({"type":"key","id":"key","actions":[{"type":"pause","duration":0},)"
             R"({"type":"pause","duration":0},{"type":"pause","duration":300},)"
             R"({"type":"pause","duration":0},{"type":"pause","duration":0}]},)"
             R"({"type":"wheel","id":"wheel","actions":[{"type":"pause","duration":0}]})");
    const ReadResult read = readActions(text, "s.json", 20);
    ASSERT_FALSE(read.error) << read.error.Text();
    // The key device's pause of tick 2 holds the pen 300 ms.
    expectSamples(read.samples, {{0, 10, 10, 0, 0, 0, 0, ""},
                                 {0, 10, 10, 512, 0, 0, 0, ""},
                                 {3500, 15, 10, 512, 0, 0, 0, "i"},
                                 {4000, 20, 10, 512, 0, 0, 0, ""},
                                 {4000, 20, 10, 0, 0, 0, 0, ""}});
}

// Each action carries its own pressure, tilt and twist; what it does not
// give is a pen's without that sensor: 0.5 while a button is pressed, tilt
// and twist 0. The tilt given wins over the angles. The barrel pressed
// alone touches; the pen lifts when the last button is released.
TEST(WebDriverActions, EachActionOnItsOwnWithButtons) {
    const std::string text =
        body(R"({"type":"pointerMove","x":5,"y":5,"tiltX":10,"twist":30},)"
             R"({"type":"pointerDown","button":2},)"
             R"({"type":"pointerDown","button":0,"pressure":0.25,"tiltX":-5,"altitudeAngle":0.5},)"
             R"({"type":"pointerUp","button":0},)"
             R"({"type":"pointerUp","button":2},)"
             R"({"type":"pointerDown","button":0},)"
             R"({"type":"pointerDown","button":2,"altitudeAngle":0.7853981633974483},)"
             R"({"type":"pointerUp","button":2},)"
             R"({"type":"pointerUp","button":0},)"
             R"({"type":"pointerDown","button":5,"pressure":0},)"
             R"({"type":"pointerUp","button":5})");
    const ReadResult read = readActions(text, "b.json", 100);
    ASSERT_FALSE(read.error) << read.error.Text();
    expectSamples(read.samples, {{0, 5, 5, 0, 10, 0, 30, ""},
                                 {0, 5, 5, 512, 0, 0, 0, "b"},  // a pen's right-click
                                 {0, 5, 5, 256, -5, 0, 0, "b"},
                                 {0, 5, 5, 512, 0, 0, 0, "b"},  // the barrel keeps it down
                                 {0, 5, 5, 0, 0, 0, 0, ""},
                                 {0, 5, 5, 512, 0, 0, 0, ""},
                                 {0, 5, 5, 512, 45, 0, 0, "b"},
                                 {0, 5, 5, 512, 0, 0, 0, ""},
                                 {0, 5, 5, 0, 0, 0, 0, ""},
                                 {0, 5, 5, 1, 0, 0, 0, "e"},
                                 {0, 5, 5, 0, 0, 0, 0, "e"}});
}

TEST(WebDriverActions, MoveTargetsOutOfBoundsAreRefused) {
    const struct {
        std::string actions;
        std::string error;  // empty: accepted
    } cases[] = {
        {R"({"type":"pointerMove","x":1919,"y":1079})", ""},
        {R"({"type":"pointerMove","x":1920,"y":5})",
         "o.json: $.actions[0].actions[0]: move target out of bounds: 1920,5 is outside screen 0 "
         "(x 0 to 1919, y 0 to 1079)"},
        {R"({"type":"pointerMove","x":3,"y":5},{"type":"pointerMove","x":-4,"y":0,)"
         R"("origin":"pointer","duration":10})",
         "o.json: $.actions[0].actions[1]: move target out of bounds: -1,5 is outside screen 0 "
         "(x 0 to 1919, y 0 to 1079)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.actions);
        const ReadResult read = readActions(body(c.actions), "o.json", 100, screenArea(1920, 1080));
        EXPECT_EQ(read.error.Text(), c.error);
    }
    // A press before any move is at 0,0, where no screen may be.
    EXPECT_EQ(readActions(body(R"({"type":"pointerDown","button":0})"), "p.json", 100,
                          Area{"the desktop", {{0, 24, 100, 100}}})
                  .error.Text(),
              "p.json: $.actions[0].actions[0]: pressed where the pen starts: 0,0 is outside the "
              "desktop (x 0 to 99, y 24 to 99)");
    // Between two screens of the desktop a straight move passes where no
    // screen is.
    const ReadResult gap = readActions(
        body(R"({"type":"pointerMove","x":50,"y":40},{"type":"pointerMove","x":150,"y":90,)"
             R"("duration":100})"),
        "g.json", 100, Area{"the desktop", {{0, 0, 100, 50}, {100, 0, 200, 100}}});
    EXPECT_EQ(gap.error.Text(),
              "g.json: $.actions[0].actions[1]: move target out of bounds: the move passes where "
              "no screen is: 70,50 "
              "is outside the desktop (x 0 to 99, y 0 to 49; x 100 to 199, y 0 to 99)");
}

// A body lasts until its last tick ends: a press held by a pause, and the
// pauses of sources that only hold time (a key's, a none's, a mouse's or a
// pointer's without parameters), count to the end.
TEST(WebDriverActions, TheLastTickCountsToTheEnd) {
    const std::string held =
        R"({"type":"pointerMove","x":1,"y":1},{"type":"pointerDown","button":0})";
    const struct {
        std::string body;
        std::int64_t endMs;
    } cases[] = {
        {body(held + R"(,{"type":"pause","duration":2000})"), 2000},
        {body(held, R"({"type":"none","id":"n","actions":[{"type":"pause"},{"type":"pause"},)"
                    R"({"type":"pause","duration":500}]})"),
         500},
        {body(held, R"({"type":"key","id":"k","actions":[{"type":"pause","duration":300},)"
                    R"({"type":"pause","duration":0},{"type":"pause","duration":40}]})"),
         340},
        {body(held,
              R"({"type":"pointer","id":"m","parameters":{"pointerType":"mouse"},)"
              R"("actions":[{"type":"pause"},{"type":"pause"},{"type":"pause","duration":70}]},)"
              R"({"type":"pointer","id":"d","actions":[{"type":"pause","duration":90}]})"),
         160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const ReadResult read = readActions(c.body, "e.json", 100);
        ASSERT_FALSE(read.error) << read.error.Text();
        EXPECT_EQ(read.samples.size(), 2u);
        EXPECT_EQ(read.endNs, c.endMs * 1'000'000);
    }
}

// Dispatching a press of a button already pressed, or a release of one
// not pressed, does nothing, as WebDriver says: nothing is sent for it, and
// it brings no pen into range.
TEST(WebDriverActions, AButtonAlreadyAsTheActionLeavesItDoesNothing) {
    const struct {
        std::string actions;
        std::vector<Expected> samples;
    } cases[] = {
        {R"({"type":"pointerUp","button":0})", {}},
        {R"({"type":"pointerMove","x":5,"y":5},{"type":"pointerDown","button":0},)"
         R"({"type":"pointerDown","button":0,"pressure":0.1},{"type":"pointerUp","button":2},)"
         R"({"type":"pointerUp","button":0},{"type":"pointerUp","button":0})",
         {{0, 5, 5, 0, 0, 0, 0, ""}, {0, 5, 5, 512, 0, 0, 0, ""}, {0, 5, 5, 0, 0, 0, 0, ""}}},
        {R"({"type":"pointerMove","x":5,"y":5},{"type":"pointerDown","button":0},)"
         R"({"type":"pointerCancel"},{"type":"pointerUp","button":0})",
         {{0, 5, 5, 0, 0, 0, 0, ""}, {0, 5, 5, 512, 0, 0, 0, ""}, {0, 5, 5, 0, 0, 0, 0, "oc"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.actions);
        const ReadResult read = readActions(body(c.actions), "u.json", 100);
        ASSERT_FALSE(read.error) << read.error.Text();
        expectSamples(read.samples, c.samples);
    }
}

// An azimuth without an altitude is a pen standing upright (the
// altitude's default, pi/2): no tilt, whatever the azimuth.
TEST(WebDriverActions, AnAzimuthAloneIsAnUprightPen) {
    const ReadResult read =
        readActions(body(R"({"type":"pointerMove","x":1,"y":1,"azimuthAngle":1.5707963267948966})"),
                    "a.json", 100);
    ASSERT_FALSE(read.error) << read.error.Text();
    expectSamples(read.samples, {{0, 1, 1, 0, 0, 0, 0, ""}});
}

// A session's bodies go on from one another: a pen pressed by one is still
// pressed at the next, whose relative moves start where it is; a source
// keeps its kind; a refused body leaves the state as it was.
TEST(WebDriverSession, EachBodyGoesOnFromTheState) {
    WebDriverInputState state;
    ReadOptions options;
    options.rateHz = 100;
    options.area = screenArea(1920, 1080);
    const auto read = [&](const std::string& text) {
        std::istringstream in(text);
        return readWebDriverActions(in, "body", options, state);
    };
    const WebDriverRead first = read(body(
        R"({"type":"pointerMove","x":10,"y":10},{"type":"pointerDown","button":0,"pressure":1})"));
    ASSERT_EQ(first.refusal, ActionsRefusal::None) << first.read.error.Text();
    EXPECT_TRUE(state.pressing());
    const WebDriverRead second = read(body(
        R"({"type":"pointerMove","x":5,"y":0,"origin":"pointer"},{"type":"pointerUp","button":0})"));
    ASSERT_EQ(second.refusal, ActionsRefusal::None) << second.read.error.Text();
    expectSamples(second.read.samples,
                  {{0, 15, 10, 512, 0, 0, 0, ""}, {0, 15, 10, 0, 0, 0, 0, ""}});
    EXPECT_FALSE(state.pressing());

    const struct {
        std::string body;
        ActionsRefusal refusal;
    } refused[] = {
        {R"({"actions":[{"type":"pointer","id":"pen","parameters":{"pointerType":"touch"},)"
         R"("actions":[]}]})",
         ActionsRefusal::InvalidArgument},
        {R"({"actions":[{"type":"none","actions":[]}]})", ActionsRefusal::InvalidArgument},
        {R"({"actions":[{"type":"none","id":"a","actions":[]},{"type":"key","id":"a",)"
         R"("actions":[]}]})",
         ActionsRefusal::InvalidArgument},
        {body(
             R"({"type":"pointerMove","x":1,"y":1,"origin":{"element-6066-11e4-a52e-4f735466cecf":"e"}})"),
         ActionsRefusal::NoSuchElement},
        {body(R"({"type":"pointerMove","x":1920,"y":1})"), ActionsRefusal::MoveTargetOutOfBounds},
        // Out of bounds, but invalid first: the whole body is validated
        // before anything is run.
        {body(R"({"type":"pointerMove","x":1920,"y":1},{"type":"pause","duration":-1})"),
         ActionsRefusal::InvalidArgument},
        {body(R"({"type":"pointerDown","button":1})"), ActionsRefusal::UnsupportedOperation},
        {body("", R"({"type":"key","id":"k","actions":[{"type":"keyDown","value":"\u00e9"}]})"),
         ActionsRefusal::UnsupportedOperation},
        {body("", R"({"type":"key","id":"k","actions":[{"type":"keyUp","value":"ab"}]})"),
         ActionsRefusal::InvalidArgument},
    };
    const WebDriverInputState before = state;
    for (const auto& c : refused) {
        SCOPED_TRACE(c.body);
        const WebDriverRead r = read(c.body);
        EXPECT_EQ(r.refusal, c.refusal) << r.read.error.Text();
        EXPECT_TRUE(r.read.samples.empty());
        EXPECT_EQ(state.kinds, before.kinds);
    }
    // A new pen id takes the pen only while the last one presses nothing.
    ASSERT_EQ(read(body(R"({"type":"pointerDown","button":0})")).refusal, ActionsRefusal::None);
    std::istringstream other(R"({"actions":[{"type":"pointer","id":"pen2","parameters":)"
                             R"({"pointerType":"pen"},"actions":[]}]})");
    EXPECT_EQ(readWebDriverActions(other, "body", options, state).refusal,
              ActionsRefusal::UnsupportedOperation);
}

// The run's limit holds over all the ticks, not each on its own.
TEST(WebDriverActions, TheRunLimitCountsEveryTick) {
    const auto pauses = [](int count) {
        std::string actions = R"({"type":"pointerMove","x":1,"y":1})";
        for (int i = 0; i < count; ++i) actions += R"(,{"type":"pause","duration":1000000000})";
        return body(actions);
    };
    EXPECT_FALSE(readActions(pauses(8), "r.json", 100).error);  // 92.6 days
    EXPECT_EQ(readActions(pauses(9), "r.json", 100).error.Text(),
              "r.json: $.actions: expected the actions to last less than 100 days");
}

// A twist from 359 to 1 degrees turns the short way, through 0, and no
// sample on the way says 360.
TEST(Path, TwistTurnsTheShortWayAndWraps) {
    PenState from;
    from.Rotation = 359;
    PenState to;
    to.Rotation = 1;
    PenSequence samples;
    appendMove(samples, from, to, 0, 100'000'000, 100);
    std::vector<std::uint32_t> twists;
    for (const PenSample& sample : samples) twists.push_back(sample.state.Rotation);
    EXPECT_EQ(twists, (std::vector<std::uint32_t>{359, 359, 0, 0, 0, 0, 0, 1, 1, 1}));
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

// Fingers of paths of different lengths move in step: every frame holds
// each at the same share of its own path, every corner passed, and all
// lift together a sample period after the end.
TEST(Strokes, TouchGestureMovesFingersInStep) {
    const TouchSequence gesture =
        touchGesture({{{100, 100}, {0, 100}}, {{200, 100}, {300, 100}, {300, 200}}, {{5, 5}}}, 1,
                     100'000'000, 40);
    // Down at 0, four frames 25 ms apart, the lift at 125 ms: three fingers
    // each.
    ASSERT_EQ(gesture.size(), 3u * 6u);
    for (std::size_t frame = 0; frame < 6; ++frame) {
        for (std::uint32_t f = 0; f < 3; ++f) {
            const TouchSample& s = gesture[frame * 3 + f];
            EXPECT_EQ(s.contact.Id, f);
            EXPECT_EQ(s.tNs,
                      frame == 5 ? 125'000'000 : static_cast<std::int64_t>(frame) * 25'000'000);
            EXPECT_EQ(s.ends, frame == 5);
            // Finger 1 passes its corner in frame 2.
            EXPECT_EQ(s.interpolated, frame > 0 && frame < 4 && !(frame == 2 && f == 1));
            EXPECT_EQ(s.contact.Pressure, 1024u);
        }
    }
    const auto where = [&](std::size_t frame, std::uint32_t f) {
        const TouchSample& s = gesture[frame * 3 + f];
        return std::pair{s.contact.X, s.contact.Y};
    };
    EXPECT_EQ(where(2, 0), (std::pair{50, 100}));
    EXPECT_EQ(where(2, 1), (std::pair{300, 100}));  // the corner, half way along
    EXPECT_EQ(where(3, 1), (std::pair{300, 150}));
    EXPECT_EQ(where(5, 1), (std::pair{300, 200}));
    EXPECT_EQ(where(4, 2), (std::pair{5, 5}));

    // At a rate too low for its corner, a frame of its own passes it.
    const TouchSequence slow = touchGesture({{{0, 0}, {500, 0}, {500, 500}}}, 0.5, 1e9, 1);
    std::vector<std::pair<std::int64_t, std::int32_t>> path;
    for (const TouchSample& s : slow)
        path.emplace_back(s.tNs / 1'000'000, s.contact.X * 1000 + s.contact.Y);
    EXPECT_EQ(path, (std::vector<std::pair<std::int64_t, std::int32_t>>{
                        {0, 0}, {500, 500'000}, {1000, 500'500}, {2000, 500'500}}));

    const TouchSequence tapped = touchTap({7, 8}, 0.5, 0);
    ASSERT_EQ(tapped.size(), 2u);
    EXPECT_FALSE(tapped[0].ends);
    EXPECT_TRUE(tapped[1].ends);
    EXPECT_EQ(tapped[1].tNs, 0);
}

// Time moves only when the player waits, and every wait overshoots by
// `overshootNs`; one wait may be held up (the process stopped) for longer.
class FakeClock : public Clock {
public:
    explicit FakeClock(std::int64_t overshootNs = 0) : overshootNs_(overshootNs) {}
    TimePoint now() override { return now_; }
    void pauseUntil(TimePoint deadline) override {
        now_ = std::max(now_, deadline) + std::chrono::nanoseconds(overshootNs_);
        if (++pauses_ == heldUpPause_) now_ += std::chrono::nanoseconds(heldUpNs_);
    }
    std::int64_t elapsedNs() const { return (now_ - TimePoint()).count(); }
    void advance(std::int64_t ns) { now_ += std::chrono::nanoseconds(ns); }
    void holdUp(std::size_t pause, std::int64_t ns) {
        heldUpPause_ = pause;
        heldUpNs_ = ns;
    }

private:
    std::int64_t overshootNs_;
    TimePoint now_{};
    std::size_t pauses_ = 0;
    std::size_t heldUpPause_ = 0;
    std::int64_t heldUpNs_ = 0;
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

// What the player skips (a pen out of range that stays out) is dropped
// before a dry run lists the samples.
TEST(Player, SamplesOfAPenThatStaysOutOfRangeAreDropped) {
    const auto at = [](std::int64_t t, bool inRange, std::uint32_t pressure = 0) {
        return PenSample{
            t,
            PenState{.X = static_cast<std::int32_t>(t), .Pressure = pressure, .InRange = inRange}};
    };
    PenSequence samples = {at(0, false), at(1, true), at(2, true, 500), at(3, false),
                           at(4, false), at(5, true), at(6, false)};
    dropSilentPenSamples(samples);
    std::vector<std::int64_t> kept;
    for (const PenSample& s : samples) kept.push_back(s.tNs);
    EXPECT_EQ(kept, (std::vector<std::int64_t>{1, 2, 3, 5, 6}));
    PenSequence leaving = {at(0, false), at(1, false)};
    dropSilentPenSamples(leaving);
    EXPECT_TRUE(leaving.empty());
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

// The pen may be anywhere after a failed send, even one that took it out of
// range: the lift goes out all the same, and its own failure is told.
TEST(Player, AFailedLeaveIsSentAgainAtTheEnd) {
    FakeClock clock;
    RecordingPen pen(clock, 1);
    const PenSequence samples{{0, at(1, 300), false}, {1'000'000, at(1, 0, false), false}};
    const PlayResult result = play(samples, pen, clock, noKeepalive());
    EXPECT_EQ(result.error.Text(), "injectSyntheticPointerInput: failed(5)");
    EXPECT_EQ(result.liftError.Text(), "injectSyntheticPointerInput: failed(5)");
    expectSamples(
        pen.sent,
        {{0, 1, 0, 300, 0, 0, 0, ""}, {10, 1, 0, 0, 0, 0, 0, "o"}, {10, 1, 0, 0, 0, 0, 0, "o"}});
}

// A run held up for three seconds goes on with what was due at once, on the
// schedule it had, and says how late it resumed; the run's time ends with
// its last frame.
TEST(Player, AHeldUpRunSendsItsBacklogAndSaysSo) {
    FakeClock clock;
    clock.holdUp(2, 3'000'000'000);
    RecordingPen pen(clock);
    PenSequence samples;
    for (std::int64_t i = 0; i < 5; ++i) samples.push_back({i * 10'000'000, at(1, 300), false});
    const PlayResult result = play(samples, pen, clock, noKeepalive());
    EXPECT_EQ(result.samplesSent, 5u);
    EXPECT_EQ(result.resumedLateNs, 3'000'000'000);
    expectSamples(pen.sent, {{0, 1, 0, 300, 0, 0, 0, ""},
                             {100, 1, 0, 300, 0, 0, 0, ""},
                             {30200, 1, 0, 300, 0, 0, 0, ""},
                             {30200, 1, 0, 300, 0, 0, 0, ""},
                             {30200, 1, 0, 300, 0, 0, 0, ""},
                             {30200, 1, 0, 0, 0, 0, 0, "o"}});
    EXPECT_EQ(result.elapsedNs, 3'020'000'000);

    FakeClock steady(1'000'000);
    RecordingPen calm(steady);
    EXPECT_EQ(play(samples, calm, steady, noKeepalive()).resumedLateNs, 0);

    // More samples than the pen can send (each send takes 1 ms, they are
    // 0.1 ms apart): the run falls behind little by little, and was never
    // held up.
    class SlowPen : public PenSink {
    public:
        explicit SlowPen(FakeClock& clock) : clock_(clock) {}
        quillo::Error Send(const PenState&) override {
            clock_.advance(1'000'000);
            return {};
        }

    private:
        FakeClock& clock_;
    };
    FakeClock busy;
    SlowPen slow(busy);
    PenSequence dense;
    for (std::int64_t i = 0; i < 500; ++i) dense.push_back({i * 100'000, at(1, 300), false});
    const PlayResult behind = play(dense, slow, busy, noKeepalive());
    EXPECT_GE(behind.lateness.maxNs, 400'000'000);
    EXPECT_EQ(behind.resumedLateNs, 0);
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

// A run that ends after its last sample (a body that ends in a pause)
// keeps what is held, sent again, until its end, and lifts only then.
TEST(Player, WaitsOutTheEndBeforeItLifts) {
    FakeClock clock;
    RecordingPen pen(clock);
    PlayOptions options;
    options.keepaliveNs = 50'000'000;
    options.endNs = 120'000'000;
    const PlayResult result = play({{0, at(1, 100), false}}, pen, clock, options);
    EXPECT_FALSE(result.error);
    expectSamples(pen.sent, {{0, 1, 0, 100, 0, 0, 0, ""},
                             {500, 1, 0, 100, 0, 0, 0, ""},
                             {1000, 1, 0, 100, 0, 0, 0, ""},
                             {1200, 1, 0, 0, 0, 0, 0, "o"}});
}

// A held run keeps the pen as one perform left it until the next goes on
// from there; release lifts it and takes it out of range, and a perform
// that fails lifts it at once.
TEST(Player, AHeldRunKeepsThePenBetweenPerforms) {
    FakeClock clock;
    RecordingPen pen(clock);
    HeldRun run(clock, 0);
    run.attach({&pen, nullptr});
    EXPECT_FALSE(run.perform({{0, at(1, 100), false}}, {}, {}).error);
    EXPECT_TRUE(run.holding());
    clock.advance(1'000'000'000);
    EXPECT_FALSE(run.perform({{10'000'000, at(2, 100), false}}, {}, {}).error);
    EXPECT_TRUE(run.holding());
    const PlayResult released = run.release();
    EXPECT_FALSE(released.liftError);
    EXPECT_FALSE(run.holding());
    expectSamples(pen.sent, {{0, 1, 0, 100, 0, 0, 0, ""},
                             {10100, 2, 0, 100, 0, 0, 0, ""},
                             {10100, 2, 0, 0, 0, 0, 0, "o"}});

    RecordingPen failing(clock, 1);
    HeldRun failed(clock, 0);
    failed.attach({&failing, nullptr});
    const PlayResult result =
        failed.perform({{0, at(1, 100), false}, {0, at(2, 100), false}}, {}, {});
    EXPECT_TRUE(result.error);
    EXPECT_FALSE(failed.holding());
    EXPECT_FALSE(failing.sent.back().state.InRange);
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
    // The rank is rounded up: of ten figures the 99th percentile is the tenth.
    EXPECT_EQ(summarize({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}).p99Ns, 10);
}

// Records the touch frames sent and when, each finger as "id@x" ("c" after
// it when cancelled, "pN" when its pressure is N, not 512); fails every send from `failFrom` on.
class RecordingTouch : public TouchSink {
public:
    RecordingTouch(FakeClock& clock, std::size_t failFrom = SIZE_MAX)
        : clock_(clock), failFrom_(failFrom) {}
    quillo::Error Send(std::span<const quillo::TouchContact> contacts) override {
        std::string frame = std::to_string(clock_.elapsedNs() / 1'000'000) + ":";
        for (const quillo::TouchContact& c : contacts) {
            frame += ' ';
            frame += std::to_string(c.Id);
            frame += '@';
            frame += std::to_string(c.X);
            if (c.Canceled) frame += 'c';
            if (c.Pressure != 512) frame += 'p' + std::to_string(c.Pressure);
        }
        sent.push_back(frame);
        if (sent.size() > failFrom_) return quillo::Error("injectSyntheticPointerInput: failed(5)");
        return {};
    }
    std::vector<std::string> sent;

private:
    FakeClock& clock_;
    std::size_t failFrom_;
};

TouchSample finger(std::int64_t ms, std::uint32_t id, std::int32_t x, bool ends = false,
                   bool canceled = false) {
    TouchSample sample;
    sample.tNs = ms * 1'000'000;
    sample.contact.Id = id;
    sample.contact.X = x;
    sample.contact.Canceled = canceled;
    sample.ends = ends;
    return sample;
}

TouchSample pressed(std::int64_t ms, std::uint32_t id, std::int32_t x, std::uint16_t pressure,
                    bool ends = false) {
    TouchSample sample = finger(ms, id, x, ends);
    sample.contact.Pressure = pressure;
    return sample;
}

// Every frame holds every finger down; a finger that ends is left out of the
// frame of its time (lifted where it was, as it last pressed), after a frame
// that brings it to where it ends if that is elsewhere; every sample goes
// out, so a finger with two samples at one time (it comes down and ends,
// moves and ends, or moves twice) gets a frame for each, and a number taken
// again at once by a new finger lifts the old one first; the fingers still
// down at the end are lifted.
TEST(Player, TouchFramesHoldEveryFingerDown) {
    FakeClock clock;
    RecordingTouch touch(clock);
    const TouchSequence samples{finger(0, 0, 10),
                                finger(0, 1, 20),  // a pinch starts
                                finger(10, 0, 5),
                                finger(10, 1, 25),        // both move in one frame
                                finger(20, 1, 30, true),  // 1 lifts elsewhere
                                finger(30, 0, 5, true),
                                finger(30, 0, 50),  // 0 lifts, a new 0 comes down
                                finger(40, 1, 60),
                                finger(40, 1, 60, true),        // a tap of no length
                                finger(50, 0, 50, true, true),  // 0 is cancelled where it was
                                finger(60, 2, 70),              // still down at the end
                                finger(70, 3, 80),
                                finger(80, 3, 85),  // a move that ends as it lifts
                                finger(80, 3, 85, true),
                                finger(90, 4, 90),
                                finger(90, 4, 95),  // two samples of one finger at one time
                                pressed(100, 4, 95, 300),
                                pressed(110, 4, 99, 700, true)};  // lifts as it pressed
    const PlayResult result = play({}, samples, {nullptr, &touch}, clock, noKeepalive());
    EXPECT_FALSE(result.error);
    EXPECT_FALSE(result.liftError);
    EXPECT_EQ(result.samplesSent, samples.size());
    EXPECT_EQ(touch.sent,
              (std::vector<std::string>{"0: 0@10 1@20", "10: 0@5 1@25", "20: 0@5 1@30", "20: 0@5",
                                        "30:", "30: 0@50", "40: 0@50 1@60", "40: 0@50", "50: 0@50c",
                                        "60: 2@70", "70: 2@70 3@80", "80: 2@70 3@85", "80: 2@70",
                                        "90: 2@70 4@90", "90: 2@70 4@95", "100: 2@70 4@95p300",
                                        "110: 2@70 4@99p300", "110: 2@70", "110:"}));
}

// The pen and the fingers share one schedule, and each still device is sent
// again on its own, every keepalive after it was last sent.
TEST(Player, PenAndFingersShareOneScheduleAndKeepAliveApart) {
    FakeClock clock;
    RecordingPen pen(clock);
    RecordingTouch touch(clock);
    const PenSequence penSamples{{0, at(1, 100), false}, {120'000'000, at(1), false}};
    const TouchSequence fingers{finger(30, 0, 9), finger(100, 0, 9, true)};
    PlayOptions options;
    options.keepaliveNs = 50'000'000;
    const PlayResult result = play(penSamples, fingers, {&pen, &touch}, clock, options);
    EXPECT_EQ(result.samplesSent, 4u);
    EXPECT_EQ(result.keepalivesSent, 3u);  // the pen at 50 and 100 ms, the finger at 80 ms
    expectSamples(pen.sent, {{0, 1, 0, 100, 0, 0, 0, ""},
                             {500, 1, 0, 100, 0, 0, 0, ""},
                             {1000, 1, 0, 100, 0, 0, 0, ""},
                             {1200, 1, 0, 0, 0, 0, 0, ""},
                             {1200, 1, 0, 0, 0, 0, 0, "o"}});
    EXPECT_EQ(touch.sent, (std::vector<std::string>{"30: 0@9", "80: 0@9", "100:"}));
}

// However a run with fingers down ends early, they are lifted.
TEST(Player, AFailedFrameOrAnInterruptLiftsEveryFinger) {
    const TouchSequence pinch{finger(0, 0, 10), finger(0, 1, 20), finger(10, 0, 5),
                              finger(10, 1, 25), finger(1000, 0, 0)};
    {
        FakeClock clock;
        RecordingTouch touch(clock, 1);
        const PlayResult result = play({}, pinch, {nullptr, &touch}, clock, noKeepalive());
        EXPECT_EQ(result.error.Text(), "injectSyntheticPointerInput: failed(5)");
        EXPECT_EQ(result.liftError.Text(), "injectSyntheticPointerInput: failed(5)");
        EXPECT_EQ(result.samplesSent, 2u);
        EXPECT_EQ(touch.sent, (std::vector<std::string>{"0: 0@10 1@20", "10: 0@5 1@25", "10:"}));
    }
    {
        // A pen that fails beside fingers that do not: only the pen's lift
        // is told as failed.
        FakeClock clock;
        RecordingPen pen(clock, 0);
        RecordingTouch touch(clock);
        const PlayResult result =
            play({{0, at(1, 300), false}}, pinch, {&pen, &touch}, clock, noKeepalive());
        EXPECT_TRUE(result.error);
        EXPECT_TRUE(result.penLiftError);
        EXPECT_FALSE(result.touchLiftError);
        EXPECT_EQ(touch.sent, std::vector<std::string>{});
    }
    FakeClock clock;
    RecordingTouch touch(clock);
    PlayOptions options = noKeepalive();
    options.interrupted = [&clock] { return clock.elapsedNs() >= 500'000'000; };
    const PlayResult result = play({}, pinch, {nullptr, &touch}, clock, options);
    EXPECT_TRUE(result.interrupted);
    EXPECT_FALSE(result.liftError);
    EXPECT_EQ(touch.sent, (std::vector<std::string>{"0: 0@10 1@20", "10: 0@5 1@25", "510:"}));
}

TEST(Report, RunFiguresAsTextAndJson) {
    PlayResult result;
    result.samplesSent = 7;
    result.keepalivesSent = 2;
    result.elapsedNs = 1'500'000'000;
    result.lateness = {1'000, 2'000, 3'000};
    result.interrupted = true;
    result.resumedLateNs = 2'750'000'000;
    EXPECT_EQ(nlohmann::json::parse(resultJson(result, {}, "SIGTERM")),
              nlohmann::json::parse(R"({"samples_sent":7,"keepalives_sent":2,
                  "duration_ns":1500000000,"lateness_ns":{"mean":1000,"p99":2000,"max":3000},
                  "resumed_late_ns":2750000000,"interrupted":true,"signal":"SIGTERM"})"));
    EXPECT_EQ(resultText(result),
              "sent 7 samples and 2 keepalive frames in 1.500 s; lateness mean 0.001 ms, 99th "
              "percentile 0.002 ms, max 0.003 ms; resumed 2750 ms late (the run was held up and "
              "sent what was due at once)\n");

    // One of a kind is said so; the reasons for skipping are listed only
    // when there are several.
    const struct {
        std::size_t sent, keepalives;
        SkippedLines skipped;
        std::string starts;
    } cases[] = {
        {1, 1, {}, "sent 1 sample and 1 keepalive frame in "},
        {0, 0, {.mouse = 1}, "skipped 1 line of the mouse\nsent 0 samples and 0 keepalive frames"},
        {2, 0, {.rawUpdates = 3}, "skipped 3 lines of pointerrawupdate beside pointermove\nsent 2"},
        {2,
         0,
         {.mouse = 2, .noChange = 1},
         "skipped 3 lines: 2 of the mouse, 1 of events that change no pointer's state\nsent 2"},
    };
    for (const auto& c : cases) {
        PlayResult few;
        few.samplesSent = c.sent;
        few.keepalivesSent = c.keepalives;
        const std::string text = resultText(few, c.skipped);
        EXPECT_EQ(text.rfind(c.starts, 0), 0u) << text;
    }
}

}  // namespace
