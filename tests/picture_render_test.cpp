// The picture of the pen as a real SVG renderer draws it: ink where the pen
// went and nowhere else, stroke widths that follow the pressure, and the
// colours that tell the tools, the touch contacts and the failed injections
// apart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "simulated/picture.h"
#include "support/png.h"
#include "support/process.h"
#include "support/touch_record.h"

namespace {

using quillo::sim::Display;
using quillo::sim::PenFrame;
using quillo::sim::Picture;
using quillo::sim::TouchFrame;
using testsupport::Image;
using testsupport::Rgb;
using testsupport::touchRecord;

// Each word goes into pointerFlags as it stands. The circle test uses them in this order:
// announce, down, a run of contact, then up.
constexpr std::uint32_t announce = 0x1, down = 0x12016, contact = 0x22016, up = 0x42002;

// Expected colours of the rendered picture. White is what shows outside the displays and
// displayFill is the bare surface of a display, so a background check also tells whether a point
// lies on a screen.
constexpr Rgb white{255, 255, 255}, displayFill{0xf3, 0xf5, 0xf8}, pen{0x1f, 0x4e, 0x9c},
    barrel{0xe0, 0x7b, 0x00}, eraser{0x8e, 0x24, 0xaa}, failed{0xd3, 0x2f, 0x2f},
    canceled{0x9e, 0x9e, 0x9e}, firstTouch{0x00, 0x89, 0x7b}, secondTouch{0xd8, 0x1b, 0x60};

// Builds one pen frame. Positions are rounded to whole pixels because ptPixelLocation holds
// integers, so a computed point on a circle can move by up to half a pixel on each axis.
PenFrame frame(double x, double y, std::uint32_t flags, std::uint32_t pressure = 0,
               std::uint32_t penFlags = 0) {
    PenFrame f;
    f.type = 3;
    f.pointerType = 3;
    f.pointerFlags = flags;
    f.ptPixelLocation[0] = static_cast<std::int32_t>(std::lround(x));
    f.ptPixelLocation[1] = static_cast<std::int32_t>(std::lround(y));
    f.pressure = pressure;
    f.penFlags = penFlags;
    return f;
}

// Compares channel by channel, limits included, so a large error in one channel is not averaged
// away. With tolerance 24, the pen's red of 31 matches anything from 7 to 55.
bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

std::string describe(Rgb c) {
    return "rgb(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) +
           ")";
}

class PictureRender : public ::testing::Test {
protected:
    void SetUp() override {
        // Opening the file is the test for an installed renderer. A skip raised in SetUp keeps the
        // test body from running, so render() is not reached without the program.
        const std::string renderer = QUILLO_RSVG_CONVERT;
        if (renderer.empty() || !std::ifstream(renderer)) {
            GTEST_SKIP() << "rsvg-convert is not installed (Debian package librsvg2-bin): "
                            "the picture cannot be rendered";
        }
    }

    // Writes the SVG, converts it with rsvg-convert and reads the PNG back. The checks here record
    // a failure without returning, so both temporary files are removed even when the conversion
    // fails.
    static Image render(const Picture& picture) {
        const std::string svgPath = testsupport::temporaryPath("picture.svg");
        const std::string pngPath = testsupport::temporaryPath("picture.png");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the renderer opens it.
        std::ofstream(svgPath, std::ios::binary) << picture.svg();
        const auto result = testsupport::runProcess(QUILLO_RSVG_CONVERT, {svgPath, "-o", pngPath});
        EXPECT_EQ(result.status, 0) << result.err;
        auto image = testsupport::readPng(pngPath);
        std::remove(svgPath.c_str());
        std::remove(pngPath.c_str());
        if (!image) ADD_FAILURE() << "rsvg-convert wrote no readable PNG";
        return image.value_or(Image{});
    }

    // Takes a point in flat desktop space and reads the rendered colour there. The result of
    // toPicture() is used directly as image coordinates, so the PNG must keep one pixel per
    // picture unit.
    static Rgb pixel(const Picture& picture, const Image& image, double x, double y) {
        const Picture::Point p = picture.toPicture(x, y);
        return image.at(p.x, p.y);
    }
};

TEST_F(PictureRender, TheCircleIsInkedWhereThePenWentAndNowhereElse) {
    struct Point {
        double x, y;
    };
    const struct {
        const char* name;
        std::vector<Display> displays;
        Point centre;  // in the flat desktop space
        double radius;
        // Points that must stay white. In the second case the flat space starts at the leftmost
        // screen, so x = 640 is on screen 1 and y = 1060 is below its 1024 rows; x = 2240 is on
        // screen 0 and y = 1100 is below its 1080 rows.
        std::vector<Point> offDisplays;
    } cases[] = {
        {"one screen", {{1920, 1080, 0, 0}}, {960, 540}, 100, {}},
        // Screen 1 covers the flat space's x from 0 to 1280 and y up to 1024.
        {"a screen at a negative origin",
         {{1920, 1080, 0, 0}, {1280, 1024, -1280, 0}},
         {640, 512},
         100,
         {{640, 1060}, {1280 + 960, 1100}}},
        {"a large desktop", {{7680, 4320, 0, 0}}, {3840, 2160}, 1000, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Picture picture(c.displays);
        // The angle is given as a fraction of a full turn: 0.25 gives the point at centre.y +
        // radius.
        const auto around = [&](double turn, double radius) {
            const double angle = 2 * std::numbers::pi * turn;
            return Point{c.centre.x + radius * std::cos(angle),
                         c.centre.y + radius * std::sin(angle)};
        };
        // This frame must leave no ink. On the one-screen case a line from here to the first touch
        // would pass within about a pixel of the outside sample at 225 degrees.
        picture.add(frame(0, 0, announce, 512), true);
        picture.add(frame(c.centre.x + c.radius, c.centre.y, down, 1024), true);
        // One point every 2 degrees, with i = 180 closing the circle at its start. The chords stay
        // within about 0.15 pixels of the true circle even at radius 1000, apart from rounding.
        for (int i = 1; i <= 180; ++i) {
            const Point p = around(i / 180.0, c.radius);
            picture.add(frame(p.x, p.y, contact, 1024), true);
        }
        picture.add(frame(c.centre.x + c.radius, c.centre.y, up, 1), true);
        const Image image = render(picture);

        for (int k = 0; k < 12; ++k) {
            // The half step puts the samples at 15, 45, 75 degrees and so on, away from the place
            // where the stroke starts and ends.
            const double turn = (k + 0.5) / 12;
            SCOPED_TRACE("at " + std::to_string(k * 30 + 15) + " degrees");
            const Point on = around(turn, c.radius);
            const Point inside = around(turn, c.radius / 2);
            // One and a half radii still lies on the same display in each case, so the fill is
            // expected here and not white.
            const Point outside = around(turn, c.radius * 1.5);
            EXPECT_TRUE(near(pixel(picture, image, on.x, on.y), pen, 24))
                << describe(pixel(picture, image, on.x, on.y));
            EXPECT_TRUE(near(pixel(picture, image, inside.x, inside.y), displayFill, 4))
                << describe(pixel(picture, image, inside.x, inside.y));
            EXPECT_TRUE(near(pixel(picture, image, outside.x, outside.y), displayFill, 4))
                << describe(pixel(picture, image, outside.x, outside.y));
        }
        for (const Point& p : c.offDisplays) {
            EXPECT_TRUE(near(pixel(picture, image, p.x, p.y), white, 4))
                << describe(pixel(picture, image, p.x, p.y));
        }
    }
}

TEST_F(PictureRender, PressureSetsTheStrokeWidthUpToTheLargest) {
    // Widths in picture pixels, from the lightest touch to the firmest the
    // platform knows (1024) and beyond.
    const struct {
        std::uint32_t pressure;
        // The widths follow 1 + 5 * pressure / 1024 with the pressure capped at 1024: 256 gives 1
        // + 1.25 = 2.25, and 4096 gives 6.
        double width;
    } cases[] = {{0, 1}, {256, 2.25}, {512, 3.5}, {768, 4.75}, {1024, 6}, {4096, 6}, {32767, 6}};
    Picture picture({{1920, 1080, 0, 0}});
    const double y = 540, segment = 200;
    picture.add(frame(100, y, down, cases[0].pressure), true);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        for (int step = 1; step <= 20; ++step) {
            // Segment i ends at 100 + 200 * (i + 1), where the next pressure takes over. Its
            // middle is 100 desktop pixels from either change, so neighbouring widths do not reach
            // the measurement.
            picture.add(frame(100 + segment * i + step * 10, y, contact, cases[i].pressure), true);
        }
    }
    picture.add(frame(100 + segment * std::size(cases), y, up, 1), true);
    const Image image = render(picture);

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("pressure " + std::to_string(cases[i].pressure));
        // The ink across the stroke, counted in the red channel: the fill's
        // red is 0% covered, the pen's red 100%.
        const Picture::Point middle = picture.toPicture(100 + segment * (i + 0.5), y);
        double covered = 0;
        for (int row = -20; row <= 20; ++row) {
            const Rgb c = image.at(middle.x, middle.y + row);
            // Adds up fractions of pixels, so the width comes out right even when the stroke's
            // edges fall inside a pixel. Red runs from 243 for fill to 31 for ink; a pixel at 137
            // is half covered and adds 0.5.
            covered += double(displayFill.r - c.r) / (displayFill.r - pen.r);
        }
        // The tolerance is less than half the 1.25 step between neighbouring widths, so one width
        // cannot pass for the next.
        EXPECT_NEAR(covered, cases[i].width, 0.5);
    }
}

TEST_F(PictureRender, ToolsAndFailedInjectionsHaveTheirOwnColours) {
    const struct {
        const char* name;
        // The last row sets the bits of both the barrel and the inverted rows, and expects the
        // eraser colour to win.
        std::uint32_t penFlags;
        Rgb colour;
    } cases[] = {
        {"pen", 0x0, pen},
        {"barrel button", 0x1, barrel},
        {"inverted", 0x2, eraser},
        {"eraser", 0x4, eraser},
        {"barrel button and inverted", 0x3, eraser},
    };
    Picture picture({{1920, 1080, 0, 0}});
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const double y = 200 + 150 * i;
        picture.add(frame(200, y, down, 1024, cases[i].penFlags), true);
        for (int x = 250; x <= 1000; x += 50) {
            picture.add(frame(x, y, contact, 1024, cases[i].penFlags), true);
        }
        picture.add(frame(1000, y, up, 1, cases[i].penFlags), true);
    }
    // False marks the injection as failed. The flags and pressure are those of an ordinary
    // contact, so only this argument can account for the failure colour, and x = 1500 keeps the
    // mark clear of the strokes ending at 1000.
    picture.add(frame(1500, 540, contact, 1024), false);
    const Image image = render(picture);

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Rgb c = pixel(picture, image, 600, 200 + 150 * i);
        EXPECT_TRUE(near(c, cases[i].colour, 24)) << describe(c);
    }
    const Rgb mark = pixel(picture, image, 1500, 540);
    EXPECT_TRUE(near(mark, failed, 24)) << describe(mark);
}

// Three fingers drawing side by side: each stroke in its contact's colour,
// the one called off grey, and nothing between them.
TEST_F(PictureRender, TouchContactsHaveTheirOwnColours) {
    // This down hides the file-level one, which has a different value; the touch records need
    // their own set of flags.
    constexpr std::uint32_t down = 0x10006, move = 0x20006, lift = 0x40000, cancel = 0x48000;
    Picture picture({{1920, 1080, 0, 0}});
    const std::int32_t rows[] = {300, 500, 700};
    std::vector<TouchFrame> records;
    for (std::uint32_t id = 0; id < 3; ++id)
        records.push_back(touchRecord(id, 200, rows[id], down, 1024));
    picture.addTouch(0x1000, records, true);
    for (std::int32_t x = 250; x <= 1000; x += 50) {
        // Each addTouch() call carries one record for every finger, so the list is emptied and
        // refilled at each step.
        records.clear();
        for (std::uint32_t id = 0; id < 3; ++id)
            records.push_back(touchRecord(id, x, rows[id], move, 1024));
        picture.addTouch(0x1000, records, true);
    }
    // Contact 2 is canceled in the same frame that lifts the other two. The colour is read at x =
    // 600, well before this point, so the cancel must turn the already drawn stroke grey as well.
    picture.addTouch(
        0x1000,
        {touchRecord(0, 1000, rows[0], lift, 1024), touchRecord(1, 1000, rows[1], lift, 1024),
         touchRecord(2, 1000, rows[2], cancel, 1024)},
        true);
    const Image image = render(picture);

    const Rgb expected[] = {firstTouch, secondTouch, canceled};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("contact " + std::to_string(i));
        const Rgb c = pixel(picture, image, 600, rows[i]);
        EXPECT_TRUE(near(c, expected[i], 24)) << describe(c);
        // 100 pixels below each row is halfway to the next one, or clear below the last, so a line
        // wrongly joining two contacts would be likely to show here.
        const Rgb between = pixel(picture, image, 600, rows[i] + 100);
        EXPECT_TRUE(near(between, displayFill, 4)) << describe(between);
    }
}

}  // namespace
