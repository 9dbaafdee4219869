// Touch lines of PointerEvent JSON Lines: fingers brought down, moved,
// lifted and cancelled, beside the pen's samples on one time base.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "formats/pointer_events_reader.h"

namespace {

using namespace quillo::pen;

// Parses the text as one whole file. The fixed name touch.jsonl becomes the start of each error
// message, so the texts expected in RefusedLines and PositionsOutsideTheAreaAreRefused depend on
// it.
ReadResult readEvents(const std::string& text, const ReadOptions& options = {}) {
    std::istringstream in(text);
    return readPointerEvents(in, "touch.jsonl", options);
}

// One touch event as a browser logs it; `more` adds or overrides members.
std::string finger(const std::string& type, double t, int pointer, int x, int y,
                   const std::string& more = "") {
    // The order and spelling of these members fix the columns that the error tests expect, with
    // the first character of a line as column 1. With "pointerdown" and one-digit values, the
    // pointerId value stands at column 35, the timeStamp value at 71, the screenX value at 83, and
    // a first extra member "width" has its value at 105. Reordering or renaming a member here
    // shifts those numbers.
    std::ostringstream line;
    line << R"({"type":")" << type << R"(","pointerId":)" << pointer
         << R"(,"pointerType":"touch","timeStamp":)" << t << R"(,"screenX":)" << x
         << R"(,"screenY":)" << y << (more.empty() ? "" : ",") << more << "}\n";
    // The line ends with its own newline, so tests build a file by adding such strings together.
    return line.str();
}

// The pen's pointerId is fixed at 2 and its screenY at 1, so tests that mix pen and touch give
// their fingers other ids. "pen" is two letters shorter than "touch", which puts the timeStamp
// value at column 69 instead of 71.
std::string pen(const std::string& type, double t, int x, const std::string& more = "") {
    std::ostringstream line;
    line << R"({"type":")" << type << R"(","pointerId":2,"pointerType":"pen","timeStamp":)" << t
         << R"(,"screenX":)" << x << R"(,"screenY":1)" << (more.empty() ? "" : ",") << more
         << "}\n";
    return line.str();
}

// A touch sample in a compact form for tables.
struct Touch {
    // The defaults are what the reader is expected to give a finger whose line names no pressure,
    // size or twist, so a table row such as {0, 0, 1, 2} needs only time, Id and position. A row
    // that ends a finger has to spell out the values before its flags.
    Touch(std::int64_t tMs, std::uint32_t id, std::int32_t x, std::int32_t y,
          std::uint32_t pressure = 512, std::uint32_t width = 0, std::uint32_t height = 0,
          std::uint32_t orientation = 0, std::string flags = "")
        : tMs(tMs),
          id(id),
          x(x),
          y(y),
          pressure(pressure),
          width(width),
          height(height),
          orientation(orientation),
          flags(std::move(flags)) {}

    // Milliseconds since the first event of the file, not the browser's own timeStamp.
    std::int64_t tMs;
    // The Id that the reader hands out, counted from 0, not the pointerId of the line.
    std::uint32_t id;
    std::int32_t x, y;
    // Pressure runs up to 1024, so a browser's 0.25 is 256 here. Width and height are in whole
    // pixels, orientation in whole degrees.
    std::uint32_t pressure, width, height, orientation;
    std::string flags;  // e: ends, c: cancelled

    // Compares every member, so a row also pins the pressure, size and flags that it leaves to
    // their defaults.
    bool operator==(const Touch&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Touch.
// Without it, a failed comparison would show raw bytes instead of readable samples.
void PrintTo(const Touch& t, std::ostream* out) {
    *out << "{" << t.tMs << "ms id " << t.id << " at " << t.x << "," << t.y << " p " << t.pressure
         << " " << t.width << "x" << t.height << " o " << t.orientation << " '" << t.flags << "'}";
}

// Turns the reader's samples into rows that compare and print easily, keeping their order. The
// tests of this file check touch results through it.
std::vector<Touch> compact(const TouchSequence& touch) {
    std::vector<Touch> out;
    for (const TouchSample& s : touch) {
        // Samples read straight from event lines must not be marked as made up between two others.
        // The check doesn't stop the test, so the rows are still compared afterwards.
        EXPECT_FALSE(s.interpolated);
        std::string flags;
        // The end comes before the cancel, so a cancelled finger's last sample reads "ec" and a
        // plain lift reads "e".
        if (s.ends) flags += 'e';
        if (s.contact.Canceled) flags += 'c';
        // The division drops any fraction of a millisecond, which is why the tests use whole
        // milliseconds as times.
        out.push_back({s.tNs / 1'000'000, s.contact.Id, s.contact.X, s.contact.Y,
                       s.contact.Pressure, s.contact.Width, s.contact.Height, s.contact.Orientation,
                       flags});
    }
    return out;
}

TEST(TouchEvents, LinesBecomeFingers) {
    // Ten fingers with pointerIds 20 to 29 come down at 0 to 9 ms, each at the x of its own
    // number. They take Ids 0 to 9, so once pointerId 29 lifts, Id 9 is the only free one and
    // pointerId 40 gets it.
    std::string tenDown;
    for (int i = 0; i < 10; ++i) tenDown += finger("pointerdown", i, 20 + i, i, 0);
    // A row that leaves out noChange expects no skipped line. Times count from the first line even
    // when that line changes nothing: in the last row the ignored move at 0 keeps the down at 2
    // ms. Pressure 0 on a finger that is down becomes 1, not 0. Sizes and twist are rounded, 20.4
    // to 20 and 30.5 to 31, and a twist of 359.6 rounds to 360 and wraps to 0.
    const struct {
        const char* what;
        std::string text;
        std::vector<Touch> touch;
        std::size_t noChange = 0;
    } cases[] = {
        {"down, moves, up at the up's position",
         finger("pointerdown", 10, 7, 1, 2) + finger("pointermove", 12, 7, 3, 4) +
             finger("pointerup", 15, 7, 5, 6),
         {{0, 0, 1, 2}, {2, 0, 3, 4}, {5, 0, 5, 6, 512, 0, 0, 0, "e"}}},
        {"a cancel ends the finger where it last was, as it last was",
         finger("pointerdown", 0, 7, 1, 2, R"("width":9,"pressure":0.25)") +
             finger("pointercancel", 3, 7, 50, 60, R"("width":1,"pressure":1)"),
         {{0, 0, 1, 2, 256, 9}, {3, 0, 1, 2, 256, 9, 0, 0, "ec"}}},
        {"Ids are the lowest free, reused as fingers lift",
         finger("pointerdown", 0, 30, 1, 1) + finger("pointerdown", 1, 31, 2, 2) +
             finger("pointerdown", 2, 32, 3, 3) + finger("pointerup", 3, 30, 1, 1) +
             finger("pointerdown", 4, 33, 4, 4) + finger("pointermove", 5, 32, 5, 5) +
             finger("pointerup", 6, 31, 2, 2) + finger("pointerdown", 7, 34, 6, 6),
         {{0, 0, 1, 1},
          {1, 1, 2, 2},
          {2, 2, 3, 3},
          {3, 0, 1, 1, 512, 0, 0, 0, "e"},
          {4, 0, 4, 4},
          {5, 2, 5, 5},
          {6, 1, 2, 2, 512, 0, 0, 0, "e"},
          {7, 1, 6, 6}}},
        {"ten fingers down at once",
         tenDown + finger("pointerup", 20, 29, 9, 0) + finger("pointerdown", 21, 40, 8, 8),
         {{0, 0, 0, 0},
          {1, 1, 1, 0},
          {2, 2, 2, 0},
          {3, 3, 3, 0},
          {4, 4, 4, 0},
          {5, 5, 5, 0},
          {6, 6, 6, 0},
          {7, 7, 7, 0},
          {8, 8, 8, 0},
          {9, 9, 9, 0},
          {20, 9, 9, 0, 512, 0, 0, 0, "e"},
          {21, 9, 8, 8}}},
        {"a down of a finger already down is a move",
         finger("pointerdown", 0, 7, 1, 1) + finger("pointerdown", 1, 7, 2, 2) +
             finger("pointerup", 2, 7, 2, 2),
         {{0, 0, 1, 1}, {1, 0, 2, 2}, {2, 0, 2, 2, 512, 0, 0, 0, "e"}}},
        {"without pointerIds, one finger; x and y as positions",
         R"({"type":"pointerdown","pointerType":"touch","timeStamp":0,"x":4,"y":5})"
         "\n"
         R"({"type":"pointerdown","pointerType":"touch","timeStamp":1,"x":6,"y":5})"
         "\n"
         R"({"type":"pointerup","pointerType":"touch","timeStamp":2,"x":6,"y":5})"
         "\n",
         {{0, 0, 4, 5}, {1, 0, 6, 5}, {2, 0, 6, 5, 512, 0, 0, 0, "e"}}},
        {"pressure, contact size and twist",
         finger("pointerdown", 0, 7, 1, 1, R"("pressure":0,"width":20.4,"height":30.5)") +
             finger("pointermove", 1, 7, 1, 1, R"("pressure":1,"twist":359.6)") +
             finger("pointermove", 2, 7, 1, 1, R"("twist":90.4,"width":0,"height":0.4)") +
             finger("pointermove", 3, 7, 1, 1,
                    R"("tiltX":40,"altitudeAngle":0.3,"buttons":1,"pressure":0.5)"),
         {{0, 0, 1, 1, 1, 20, 31},
          {1, 0, 1, 1, 1024},
          {2, 0, 1, 1, 512, 0, 0, 90},
          {3, 0, 1, 1, 512}}},
        {"a finger has no hover: over, enter, out, leave change nothing",
         finger("pointerover", 0, 7, 1, 1) + finger("pointerenter", 0, 7, 1, 1) +
             finger("pointerdown", 0, 7, 1, 1) + finger("pointerout", 1, 7, 2, 2) +
             finger("pointerleave", 1, 7, 2, 2) + finger("pointerover", 1, 7, 2, 2) +
             finger("pointerup", 2, 7, 2, 2) + finger("pointerout", 2, 7, 2, 2),
         {{0, 0, 1, 1}, {2, 0, 2, 2, 512, 0, 0, 0, "e"}},
         6},
        {"moves, ups and cancels of a finger not down change nothing",
         finger("pointermove", 0, 7, 1, 1) + finger("pointerup", 1, 7, 1, 1) +
             finger("pointerdown", 2, 8, 3, 3) + finger("pointercancel", 3, 7, 1, 1) +
             finger("pointerrawupdate", 4, 7, 1, 1) + finger("pointerup", 5, 8, 3, 3) +
             finger("pointercancel", 6, 8, 3, 3),
         {{2, 0, 3, 3}, {5, 0, 3, 3, 512, 0, 0, 0, "e"}},
         5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ReadResult read = readEvents(c.text);
        // A read error ends the whole test here, with its text as the message, because the results
        // of a failed read say nothing about the row.
        ASSERT_FALSE(read.error) << read.error.Text();
        EXPECT_EQ(compact(read.touch), c.touch);
        // Touch lines must not leak into the pen's samples.
        EXPECT_TRUE(read.samples.empty());
        EXPECT_EQ(read.skipped.noChange, c.noChange);
        // The total equals the count of lines without effect, so no line was skipped for another
        // reason.
        EXPECT_EQ(read.skipped.total(), c.noChange);
    }
}

// A palm resting while the pen writes: both from one file, times from the
// first event of either, and the palm is no second pen. It lifts as it
// last pressed, whatever the browser says of the lift itself.
TEST(TouchEvents, PenAndTouchShareOneTimeBase) {
    // The palm's down at 100 is the zero point, so the pen's first sample at 104 becomes 4 ms. At
    // 106 the palm and the pen both have a line, which is allowed because equal times don't go
    // back.
    const std::string text =
        finger("pointerdown", 100, 9, 50, 60, R"("width":30,"height":40)") +
        pen("pointerover", 104, 10) + pen("pointerdown", 105, 10, R"("buttons":1)") +
        finger("pointermove", 106, 9, 51, 60, R"("width":30,"height":40)") +
        pen("pointermove", 106, 11, R"("buttons":1)") + pen("pointerup", 108, 11) +
        finger("pointerup", 110, 9, 51, 61, R"("pressure":0,"width":1,"height":1)") +
        pen("pointerout", 111, 11);
    const ReadResult read = readEvents(text);
    ASSERT_FALSE(read.error) << read.error.Text();
    // The last row takes its position 51,61 from the lift but keeps the 512 and 30 by 40 of the
    // move before it, although the lift's line says pressure 0 and 1 by 1.
    EXPECT_EQ(compact(read.touch), (std::vector<Touch>{{0, 0, 50, 60, 512, 30, 40},
                                                       {6, 0, 51, 60, 512, 30, 40},
                                                       {10, 0, 51, 61, 512, 30, 40, 0, "e"}}));
    // The loop below reads two arrays of five entries by index, so a wrong count has to stop the
    // test first.
    ASSERT_EQ(read.samples.size(), 5u);
    const std::int64_t penMs[] = {4, 5, 6, 8, 11};
    // A pen in contact without a pressure member gets 512. Hovering before the down, the lift and
    // leaving range all give 0.
    const std::uint32_t penPressure[] = {0, 512, 512, 0, 0};
    for (std::size_t i = 0; i < read.samples.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read.samples[i].tNs, penMs[i] * 1'000'000);
        EXPECT_EQ(read.samples[i].state.Pressure, penPressure[i]);
    }
    // The pointerout ends the pen's range, while the pointerup before it only ends the contact.
    EXPECT_FALSE(read.samples.back().state.InRange);
    // The pen is not counted among the fingers, although it was down at the same time as the palm.
    EXPECT_EQ(fingersAtOnce(read.touch), 1u);
}

// Raw updates of a pointer whose pointermoves the file has too are dropped,
// those taken before its first pointermove included, while the raw updates
// of other pointers, the pen's or another finger's, stay where they belong.
TEST(TouchEvents, RawUpdatesBesideMovesAreDropped) {
    // The three pointers' lines are interleaved, and each pointer has three raw updates and one
    // pointermove. The pen's pointermove comes only at 5 ms, after its raw updates at 1 ms, so
    // whether a raw update counts can't be known until later lines are read. Finger 5 also has a
    // raw update at 4 ms, after its move at 3 ms, and that one goes too.
    const std::string text =
        pen("pointerover", 0, 1) + finger("pointerdown", 0, 5, 0, 0) +
        finger("pointerdown", 0, 6, 100, 0) + pen("pointerrawupdate", 1, 2) +
        pen("pointerrawupdate", 1, 3) + pen("pointerrawupdate", 1, 4) +
        finger("pointerrawupdate", 1, 5, 1, 0) + finger("pointerrawupdate", 1, 6, 101, 0) +
        finger("pointerrawupdate", 2, 5, 2, 0) + finger("pointerrawupdate", 2, 6, 102, 0) +
        finger("pointermove", 3, 5, 3, 0) + finger("pointerrawupdate", 3, 6, 103, 0) +
        finger("pointerrawupdate", 4, 5, 4, 0) + finger("pointermove", 4, 6, 104, 0) +
        pen("pointermove", 5, 9) + finger("pointerup", 6, 5, 4, 0) +
        finger("pointerup", 6, 6, 104, 0);
    const ReadResult read = readEvents(text);
    ASSERT_FALSE(read.error) << read.error.Text();
    // Each finger keeps its down, its one pointermove and its lift. No position known only from a
    // raw update, such as 101,0, may appear.
    EXPECT_EQ(compact(read.touch), (std::vector<Touch>{{0, 0, 0, 0},
                                                       {0, 1, 100, 0},
                                                       {3, 0, 3, 0},
                                                       {4, 1, 104, 0},
                                                       {6, 0, 4, 0, 512, 0, 0, 0, "e"},
                                                       {6, 1, 104, 0, 512, 0, 0, 0, "e"}}));
    // Only the pointerover at x 1 and the pointermove at x 9 remain of the pen; the raw updates at
    // x 2, 3 and 4 are gone.
    ASSERT_EQ(read.samples.size(), 2u);
    EXPECT_EQ(read.samples[0].state.X, 1);
    EXPECT_EQ(read.samples[1].state.X, 9);
    // Three raw updates from each of the three pointers, and nothing else was skipped.
    EXPECT_EQ(read.skipped.rawUpdates, 9u);
    EXPECT_EQ(read.skipped.total(), 9u);

    // Without pointerIds too, a finger's moves say nothing of the pen's
    // raw updates, which stay its moves.
    const ReadResult apart =
        readEvents(R"({"type":"pointerrawupdate","pointerType":"pen","timeStamp":0,"x":1,"y":1})"
                   "\n"
                   R"({"type":"pointerdown","pointerType":"touch","timeStamp":1,"x":5,"y":5})"
                   "\n"
                   R"({"type":"pointerrawupdate","pointerType":"touch","timeStamp":2,"x":6,"y":5})"
                   "\n"
                   R"({"type":"pointermove","pointerType":"touch","timeStamp":2,"x":6,"y":5})"
                   "\n"
                   R"({"type":"pointerrawupdate","pointerType":"pen","timeStamp":3,"x":2,"y":1})"
                   "\n");
    ASSERT_FALSE(apart.error) << apart.error.Text();
    // The pen's raw update at 0 sets the time base, so the finger comes down at 1 ms. At 2 ms it
    // has one sample, from the pointermove, not a second from the raw update.
    EXPECT_EQ(compact(apart.touch), (std::vector<Touch>{{1, 0, 5, 5}, {2, 0, 6, 5}}));
    // Both raw updates of the pen stay, since the only pointermove in this text is the finger's.
    ASSERT_EQ(apart.samples.size(), 2u);
    EXPECT_EQ(apart.samples[1].state.X, 2);
    // The one dropped line is the finger's raw update at 2 ms.
    EXPECT_EQ(apart.skipped.rawUpdates, 1u);

    // Without pointermoves, a finger's raw updates are its moves.
    const ReadResult raw =
        readEvents(finger("pointerdown", 0, 5, 0, 0) + finger("pointerrawupdate", 1, 5, 1, 0) +
                   finger("pointerup", 2, 5, 1, 0));
    ASSERT_FALSE(raw.error) << raw.error.Text();
    // The raw update at 1 ms appears as an ordinary move, because this text holds no pointermove
    // for the finger.
    EXPECT_EQ(compact(raw.touch),
              (std::vector<Touch>{{0, 0, 0, 0}, {1, 0, 1, 0}, {2, 0, 1, 0, 512, 0, 0, 0, "e"}}));
}

TEST(TouchEvents, RefusedLines) {
    std::string tenDown;
    for (int i = 0; i < 10; ++i) tenDown += finger("pointerdown", 0, i + 1, i, 0);
    // Messages have the form name:line:column, and the column is where the offending value starts,
    // counted from 1. When a member is missing there is no value to point at, so the position is
    // the start of the object, 1:1. "height" is one letter longer than "width", hence 106 rather
    // than 105.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {finger("pointerdown", 0, 1, 1, 1, R"("width":-1)"),
         "touch.jsonl:1:105: expected \"width\" to be a size in pixels (0 or more)"},
        {finger("pointerdown", 0, 1, 1, 1, R"("width":"3")"),
         "touch.jsonl:1:105: expected \"width\" to be a size in pixels (0 or more)"},
        {finger("pointerdown", 0, 1, 1, 1, R"("height":null)"),
         "touch.jsonl:1:106: expected \"height\" to be a size in pixels (0 or more)"},
        {finger("pointerdown", 0, 1, 1, 1, R"("pressure":1.5)"),
         "touch.jsonl:1:108: expected \"pressure\" from 0 to 1"},
        {finger("pointerdown", 0, 1, 1, 1, R"("twist":360)"),
         "touch.jsonl:1:105: expected \"twist\" in degrees from 0 to below 360"},
        {finger("pointerdown", 0, 1, 1, 1, R"("tiltX":91)"),
         "touch.jsonl:1:105: expected \"tiltX\" from -90 to 90"},
        {R"({"type":"pointerdown","pointerType":"touch","pointerId":[1],"timeStamp":0,"x":1,"y":1})",
         "touch.jsonl:1:57: expected \"pointerId\" to be a number"},
        {tenDown + finger("pointerdown", 1, 11, 1, 1),
         "touch.jsonl:11:35: expected at most 10 fingers down at a time: pointerId 11 comes "
         "down while 10 are"},
        // Even a finger's lines never go back in time, nor the pen's after them.
        {pen("pointermove", 5, 1) + finger("pointerdown", 4, 1, 1, 1),
         "touch.jsonl:2:71: expected \"timeStamp\" not to go back in time"},
        {finger("pointerdown", 5, 1, 1, 1) + pen("pointermove", 4, 1),
         "touch.jsonl:2:69: expected \"timeStamp\" not to go back in time"},
        {R"({"type":"pointerdown","pointerType":"stylus","timeStamp":0,"x":1,"y":1})",
         "touch.jsonl:1:37: expected \"pointerType\" to be \"pen\" or \"touch\"; quillo-pen "
         "replays pen and touch input only"},
        {R"({"type":"pointerdown","pointerType":"touch","timeStamp":0,"x":1})",
         "touch.jsonl:1:1: expected \"screenX\" and \"screenY\" (or \"x\" and \"y\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ReadResult read = readEvents(c.text);
        // The whole text is compared, so a change to the wording or to the reported position shows
        // up here.
        EXPECT_EQ(read.error.Text(), c.error);
        // A refused file gives no partial result: the ten fingers that were read before the
        // eleventh are not returned either.
        EXPECT_TRUE(read.touch.empty());
        EXPECT_TRUE(read.samples.empty());
    }
}

TEST(TouchEvents, PositionsOutsideTheAreaAreRefused) {
    // Each rectangle is left, top, right, bottom, with right and bottom just outside it. The first
    // ends at x 99 and y 49, so 50,80 lies in neither: its x belongs to the first screen, but its
    // y is below it.
    ReadOptions options;
    // Two screens side by side with a gap below the second's right part.
    options.area = Area{"the desktop", {{0, 0, 100, 50}, {100, 0, 200, 100}}};
    // Both fingers sit on the last pixels that count: 99,49 is the first screen's corner and y 99
    // is the second's bottom row.
    const std::string down =
        finger("pointerdown", 0, 1, 99, 49) + finger("pointerdown", 0, 2, 150, 99);
    EXPECT_FALSE(readEvents(down, options).error);
    // A cancel ends where the finger was: its own position is not placed.
    EXPECT_FALSE(readEvents(down + finger("pointercancel", 1, 1, 50, 80), options).error);
    // The message names the last pixels inside, so an edge of 100 is reported as 99. It points at
    // the screenX value even when y is what is wrong. That is column 83 for a down or a move and
    // 81 for "pointerup", which is two letters shorter.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {down + finger("pointermove", 1, 2, 50, 80),
         "touch.jsonl:3:83: position 50,80 is outside the desktop (x 0 to 99, y 0 to 49; x 100 "
         "to 199, y 0 to 99)"},
        {finger("pointerdown", 0, 1, 200, 0),
         "touch.jsonl:1:83: position 200,0 is outside the desktop (x 0 to 99, y 0 to 49; x 100 "
         "to 199, y 0 to 99)"},
        {down + finger("pointerup", 1, 1, -1, 5),
         "touch.jsonl:3:81: position -1,5 is outside the desktop (x 0 to 99, y 0 to 49; x 100 "
         "to 199, y 0 to 99)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const ReadResult read = readEvents(c.text, options);
        EXPECT_EQ(read.error.Text(), c.error);
        // One position outside discards the fingers accepted on earlier lines as well.
        EXPECT_TRUE(read.touch.empty());
    }
}

}  // namespace
