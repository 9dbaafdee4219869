// The picture of the pen as text: its caption and legend, the bounds on its
// memory, the touch tracks beside the pen's, and the file it is written to.
#include "simulated/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/process.h"
#include "support/touch_record.h"

namespace {

using quillo::sim::Call;
using quillo::sim::PenFrame;
using quillo::sim::Picture;
using quillo::sim::PictureFile;
using quillo::sim::TouchFrame;
using testsupport::touchRecord;

constexpr std::uint32_t announce = 0x1, hover = 0x22002, down = 0x12016, contact = 0x22016,
                        up = 0x42002;

PenFrame frame(std::int32_t x, std::int32_t y, std::uint32_t flags, std::uint32_t penFlags = 0) {
    PenFrame f;
    f.type = 3;
    f.pointerType = 3;
    f.pointerFlags = flags;
    f.ptPixelLocation[0] = x;
    f.ptPixelLocation[1] = y;
    f.pressure = flags & 0x4 ? 1024 : 1;
    f.penFlags = penFlags;
    return f;
}

// Touch records' flags: going down, moving in contact, lifted out of range,
// lifted into hover, hovering, called off.
constexpr std::uint32_t touchDown = 0x10006, touchMove = 0x20006, touchUp = 0x40000,
                        touchUpHovering = 0x40002, touchHover = 0x20002, touchCancel = 0x48000;

// The touch contacts' colours in the order the contacts appear.
const std::vector<std::string> touchColours = {"#00897b", "#d81b60", "#795548", "#9e9d24",
                                               "#039be5", "#f9a825", "#37474f", "#9575cd",
                                               "#880e4f", "#7cb342"};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The path's polylines as drawn: dashed while hovering, solid in contact.
struct Polyline {
    bool dashed;
    std::string stroke;
    std::vector<Picture::Point> points;
};

// The value of `name` in the element that starts at `from`.
std::string attribute(const std::string& svg, std::size_t from, const std::string& name) {
    const std::size_t end = svg.find('>', from);
    const std::size_t at = svg.find(" " + name + "=\"", from);
    if (at == std::string::npos || at > end) return {};
    const std::size_t value = at + name.size() + 3;
    return svg.substr(value, svg.find('"', value) - value);
}

std::vector<Polyline> polylines(const std::string& svg) {
    std::vector<Polyline> found;
    for (std::size_t at = svg.find("<polyline "); at != std::string::npos;
         at = svg.find("<polyline ", at + 1)) {
        Polyline line{
            !attribute(svg, at, "stroke-dasharray").empty(), attribute(svg, at, "stroke"), {}};
        std::istringstream points(attribute(svg, at, "points"));
        Picture::Point p{};
        char comma = 0;
        while (points >> p.x >> comma >> p.y) line.points.push_back(p);
        found.push_back(std::move(line));
    }
    return found;
}

// The x of each circle drawn with radius `r` and fill `fill` on the row at `y`.
std::vector<double> circlesAt(const std::string& svg, const std::string& r, const std::string& fill,
                              double y) {
    std::vector<double> xs;
    for (std::size_t at = svg.find("<circle "); at != std::string::npos;
         at = svg.find("<circle ", at + 1)) {
        if (attribute(svg, at, "r") != r || attribute(svg, at, "fill") != fill) continue;
        if (std::abs(std::stod(attribute(svg, at, "cy")) - y) < 0.1) {
            xs.push_back(std::stod(attribute(svg, at, "cx")));
        }
    }
    return xs;
}

// Where each failed injection's cross is drawn: the centres of the red
// crosses, the legend's included.
std::vector<Picture::Point> crosses(const std::string& svg) {
    std::vector<Picture::Point> found;
    for (std::size_t at = svg.find("<path "); at != std::string::npos;
         at = svg.find("<path ", at + 1)) {
        if (attribute(svg, at, "stroke") != "#d32f2f") continue;
        std::istringstream d(attribute(svg, at, "d"));
        Picture::Point p{};
        char m = 0, comma = 0;
        d >> m >> p.x >> comma >> p.y;
        found.push_back({p.x + 4, p.y + 4});
    }
    return found;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(PictureCaption, CountsEveryKindOfFrameAndNamesOnlyTheToolsUsed) {
    Picture plain({{1920, 1080, 0, 0}});
    plain.add(frame(0, 0, announce), true);
    plain.add(frame(10, 10, hover), true);
    plain.add(frame(20, 10, down), true);
    plain.add(frame(30, 10, contact), true);
    plain.add(frame(40, 10, up), true);
    const std::string drawn = plain.svg();
    EXPECT_TRUE(contains(drawn,
                         ">5 frames: 2 hovering, 2 in contact, 1 out of range, 0 failed; "
                         "1 down, 1 up</text>"))
        << drawn;
    for (const char* absent : {"barrel button", "eraser", ">failed<", "thinned"}) {
        EXPECT_FALSE(contains(drawn, absent)) << absent;
    }

    Picture tools({{1920, 1080, 0, 0}});
    tools.add(frame(10, 10, down, 0x1), true);
    tools.add(frame(20, 10, contact, 0x1), true);
    tools.add(frame(30, 10, contact, 0x4), true);
    tools.add(frame(40, 10, hover, 0x2), true);
    tools.add(frame(50, 10, contact), false);
    tools.add(std::nullopt, false);
    const std::string marked = tools.svg();
    EXPECT_TRUE(contains(marked,
                         ">6 frames: 1 hovering, 3 in contact, 0 out of range, 2 failed; "
                         "1 down, 0 up; 2 with the barrel button; 2 erasing</text>"))
        << marked;
    for (const char* legend : {">barrel button<", ">eraser<", ">failed<"}) {
        EXPECT_TRUE(contains(marked, legend)) << legend;
    }
}

// A cancelled stroke is drawn in the cancelled colour, with a struck ring
// where it was called off, and counted apart from the strokes that ended;
// the stroke after it is drawn as usual.
TEST(PictureCaption, ACancelledStrokeIsShownAsCancelled) {
    constexpr std::uint32_t canceled = 0x8000;
    Picture picture({{1920, 1080, 0, 0}});
    picture.add(frame(10, 10, hover, 0x1), true);
    picture.add(frame(20, 10, down, 0x1), true);
    picture.add(frame(30, 10, contact), true);
    picture.add(frame(30, 10, up | canceled), true);
    picture.add(frame(30, 10, 0x22000), true);
    picture.add(frame(40, 40, hover), true);
    picture.add(frame(50, 40, down), true);
    picture.add(frame(60, 40, contact), true);
    picture.add(frame(60, 40, up), true);
    picture.add(frame(70, 70, hover | canceled), true);
    const std::string svg = picture.svg();
    EXPECT_TRUE(contains(svg,
                         ">10 frames: 5 hovering, 4 in contact, 1 out of range, 0 failed; "
                         "2 down, 1 up; 2 with the barrel button; 2 cancelled</text>"))
        << svg;
    for (const char* legend : {">cancelled<", ">stroke cancelled<"}) {
        EXPECT_TRUE(contains(svg, legend)) << legend;
    }
    std::vector<std::string> solid;
    for (std::size_t at = svg.find("<polyline "); at != std::string::npos;
         at = svg.find("<polyline ", at + 1)) {
        if (attribute(svg, at, "stroke-dasharray").empty()) {
            solid.push_back(attribute(svg, at, "stroke"));
        }
    }
    EXPECT_EQ(solid, (std::vector<std::string>{"#9e9e9e", "#1f4e9c"}));
    const Picture::Point end = picture.toPicture(30, 10), hovered = picture.toPicture(70, 70);
    for (const Picture::Point& p : {end, hovered}) {
        EXPECT_EQ(circlesAt(svg, "6", "none", p.y).size(), 1u) << p.y;
    }
}

TEST(PictureCaption, LabelsEachAttachedDisplayInTheFlatSpace) {
    Picture picture({{1920, 1080, 0, 0}, {800, 600, 5000, 0, false}, {1280, 1024, -1280, -24}});
    const std::string svg = picture.svg();
    EXPECT_TRUE(contains(svg, ">screen 0: 1920x1080 at 1280,24 (desktop 0,0)</text>")) << svg;
    EXPECT_TRUE(contains(svg, ">screen 1: 1280x1024 at 0,0 (desktop -1280,-24)</text>")) << svg;
    EXPECT_FALSE(contains(svg, "800x600"));
}

TEST(PictureMemory, NearbyPointsMergeAndALongRunStaysWithinTheCap) {
    // On a desktop 19200 pixels wide half a picture pixel is 8 desktop
    // pixels: a pen moving 1 pixel a frame keeps every 8th point.
    Picture wide({{19200, 10800, 0, 0}});
    wide.add(frame(0, 100, down), true);
    for (int x = 1; x <= 800; ++x) wide.add(frame(x, 100, contact), true);
    EXPECT_GE(wide.pathPoints(), 95u);
    EXPECT_LE(wide.pathPoints(), 105u);

    // Two million frames: strokes of 1000 frames round a circle.
    Picture picture({{1920, 1080, 0, 0}});
    std::size_t mostPoints = 0, mostMarks = 0;
    for (int i = 0; i < 2'000'000; ++i) {
        const double angle = 2 * std::numbers::pi * i / 997;
        const auto x = static_cast<std::int32_t>(std::lround(960 + 400 * std::cos(angle)));
        const auto y = static_cast<std::int32_t>(std::lround(540 + 400 * std::sin(angle)));
        const std::uint32_t flags = i % 1000 == 0 ? down : i % 1000 == 999 ? up : contact;
        picture.add(frame(x, y, flags), true);
        mostPoints = std::max(mostPoints, picture.pathPoints());
        mostMarks = std::max(mostMarks, picture.marks());
    }
    EXPECT_LE(mostPoints, Picture::pathCap);
    EXPECT_LE(mostMarks, Picture::markCap);
    EXPECT_GT(picture.pathPoints(), Picture::pathCap / 4);
    const std::string svg = picture.svg();
    EXPECT_TRUE(contains(svg, ">2000000 frames: ")) << svg.substr(svg.size() - 600);
    // Every frame offered a point, each stroke a down and an up.
    const std::string thinned = "long run: path thinned to 1 point in " +
                                std::to_string(std::llround(2e6 / double(picture.pathPoints()))) +
                                ", markers to 1 in " +
                                std::to_string(std::llround(4000 / double(picture.marks()))) +
                                " (at most 20000 points and 2000 markers)</text>";
    EXPECT_TRUE(contains(svg, thinned)) << thinned << "\n" << svg.substr(svg.size() - 600);
    EXPECT_LT(svg.size(), 1'000'000u);
}

// A pen held still while the pressure wobbles stays one point, drawn as
// wide as the last pressure; a change between contact and hover, or of
// tool, is never merged away.
TEST(PictureMemory, PointsMergeByPlaceWithinOneKind) {
    Picture picture({{1920, 1080, 0, 0}});
    picture.add(frame(500, 500, down), true);
    for (int i = 0; i < 5000; ++i) {
        PenFrame f = frame(500, 500, contact);
        f.pressure = i % 2 == 0 ? 100 : 900;
        picture.add(f, true);
    }
    picture.add(frame(500, 500, contact), true);
    EXPECT_EQ(picture.pathPoints(), 1u);
    EXPECT_TRUE(contains(picture.svg(), "r=\"3\" fill=\"#1f4e9c\"/>")) << picture.svg();

    picture.add(frame(500, 500, hover), true);
    picture.add(frame(500, 500, hover, 0x4), true);
    picture.add(frame(500, 500, contact, 0x4), true);
    picture.add(frame(500, 500, contact, 0x4), true);
    EXPECT_EQ(picture.pathPoints(), 4u);
    EXPECT_FALSE(contains(picture.svg(), "thinned"));
}

// Strokes round two circles far apart, each followed by a short hover: at
// the cap no solid line may join the end of one stroke to the start of the
// next. Only the path is thinned, and the caption says by how much.
TEST(PictureMemory, ThinningNeverDrawsContactAcrossAHover) {
    Picture picture({{1920, 1080, 0, 0}});
    constexpr int strokes = 200, strokeFrames = 1000, hoverFrames = 10;
    for (int stroke = 0; stroke < strokes; ++stroke) {
        const double centreX = stroke % 2 == 0 ? 500 : 1400;
        for (int i = 0; i < strokeFrames; ++i) {
            const double angle = 2 * std::numbers::pi * i / 997;
            const auto x = static_cast<std::int32_t>(std::lround(centreX + 250 * std::cos(angle)));
            const auto y = static_cast<std::int32_t>(std::lround(540 + 250 * std::sin(angle)));
            picture.add(frame(x, y, i == 0 ? down : i + 1 == strokeFrames ? up : contact), true);
        }
        for (int i = 0; i < hoverFrames; ++i) picture.add(frame(960, 900 + 3 * i, hover), true);
    }
    const std::string svg = picture.svg();
    // The circles are 400 pixels apart at their nearest, 250 in the picture;
    // steps round a circle are far shorter.
    std::size_t solid = 0, dashed = 0;
    for (const Polyline& line : polylines(svg)) {
        ++(line.dashed ? dashed : solid);
        if (line.dashed) continue;
        for (std::size_t i = 1; i < line.points.size(); ++i) {
            const double step = std::hypot(line.points[i].x - line.points[i - 1].x,
                                           line.points[i].y - line.points[i - 1].y);
            ASSERT_LT(step, 100) << "solid segment from " << line.points[i - 1].x << ","
                                 << line.points[i - 1].y << " to " << line.points[i].x << ","
                                 << line.points[i].y;
        }
    }
    EXPECT_GE(solid, std::size_t{strokes});
    EXPECT_GE(dashed, 1u);
    const std::string thinned = "long run: path thinned to 1 point in " +
                                std::to_string(std::llround(strokes * (strokeFrames + hoverFrames) /
                                                            double(picture.pathPoints()))) +
                                " (at most 20000 points)</text>";
    EXPECT_TRUE(contains(svg, thinned)) << thinned << "\n" << svg.substr(svg.size() - 600);
}

// Taps alone: every point begins or ends a stretch, yet the path stays
// within the cap, and no tap is joined to another by a solid line.
TEST(PictureMemory, ThousandsOfTapsStayBoundedAndApart) {
    Picture picture({{1920, 1080, 0, 0}});
    std::size_t mostPoints = 0;
    for (int i = 0; i < 30000; ++i) {
        const std::int32_t x = 10 + 10 * (i % 180), y = 10 + 10 * (i / 180 % 100);
        picture.add(frame(x, y, down), true);
        picture.add(frame(x, y, up), true);
        mostPoints = std::max(mostPoints, picture.pathPoints());
    }
    EXPECT_LE(mostPoints, Picture::pathCap);
    const std::string svg = picture.svg();
    const std::vector<Polyline> lines = polylines(svg);
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(), [](const Polyline& l) { return !l.dashed; }), 0);
    EXPECT_TRUE(contains(svg, "long run: path thinned to 1 point in "))
        << svg.substr(svg.size() - 600);
}

// Downs and ups alternate; past the cap both kinds stay, spread over the
// whole row of taps, and only the markers are said to be thinned.
TEST(PictureMemory, ThinnedMarkersKeepDownsAndUpsOverTheWholeRun) {
    Picture picture({{1920, 1080, 0, 0}});
    constexpr int taps = 1600, firstX = 100, lastX = firstX + taps - 1;
    for (int x = firstX; x <= lastX; ++x) {
        picture.add(frame(x, 540, down), true);
        picture.add(frame(x, 540, up), true);
    }
    const std::string svg = picture.svg();
    const double row = picture.toPicture(0, 540).y;
    const double tap = picture.toPicture(1, 0).x - picture.toPicture(0, 0).x;
    for (const auto& [look, r, fill] :
         {std::tuple{"downs", "4", "#2e7d32"}, {"ups", "6", "none"}}) {
        std::vector<double> xs = circlesAt(svg, r, fill, row);
        ASSERT_GE(xs.size(), 300u) << look;
        std::sort(xs.begin(), xs.end());
        EXPECT_LE(xs.front(), picture.toPicture(firstX, 0).x + 2 * tap) << look;
        EXPECT_GE(xs.back(), picture.toPicture(lastX, 0).x - 2 * tap) << look;
        for (std::size_t i = 1; i < xs.size(); ++i) {
            ASSERT_LE(xs[i] - xs[i - 1], 4 * tap + 0.2) << look << " at " << xs[i];
        }
    }
    EXPECT_TRUE(contains(svg, "long run: markers thinned to 1 in 2 (at most 2000 markers)</text>"))
        << svg.substr(svg.size() - 600);
}

// Two contacts of one device and a contact of another, each in its own
// colour along its own path: the strokes in contact solid, a contact that
// hovers on after lifting dashed, a tap that never moved a dot; down markers
// where each went down.
TEST(PictureTouch, EachContactIsDrawnInItsOwnColourWhereItWent) {
    Picture picture({{1920, 1080, 0, 0}});
    constexpr std::uint64_t first = 0x1000, second = 0x1004;
    picture.addTouch(
        first, {touchRecord(0, 100, 200, touchDown), touchRecord(1, 100, 600, touchDown)}, true);
    for (int x = 150; x <= 500; x += 50) {
        picture.addTouch(
            first, {touchRecord(0, x, 200, touchMove), touchRecord(1, x, 600, touchMove)}, true);
    }
    picture.addTouch(first,
                     {touchRecord(0, 500, 200, touchUp), touchRecord(1, 500, 600, touchUpHovering)},
                     true);
    picture.addTouch(first, {touchRecord(1, 700, 600, touchHover)}, true);
    picture.addTouch(second, {touchRecord(0, 900, 400, touchDown)}, true);
    picture.addTouch(second, {touchRecord(0, 900, 400, touchUp)}, true);
    const std::string svg = picture.svg();

    const struct {
        bool dashed;
        std::string colour;
        std::int32_t y, fromX, toX;
    } expected[] = {{true, touchColours[1], 600, 500, 700},
                    {false, touchColours[0], 200, 100, 500},
                    {false, touchColours[1], 600, 100, 500}};
    const std::vector<Polyline> lines = polylines(svg);
    ASSERT_EQ(lines.size(), std::size(expected)) << svg;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& e = expected[i];
        EXPECT_EQ(lines[i].dashed, e.dashed);
        EXPECT_EQ(lines[i].stroke, e.colour);
        const Picture::Point from = picture.toPicture(e.fromX, e.y),
                             to = picture.toPicture(e.toX, e.y);
        ASSERT_GE(lines[i].points.size(), 2u);
        EXPECT_NEAR(lines[i].points.front().x, from.x, 0.06);
        EXPECT_NEAR(lines[i].points.back().x, to.x, 0.06);
        for (const Picture::Point& p : lines[i].points) EXPECT_NEAR(p.y, from.y, 0.06);
    }
    const Picture::Point tap = picture.toPicture(900, 400);
    EXPECT_EQ(circlesAt(svg, "1.8", touchColours[2], tap.y), std::vector<double>{tap.x});
    for (const auto& [x, y] : {std::pair{100, 200}, {100, 600}, {900, 400}}) {
        const Picture::Point at = picture.toPicture(x, y);
        EXPECT_EQ(circlesAt(svg, "4", "#2e7d32", at.y), std::vector<double>{at.x}) << y;
    }
    EXPECT_TRUE(contains(svg,
                         ">13 touch frames: 2 hovering, 19 in contact, 0 failed; 3 contacts, "
                         "3 down, 3 up</text>"))
        << svg;
    for (const char* legend : {">touch 0<", ">touch 1<", ">touch 2<", ">touch hovering<"}) {
        EXPECT_TRUE(contains(svg, legend)) << legend;
    }
    for (const char* absent : {">touch 3<", "pen in contact", " pen frames", "cancelled"}) {
        EXPECT_FALSE(contains(svg, absent)) << absent;
    }
}

// The legend names the touch colours and the caption counts touch only
// when there was touch; beside touch the pen's entries say they are the
// pen's, and without pen frames they go.
TEST(PictureTouch, LegendAndCaptionNameTouchOnlyWhenThereWasTouch) {
    const struct {
        const char* name;
        bool pen, touch;
        std::vector<const char*> present, absent;
    } cases[] = {
        {"pen alone",
         true,
         false,
         {">in contact<", ">hovering<", ">2 frames: ", "<title>What the pen did "},
         {"touch", "pen in contact", "pen frames"}},
        {"touch alone",
         false,
         true,
         {">touch 0<",
          ">2 touch frames: 0 hovering, 1 in contact, 0 failed; 1 contact, 1 down, "
          "1 up</text>",
          "<title>What the pen and touch did "},
         {"in contact<", ">hovering<", " frames: 0 hovering, 0 in contact, 0 out"}},
        {"both",
         true,
         true,
         {">pen in contact<", ">pen hovering<",
          ">2 pen frames: ", ">2 touch frames: ", ">touch 0<"},
         {">in contact<", ">touch 1<", ">touch hovering<"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Picture picture({{1920, 1080, 0, 0}});
        if (c.pen) {
            picture.add(frame(10, 10, hover), true);
            picture.add(frame(20, 10, down), true);
        }
        if (c.touch) {
            picture.addTouch(0x1000, {touchRecord(3, 300, 300, touchDown)}, true);
            picture.addTouch(0x1000, {touchRecord(3, 300, 300, touchUp)}, true);
        }
        const std::string svg = picture.svg();
        for (const char* part : c.present) EXPECT_TRUE(contains(svg, part)) << part << "\n" << svg;
        for (const char* part : c.absent) EXPECT_FALSE(contains(svg, part)) << part << "\n" << svg;
    }
}

// A contact called off is drawn as the pen's cancelled strokes are, grey
// with a struck ring where it ended; the other contact, and the same contact
// going down again, keep their colours.
TEST(PictureTouch, ACancelledContactIsShownAsCancelled) {
    Picture picture({{1920, 1080, 0, 0}});
    picture.addTouch(
        0x1000, {touchRecord(0, 100, 300, touchDown), touchRecord(1, 100, 700, touchDown)}, true);
    for (int x = 200; x <= 400; x += 100) {
        picture.addTouch(
            0x1000, {touchRecord(0, x, 300, touchMove), touchRecord(1, x, 700, touchMove)}, true);
    }
    picture.addTouch(
        0x1000, {touchRecord(0, 400, 300, touchCancel), touchRecord(1, 400, 700, touchUp)}, true);
    picture.addTouch(0x1000, {touchRecord(0, 600, 300, touchDown)}, true);
    picture.addTouch(0x1000, {touchRecord(0, 800, 300, touchMove)}, true);
    picture.addTouch(0x1000, {touchRecord(0, 800, 300, touchUp)}, true);
    const std::string svg = picture.svg();

    std::vector<std::string> solid;
    for (const Polyline& line : polylines(svg)) {
        if (!line.dashed) solid.push_back(line.stroke);
    }
    EXPECT_EQ(solid, (std::vector<std::string>{"#9e9e9e", touchColours[0], touchColours[1]}));
    // Rings: the cancelled one at 400 and the lift at 800.
    const Picture::Point row = picture.toPicture(0, 300);
    EXPECT_EQ(circlesAt(svg, "6", "none", row.y),
              (std::vector<double>{picture.toPicture(400, 0).x, picture.toPicture(800, 0).x}));
    std::size_t struck = 0;
    for (std::size_t at = svg.find("<g stroke=\"#9e9e9e\""); at != std::string::npos;
         at = svg.find("<g stroke=\"#9e9e9e\"", at + 1)) {
        ++struck;
    }
    EXPECT_EQ(struck, 2u);  // the one drawn and the legend's
    EXPECT_TRUE(contains(svg, "; 2 contacts, 3 down, 2 up; 1 cancelled</text>")) << svg;
    for (const char* legend : {">cancelled<", ">stroke cancelled<"}) {
        EXPECT_TRUE(contains(svg, legend)) << legend;
    }
}

// A touch injection refused: a cross where each of its contacts was, and
// nothing of it on the tracks or among the downs.
TEST(PictureTouch, AFailedInjectionIsMarkedAtEachContact) {
    Picture picture({{1920, 1080, 0, 0}});
    picture.addTouch(
        0x1000, {touchRecord(0, 300, 300, touchDown), touchRecord(1, 900, 700, touchDown)}, false);
    const std::string svg = picture.svg();
    const std::vector<Picture::Point> marked = crosses(svg);
    ASSERT_EQ(marked.size(), 3u) << svg;  // the legend's last
    for (std::size_t i = 0; i < 2; ++i) {
        const Picture::Point want = picture.toPicture(i == 0 ? 300 : 900, i == 0 ? 300 : 700);
        EXPECT_NEAR(marked[i].x, want.x, 0.06) << i;
        EXPECT_NEAR(marked[i].y, want.y, 0.06) << i;
    }
    EXPECT_EQ(picture.touchPathPoints(), 0u);
    EXPECT_TRUE(contains(svg,
                         ">1 touch frames: 0 hovering, 0 in contact, 1 failed; 0 contacts, "
                         "0 down, 0 up</text>"))
        << svg;
    EXPECT_TRUE(contains(svg, ">failed<"));
}

// Two fingers drawing circles far apart for 200000 frames: the tracks and
// markers stay within their caps, no solid line joins the two fingers, and
// the caption says by how much the tracks were thinned.
TEST(PictureTouch, ALongRunStaysWithinTheCaps) {
    Picture picture({{1920, 1080, 0, 0}});
    std::size_t mostPoints = 0, mostMarks = 0;
    constexpr int frames = 200'000;
    for (int i = 0; i < frames; ++i) {
        const double angle = 2 * std::numbers::pi * i / 997;
        const std::uint32_t flags = i % 1000 == 0     ? touchDown
                                    : i % 1000 == 999 ? touchUp
                                                      : touchMove;
        std::vector<TouchFrame> records;
        for (std::uint32_t id = 0; id < 2; ++id) {
            const double centreX = id == 0 ? 500 : 1400;
            records.push_back(touchRecord(
                id, static_cast<std::int32_t>(std::lround(centreX + 250 * std::cos(angle))),
                static_cast<std::int32_t>(std::lround(540 + 250 * std::sin(angle))), flags));
        }
        picture.addTouch(0x1000, records, true);
        mostPoints = std::max(mostPoints, picture.touchPathPoints());
        mostMarks = std::max(mostMarks, picture.marks());
    }
    EXPECT_LE(mostPoints, Picture::touchPathCap);
    EXPECT_LE(mostMarks, Picture::markCap);
    EXPECT_GT(picture.touchPathPoints(), Picture::touchPathCap / 4);
    const std::string svg = picture.svg();
    for (const Polyline& line : polylines(svg)) {
        for (std::size_t i = 1; i < line.points.size(); ++i) {
            const double step = std::hypot(line.points[i].x - line.points[i - 1].x,
                                           line.points[i].y - line.points[i - 1].y);
            ASSERT_LT(step, 100) << "from " << line.points[i - 1].x << "," << line.points[i - 1].y
                                 << " to " << line.points[i].x << "," << line.points[i].y;
        }
    }
    // Both fingers offered a point each frame but the lifts, which leave
    // range.
    constexpr int lifts = frames / 1000;
    const double offered = 2.0 * (frames - lifts);
    const std::string thinned =
        "long run: touch tracks thinned to 1 point in " +
        std::to_string(std::llround(offered / double(picture.touchPathPoints()))) +
        " (at most 20000 touch points)</text>";
    EXPECT_TRUE(contains(svg, thinned)) << thinned << "\n" << svg.substr(svg.size() - 900);
    EXPECT_LT(svg.size(), 1'000'000u);
}

// Thousands of devices, each with two fingers tapping once: the contacts
// are all counted, the colours cycle and the legend says so, and only so
// many tracks are kept at once.
TEST(PictureTouch, ManyContactsShareTheTracksAndCycleTheColours) {
    Picture picture({{1920, 1080, 0, 0}});
    constexpr int devices = 3000;
    for (int d = 0; d < devices; ++d) {
        const std::uint64_t device = 0x1000 + 4 * std::uint64_t(d);
        const std::int32_t x = 10 + 10 * (d % 180), y = 10 + 20 * (d / 180);
        picture.addTouch(
            device, {touchRecord(0, x, y, touchDown), touchRecord(1, x, y + 10, touchDown)}, true);
        picture.addTouch(device,
                         {touchRecord(0, x, y, touchUp), touchRecord(1, x, y + 10, touchUp)}, true);
        ASSERT_LE(picture.touchTracks(), Picture::touchTrackCap);
    }
    const std::string svg = picture.svg();
    EXPECT_TRUE(contains(svg, "; 6000 contacts, 6000 down, 6000 up</text>"))
        << svg.substr(svg.size() - 900);
    for (const char* legend : {">touch 0/10/…<", ">touch 9/19/…<"}) {
        EXPECT_TRUE(contains(svg, legend)) << legend;
    }
    EXPECT_FALSE(contains(svg, ">touch 10"));
    // Every tap is a dot of its contact's colour: on the last row, the first
    // finger of every fifth device is drawn in the seventh colour.
    std::vector<double> seventh;
    for (int d = devices - 120; d < devices; ++d) {
        if (d % 5 == 3) {
            // To tenths, as the picture writes it.
            seventh.push_back(std::round(picture.toPicture(10 + 10 * (d % 180), 0).x * 10) / 10);
        }
    }
    constexpr int lastRowY = 10 + 20 * ((devices - 1) / 180);
    const double lastRow = picture.toPicture(0, lastRowY).y;
    std::vector<double> drawn = circlesAt(svg, "1.8", touchColours[6], lastRow);
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, seventh);
}

// A frame of the library's most contacts: each finger's tap in a colour of
// its own, and the legend names each colour once.
TEST(PictureTouch, TenFingersOfOneFrameHaveTenColours) {
    Picture picture({{1920, 1080, 0, 0}});
    std::vector<TouchFrame> down, up;
    for (std::uint32_t id = 0; id < 10; ++id) {
        const auto x = static_cast<std::int32_t>(100 + 160 * id);  // whole tenths in the picture
        down.push_back(touchRecord(id, x, 500, touchDown));
        up.push_back(touchRecord(id, x, 500, touchUp));
    }
    picture.addTouch(0x1000, down, true);
    picture.addTouch(0x1000, up, true);
    const std::string svg = picture.svg();
    for (std::size_t k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        const Picture::Point tap = picture.toPicture(100 + 160 * static_cast<std::int32_t>(k), 500);
        EXPECT_EQ(circlesAt(svg, "1.8", touchColours[k], tap.y), std::vector<double>{tap.x});
        std::string label = ">touch ";
        label += std::to_string(k);
        label += '<';
        EXPECT_TRUE(contains(svg, label));
    }
    EXPECT_FALSE(contains(svg, ">touch 0/"));
}

// Each release writes the picture again, by the path it was opened with,
// even after the process changed folder.
TEST(PictureFileOutput, WritesAtEachReleaseAndAtTheEnd) {
    namespace fs = std::filesystem;
    const fs::path folder = testsupport::temporaryPath("pictures");
    fs::create_directories(folder / "elsewhere");
    const fs::path started = fs::current_path();
    fs::current_path(folder);
    const std::string path = (folder / "pen.svg").string();
    auto opened = PictureFile::open("pen.svg", {{1920, 1080, 0, 0}});
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<PictureFile>>(opened));
    auto file = std::move(std::get<std::unique_ptr<PictureFile>>(opened));
    const auto inject = [&](std::uint32_t flags, bool accepted) {
        file->record(Call{.kind = Call::Kind::Inject,
                          .count = 1,
                          .result = accepted ? 1u : 0u,
                          .frame = frame(100, 100, flags)});
    };
    inject(announce, true);
    inject(hover, true);
    EXPECT_EQ(readFile(path), "");
    file->record(Call{.kind = Call::Kind::Destroy});
    EXPECT_TRUE(contains(readFile(path), ">2 frames: ")) << readFile(path);
    fs::current_path(folder / "elsewhere");
    inject(hover, false);
    file.reset();
    fs::current_path(started);
    const std::string last = readFile(path);
    EXPECT_TRUE(contains(last, ">3 frames: 1 hovering, 0 in contact, 1 out of range, 1 failed"))
        << last;
    EXPECT_TRUE(last.ends_with("</svg>\n"));
    EXPECT_FALSE(fs::exists(folder / "elsewhere" / "pen.svg"));
    fs::remove_all(folder);

    const auto refused = PictureFile::open("/nonexistent-dir/pen.svg", {});
    ASSERT_TRUE(std::holds_alternative<std::string>(refused));
    EXPECT_TRUE(std::get<std::string>(refused).starts_with(
        "QUILLO_SIM_SVG: cannot open \"/nonexistent-dir/pen.svg\" for writing: "))
        << std::get<std::string>(refused);
}

// A call with touch records is drawn as touch, any other injection as the
// pen's.
TEST(PictureFileOutput, DrawsTouchCallsAsTouch) {
    const std::string path = testsupport::temporaryPath("touch.svg");
    auto opened = PictureFile::open(path.c_str(), {{1920, 1080, 0, 0}});
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<PictureFile>>(opened));
    auto file = std::move(std::get<std::unique_ptr<PictureFile>>(opened));
    file->record(Call{
        .kind = Call::Kind::Inject,
        .device = 0x1000,
        .count = 2,
        .result = 1,
        .touchFrames = {touchRecord(0, 100, 100, touchDown), touchRecord(1, 200, 100, touchDown)}});
    file->record(Call{.kind = Call::Kind::Inject, .count = 1, .result = 0});
    file->record(Call{.kind = Call::Kind::Destroy});
    const std::string svg = readFile(path);
    EXPECT_TRUE(contains(svg, ">1 pen frames: 0 hovering, 0 in contact, 0 out of range, 1 failed"))
        << svg;
    EXPECT_TRUE(contains(svg, ">1 touch frames: 0 hovering, 2 in contact, 0 failed; 2 contacts"))
        << svg;
    file.reset();
    std::remove(path.c_str());
}

}  // namespace
