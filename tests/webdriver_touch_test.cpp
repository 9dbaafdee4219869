// The WebDriver actions reader's fingers: "touch" pointer sources in step
// with each other and with the pen, each action read on its own, and the
// bodies it refuses.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "formats/webdriver_actions_reader.h"

namespace {

using namespace quillo::pen;

// Runs a body through the reader under the name t.json. That name comes first in an error's text,
// so the tests that expect a refusal put "t.json: " before theirs. Only the tests of places out of
// bounds pass an area.
ReadResult readActions(const std::string& text, double rateHz,
                       std::optional<Area> area = std::nullopt) {
    std::istringstream in(text);
    ReadOptions options;
    // The rate sets how finely a move with a duration is cut: at 40 a sample falls every 25 ms, at
    // 100 every 10 ms. Expected times in the tests follow from it, so changing a test's rate
    // changes its table.
    options.rateHz = rateHz;
    options.area = std::move(area);
    return readWebDriverActions(in, "t.json", options);
}

// The actions are the JSON objects' text, already separated by commas, and go into the array
// unchecked, so a test can pass an empty list or a malformed action. Sources built here share the
// id "finger", so the contact Ids the tests expect cannot come from it.
std::string touchSource(const std::string& actions) {
    return R"({"type":"pointer","id":"finger","parameters":{"pointerType":"touch"},)"
           R"("actions":[)" +
           actions + "]}";
}

// As for a finger, but with pointerType "pen". The reader returns its samples in
// ReadResult::samples, apart from the fingers' in ReadResult::touch.
std::string penSource(const std::string& actions) {
    return R"({"type":"pointer","id":"pen","parameters":{"pointerType":"pen"},"actions":[)" +
           actions + "]}";
}

// Joins the sources with commas in the order given. That order matters twice: a source's index is
// the n of $.actions[n] in an error, and within a tick the samples of earlier sources come first.
std::string body(const std::vector<std::string>& sources) {
    std::string text = R"({"actions":[)";
    for (std::size_t i = 0; i < sources.size(); ++i) text += (i ? "," : "") + sources[i];
    return text + "]}";
}

// A finger's sample in a form that reads well in a table.
struct Finger {
    // Coarse enough to read and fine enough for the rates used in the tables: 25 ms is written
    // 250.
    std::int64_t tMs10;  // tenths of a millisecond
    std::uint32_t id;
    std::int32_t x, y;
    std::uint32_t pressure, width, height, orientation;
    // The letters stand in the order e, c, i. An empty string is a sample that the body itself
    // asked for, such as a press or the last point of a move.
    std::string flags;  // e: ends, c: canceled, i: interpolated

    // Compares all the fields, flags included, so a table also fails when only a mark such as "i"
    // differs. Comparing two vectors of Finger needs it.
    bool operator==(const Finger&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints the fingers of a failed comparison
// with it; without it they would show as raw bytes.
std::ostream& operator<<(std::ostream& out, const Finger& f) {
    return out << "{" << f.tMs10 << ", id " << f.id << ", " << f.x << "," << f.y << ", p "
               << f.pressure << ", " << f.width << "x" << f.height << ", o " << f.orientation
               << ", \"" << f.flags << "\"}";
}

// Flattens the reader's samples into rows, keeping their order, so the tables also check which
// finger comes first among samples of the same time.
std::vector<Finger> compact(const TouchSequence& touch) {
    std::vector<Finger> fingers;
    for (const TouchSample& s : touch) {
        const quillo::TouchContact& c = s.contact;
        // Holds for a finger's last sample too: the reader tells a lift by `ends` and leaves the
        // contact touching where it was lifted.
        EXPECT_TRUE(c.Touching);
        std::string flags;
        // A cancel sets both marks and reads "ec", while a plain lift reads "e".
        if (s.ends) flags += 'e';
        if (c.Canceled) flags += 'c';
        if (s.interpolated) flags += 'i';
        // Integer division drops anything below a tenth of a millisecond, so a time off by less
        // than that would pass unseen.
        fingers.push_back(
            {s.tNs / 100'000, c.Id, c.X, c.Y, c.Pressure, c.Width, c.Height, c.Orientation, flags});
    }
    return fingers;
}

// Two fingers put down apart and moved away from each other in the same
// ticks: at each time both fingers' samples, one frame.
TEST(WebDriverTouch, PinchPairsTheFingersFrameByFrame) {
    // The left finger's move is relative to where it is, 400 - 100 = 300, and the right one's
    // names its target, 600, so one table covers both origins.
    const std::string left =
        touchSource(R"({"type":"pointerMove","duration":0,"x":400,"y":300},)"
                    R"({"type":"pointerDown","button":0},)"
                    R"({"type":"pointerMove","duration":100,"x":-100,"y":0,"origin":"pointer"},)"
                    R"({"type":"pointerUp","button":0})");
    const std::string right =
        touchSource(R"({"type":"pointerMove","duration":0,"x":500,"y":300},)"
                    R"({"type":"pointerDown","button":0},)"
                    R"({"type":"pointerMove","duration":100,"x":600,"y":300},)"
                    R"({"type":"pointerUp","button":0})");
    // At 40 samples a second the 100 ms move is cut at 25, 50 and 75 ms, which are marked "i"; its
    // end at 100 ms is not. The left finger goes 25 pixels a step. The lifts' tick has no length,
    // so they share the time of the move's end.
    const ReadResult read = readActions(body({left, right}), 40);
    ASSERT_FALSE(read.error) << read.error.Text();
    EXPECT_TRUE(read.samples.empty());
    EXPECT_EQ(compact(read.touch), (std::vector<Finger>{
                                       {0, 0, 400, 300, 512, 0, 0, 0, ""},
                                       {0, 1, 500, 300, 512, 0, 0, 0, ""},
                                       {250, 0, 375, 300, 512, 0, 0, 0, "i"},
                                       {250, 1, 525, 300, 512, 0, 0, 0, "i"},
                                       {500, 0, 350, 300, 512, 0, 0, 0, "i"},
                                       {500, 1, 550, 300, 512, 0, 0, 0, "i"},
                                       {750, 0, 325, 300, 512, 0, 0, 0, "i"},
                                       {750, 1, 575, 300, 512, 0, 0, 0, "i"},
                                       {1000, 0, 300, 300, 512, 0, 0, 0, ""},
                                       {1000, 1, 600, 300, 512, 0, 0, 0, ""},
                                       {1000, 0, 300, 300, 512, 0, 0, 0, "e"},
                                       {1000, 1, 600, 300, 512, 0, 0, 0, "e"},
                                   }));
    // Both fingers are down together from the press to the lift, so the sequence needs a device of
    // two contacts.
    EXPECT_EQ(fingersAtOnce(read.touch), 2u);
}

// A palm resting on the screen while the pen writes: the palm's contact has
// a size, and it and the pen share one time base. The pen's longer move
// sets the tick's length, in which the palm's move without a duration lasts.
TEST(WebDriverTouch, PenBesideARestingPalm) {
    // Ticks pair the sources' actions by index. The leading pause puts the pen one tick behind the
    // palm, so the palm is already down when the pen presses.
    const std::string pen =
        penSource(R"({"type":"pause"},)"
                  R"({"type":"pointerMove","x":100,"y":100},)"
                  R"({"type":"pointerDown","button":0,"pressure":0.75},)"
                  R"({"type":"pointerMove","duration":50,"x":120,"y":100,"pressure":0.75},)"
                  R"({"type":"pointerUp","button":0})");
    // The palm's second move is its fourth action, the same tick as the pen's 50 ms move, so it
    // takes 50 ms and gets a point halfway, at x 301. Removing a pause would pair it with another
    // pen action and change the times.
    const std::string palm = touchSource(
        R"({"type":"pointerMove","x":300,"y":400},)"
        R"({"type":"pointerDown","button":0,"width":40,"height":60,"pressure":0.25},)"
        R"({"type":"pause"},)"
        R"({"type":"pointerMove","x":302,"y":400,"width":40,"height":60,"pressure":0.25},)"
        R"({"type":"pause"},)"
        R"({"type":"pointerUp","button":0,"width":40,"height":60})");
    // The pen is source 0 and the palm source 1, yet the palm's Id is 0: a pen takes no finger Id.
    const ReadResult read = readActions(body({pen, palm}), 40);
    ASSERT_FALSE(read.error) << read.error.Text();
    std::vector<std::int64_t> penTimes;
    for (const PenSample& s : read.samples) penTimes.push_back(s.tNs / 100'000);
    // The pen's hovering move at 0 makes a sample, then the press, the halfway point, the move's
    // end and the lift. A finger's move while up makes none, so the palm has four samples to the
    // pen's five.
    EXPECT_EQ(penTimes, (std::vector<std::int64_t>{0, 0, 250, 500, 500}));
    // Sample 2 is the halfway point at 25 ms. Pressure 0.75 at both ends of the move stays 0.75
    // between them, and 0.75 * 1024 = 768.
    EXPECT_EQ(read.samples[2].state.Pressure, 768u);
    EXPECT_EQ(compact(read.touch), (std::vector<Finger>{
                                       {0, 0, 300, 400, 256, 40, 60, 0, ""},
                                       {250, 0, 301, 400, 256, 40, 60, 0, "i"},
                                       {500, 0, 302, 400, 256, 40, 60, 0, ""},
                                       {500, 0, 302, 400, 256, 40, 60, 0, "e"},
                                   }));
}

// Each action of a finger carries its own contact; what it does not give is
// a finger's without that sensor: no contact area, pressure 0.5, twist 0.
// Tilt and the angles are taken and have no effect.
TEST(WebDriverTouch, EachActionOnItsOwn) {
    // Each case is a body of one finger, so its own actions alone set the length of a tick.
    const struct {
        const char* what;
        std::string actions;
        // In the twist case the press gives pressure 1024, size 8 and twist 350, and the move ends
        // at the defaults 512 and 0 with twist 10. Halfway that is 768, 4 and, going up through
        // 360 rather than down through 180, twist 0. A pressure of 0 becomes 1, so that a press
        // still counts as contact.
        std::vector<Finger> expected;
    } cases[] = {
        {"a press with nothing given: at 0,0, a point at half pressure",
         R"({"type":"pointerDown","button":0})",
         {{0, 0, 0, 0, 512, 0, 0, 0, ""}}},
        {"a press with a contact, sizes rounded",
         R"({"type":"pointerDown","button":0,"width":10.4,"height":20.6,"pressure":0.25,)"
         R"("twist":30,"tiltX":-40,"tiltY":10,"altitudeAngle":0.5,"azimuthAngle":1})",
         {{0, 0, 0, 0, 256, 10, 21, 30, ""}}},
        {"no pressure is still a contact",
         R"({"type":"pointerDown","button":0,"pressure":0})",
         {{0, 0, 0, 0, 1, 0, 0, 0, ""}}},
        {"the move after a press holds nothing of it; twist turns the short way",
         R"({"type":"pointerDown","button":0,"width":8,"height":8,"pressure":1,"twist":350},)"
         R"({"type":"pointerMove","duration":20,"x":10,"y":0,"twist":10})",
         {{0, 0, 0, 0, 1024, 8, 8, 350, ""},
          {100, 0, 5, 0, 768, 4, 4, 0, "i"},
          {200, 0, 10, 0, 512, 0, 0, 10, ""}}},
        {"moves while up only place the finger, relative ones from there",
         R"({"type":"pointerMove","duration":30,"x":50,"y":60,"width":9,"pressure":1},)"
         R"({"type":"pointerMove","x":5,"y":-10,"origin":"pointer"},)"
         R"({"type":"pointerDown","button":0},{"type":"pointerUp","button":0,"pressure":0.5})",
         {{300, 0, 55, 50, 512, 0, 0, 0, ""}, {300, 0, 55, 50, 512, 0, 0, 0, "e"}}},
        {"a lift keeps the contact it lifts (its own properties are only checked); lifted, "
         "the finger stays where it was",
         R"({"type":"pointerMove","x":7,"y":8},{"type":"pointerDown","button":0,"width":4},)"
         R"({"type":"pointerUp","button":0,"pressure":0.75,"height":3},)"
         R"({"type":"pointerDown","button":0})",
         {{0, 0, 7, 8, 512, 4, 0, 0, ""},
          {0, 0, 7, 8, 512, 4, 0, 0, "e"},
          {0, 0, 7, 8, 512, 0, 0, 0, ""}}},
        {"pressed again while down: nothing happens, as WebDriver dispatches it",
         R"({"type":"pointerDown","button":0},{"type":"pointerDown","button":0,"width":6})",
         {{0, 0, 0, 0, 512, 0, 0, 0, ""}}},
        {"a lift or a cancel of a finger that is up makes nothing",
         R"({"type":"pointerUp","button":0},{"type":"pointerCancel"},)"
         R"({"type":"pointerMove","x":1,"y":1})",
         {}},
        {"a move without a duration lasts its tick (here none)",
         R"({"type":"pointerDown","button":0},{"type":"pointerMove","x":3,"y":4})",
         {{0, 0, 0, 0, 512, 0, 0, 0, ""}, {0, 0, 3, 4, 512, 0, 0, 0, ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // At 100 samples a second the 20 ms move gets one point between its ends, at 10 ms.
        const ReadResult read = readActions(body({touchSource(c.actions)}), 100);
        ASSERT_FALSE(read.error) << read.error.Text();
        EXPECT_EQ(compact(read.touch), c.expected);
    }
}

// A cancelled finger ends where it was, its contact marked cancelled; its
// Id is free again for the next finger down, as after a lift.
TEST(WebDriverTouch, CancelEndsTheFingerAndFreesItsId) {
    // This finger's move gives no width, so the 5 of its press is gone by 20,10. It presses again
    // last, in the sixth tick, from the place where it was cancelled.
    const std::string first = touchSource(
        R"({"type":"pointerMove","x":10,"y":10},{"type":"pointerDown","button":0,"width":5},)"
        R"({"type":"pointerMove","duration":10,"x":20,"y":10},{"type":"pointerCancel"},)"
        R"({"type":"pause"},{"type":"pointerDown","button":0})");
    // Lifts in the fifth tick, before the third finger presses in that same tick, because its
    // source comes earlier in the body.
    const std::string second =
        touchSource(R"({"type":"pointerMove","x":50,"y":50},{"type":"pointerDown","button":0},)"
                    R"({"type":"pause"},{"type":"pause"},{"type":"pointerUp","button":0})");
    // Stays up for four ticks, so it holds no Id until it presses, when 0 and 1 are both free.
    const std::string third =
        touchSource(R"({"type":"pointerMove","x":90,"y":90},{"type":"pause"},{"type":"pause"},)"
                    R"({"type":"pause"},{"type":"pointerDown","button":0})");
    // Ids belong to a contact and not to a source. The third finger presses with 0 and 1 free and
    // gets 0; the first then comes back while 0 is taken and gets 1, though it had 0 before.
    const ReadResult read = readActions(body({first, second, third}), 100);
    ASSERT_FALSE(read.error) << read.error.Text();
    EXPECT_EQ(compact(read.touch), (std::vector<Finger>{
                                       {0, 0, 10, 10, 512, 5, 0, 0, ""},
                                       {0, 1, 50, 50, 512, 0, 0, 0, ""},
                                       {100, 0, 20, 10, 512, 0, 0, 0, ""},
                                       {100, 0, 20, 10, 512, 0, 0, 0, "ec"},
                                       {100, 1, 50, 50, 512, 0, 0, 0, "e"},
                                       {100, 0, 90, 90, 512, 0, 0, 0, ""},
                                       {100, 1, 20, 10, 512, 0, 0, 0, ""},
                                   }));
}

// The expected texts are compared whole, so a change of wording in the reader has to be made here
// as well.
TEST(WebDriverTouch, RefusalsNameThePlace) {
    // Left without its closing brace on purpose: each case that uses it adds one bad property and
    // then closes the object.
    const std::string down = R"({"type":"pointerDown","button":0)";
    // One finger more than the limit. The sources have no actions, so only their number can be
    // refused, and the error names the first one too many, index 10.
    std::vector<std::string> elevenFingers(11, touchSource(""));
    const struct {
        std::string body;
        // The path ends at the property when that has a bad value, but at the object around it
        // when the property is absent: button 2 is refused at ".button", a pointerUp without a
        // button at the action itself.
        std::string error;
    } cases[] = {
        {body({R"({"type":"pointer","parameters":{"pointerType":"mouse"},"actions":[)"
               R"({"type":"pause"},{"type":"pointerMove","x":1,"y":1}]})"}),
         "$.actions[0].parameters.pointerType: expected \"pen\" or \"touch\" (a \"mouse\" may "
         "only pause)"},
        {body({R"({"type":"pointer","parameters":{"pointerType":"stylus"},"actions":[]})"}),
         "$.actions[0].parameters.pointerType: expected \"pen\" or \"touch\""},
        {body({R"({"type":"pointer","parameters":"pen","actions":[]})"}),
         "$.actions[0].parameters: expected an object"},
        {body({R"({"type":"none","actions":[{"type":"pause"}]})"}),
         "$.actions: expected a \"pointer\" input source with \"pointerType\" \"pen\" or "
         "\"touch\""},
        {body({penSource(""), touchSource(""), penSource("")}),
         "$.actions[2]: expected one pointer input source of \"pointerType\" \"pen\", not several "
         "(beside up to 10 of \"touch\")"},
        {body(elevenFingers),
         "$.actions[10]: expected at most 10 pointer input sources of \"pointerType\" \"touch\" "
         "(one a finger)"},
        {body({touchSource(R"({"type":"scroll"})")}),
         "$.actions[0].actions[0].type: expected one of pause, pointerMove, pointerDown, "
         "pointerUp, pointerCancel"},
        {body({touchSource(R"({"type":"pointerDown","button":2})")}),
         "$.actions[0].actions[0].button: expected \"button\" 0 (a finger has only its contact)"},
        {body({penSource(""), touchSource(R"({"type":"pause"},{"type":"pointerUp"})")}),
         "$.actions[1].actions[1]: expected \"button\" 0 (a finger has only its contact)"},
        {body({touchSource(down + R"(,"width":-1})")}),
         "$.actions[0].actions[0].width: expected a width in pixels from 0 up"},
        {body({touchSource(down + R"(,"height":"big"})")}),
         "$.actions[0].actions[0].height: expected a height in pixels from 0 up"},
        {body({touchSource(down + R"(,"pressure":1.5})")}),
         "$.actions[0].actions[0].pressure: expected a pressure from 0 to 1"},
        {body({touchSource(down + R"(,"twist":359.5})")}),
         "$.actions[0].actions[0].twist: expected whole degrees from 0 to 359"},
        {body({touchSource(R"({"type":"pointerMove","x":1,"y":1,"tiltY":91})")}),
         "$.actions[0].actions[0].tiltY: expected whole degrees from -90 to 90"},
        {body({touchSource(R"({"type":"pointerMove","x":1,"y":1,"altitudeAngle":2})")}),
         "$.actions[0].actions[0].altitudeAngle: expected radians from 0 to pi/2"},
        {body({touchSource(R"({"type":"pointerMove","x":1})")}),
         "$.actions[0].actions[0]: expected \"y\""},
        {body({touchSource(R"({"type":"pointerMove","x":1,"y":1,"origin":{"e":1}})")}),
         "$.actions[0].actions[0].origin: element origins are not supported (there are no "
         "elements here); expected \"viewport\" or \"pointer\""},
        {body({touchSource(R"({"type":"pointerMove","x":1,"y":1,"duration":-5})")}),
         "$.actions[0].actions[0].duration: expected a whole number of milliseconds from 0 to "
         "1000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const ReadResult read = readActions(c.body, 100);
        EXPECT_EQ(read.error.Text(), "t.json: " + c.error);
        // A refused body gives no samples of either kind, so a caller cannot play part of it.
        EXPECT_TRUE(read.touch.empty());
        EXPECT_TRUE(read.samples.empty());
    }
    // Ten fingers are as many as a touch device takes.
    EXPECT_FALSE(readActions(body(std::vector<std::string>(10, touchSource(""))), 100).error);
}

TEST(WebDriverTouch, PlacesOutsideTheAreaAreRefused) {
    // The right and bottom edges lie outside: 1920 wide means x 0 to 1919, so a move to x 1920 is
    // refused by one pixel.
    const Area screen{"screen 0", {{0, 0, 1920, 1080}}};
    // Two screens side by side, the left one 50 high and the right one 100. Below the left one, at
    // x under 100 and y from 50 down, there is no screen, though a box around both would hold it.
    const Area gap{"the desktop", {{0, 0, 100, 50}, {100, 0, 200, 100}}};
    const struct {
        std::string actions;
        Area area;
        // In the last case both ends of the move are on a screen. From 50,40 to 150,90 in ten
        // steps of 10 ms the finger goes 10,5 a step: 60,45 is still inside, and 70,50 is just
        // below the left screen.
        std::string error;
    } cases[] = {
        {R"({"type":"pointerMove","x":1920,"y":5})", screen,
         "$.actions[0].actions[0]: move target out of bounds: 1920,5 is outside screen 0 (x 0 to "
         "1919, y 0 to 1079)"},
        {R"({"type":"pointerMove","x":5,"y":5},{"type":"pointerDown","button":0},)"
         R"({"type":"pointerMove","x":-6,"y":0,"origin":"pointer"})",
         screen,
         "$.actions[0].actions[2]: move target out of bounds: -1,5 is outside screen 0 (x 0 to "
         "1919, y 0 to 1079)"},
        {R"({"type":"pointerDown","button":0})", Area{"the desktop", {{0, 24, 100, 100}}},
         "$.actions[0].actions[0]: pressed where the finger starts: 0,0 is outside the desktop "
         "(x 0 to 99, y 24 to 99)"},
        {R"({"type":"pointerMove","x":50,"y":40},{"type":"pointerDown","button":0},)"
         R"({"type":"pointerMove","x":150,"y":90,"duration":100})",
         gap,
         "$.actions[0].actions[2]: move target out of bounds: the move passes where no screen "
         "is: 70,50 is outside the desktop (x 0 to 99, y 0 to 49; x 100 to 199, y 0 to 99)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.actions);
        EXPECT_EQ(readActions(body({touchSource(c.actions)}), 100, c.area).error.Text(),
                  "t.json: " + c.error);
    }
    // A finger that is up may pass where no screen is: it only lands.
    EXPECT_FALSE(
        readActions(body({touchSource(R"({"type":"pointerMove","x":50,"y":40},)"
                                      R"({"type":"pointerMove","x":150,"y":90,"duration":100})")}),
                    100, gap)
            .error);
}

// The bound on samples holds for the pen's and the fingers' together,
// whichever source comes first in a tick: 1'999'003 samples come before the
// refused move, which would make 2'001'000 more.
TEST(WebDriverTouch, PenAndFingersShareTheSampleBound) {
    // At 1e6 samples a second a millisecond makes 1000 samples, so 1999 ms make 1'999'000, even
    // though the move is one pixel long.
    const std::string stroke = R"({"type":"pointerMove","x":1,"y":1},)"
                               R"({"type":"pointerDown","button":0},)"
                               R"({"type":"pointerMove","x":2,"y":1,"duration":1999})";
    // Fits the bound alone. After the other source's stroke the total would be 1'999'003 +
    // 2'001'000 = 4'000'003, three over.
    const std::string longer = R"({"type":"pointerMove","x":1,"y":1},)"
                               R"({"type":"pointerDown","button":0},)"
                               R"({"type":"pointerMove","x":2,"y":1,"duration":2001})";
    const std::string refused = "expected at most 4000000 samples in all";
    // The three samples beside the stroke are the pen's hovering move and the two presses; the
    // finger's first move is made while up and adds none.
    EXPECT_EQ(readActions(body({penSource(stroke), touchSource(longer)}), 1e6).error.Text(),
              "t.json: $.actions[1].actions[2]: " + refused);
    // With the sources swapped the pen's samples are the ones refused. The count before them is
    // the same, so the error again names the third action of source 1.
    EXPECT_EQ(readActions(body({touchSource(stroke), penSource(longer)}), 1e6).error.Text(),
              "t.json: $.actions[1].actions[2]: " + refused);
}

}  // namespace
