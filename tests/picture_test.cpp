// The picture of the pen as text: its caption and legend, the bounds on its
// memory, and the file it is written to.
#include "simulated/picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>

#include "support/process.h"

namespace {

using quillo::sim::Call;
using quillo::sim::PenFrame;
using quillo::sim::Picture;
using quillo::sim::PictureFile;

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

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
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
    EXPECT_TRUE(contains(svg, "long run: path thinned to 1 point in "))
        << svg.substr(svg.size() - 600);
    EXPECT_LT(svg.size(), 1'000'000u);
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

}  // namespace
