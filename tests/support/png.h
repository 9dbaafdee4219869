// Reads the PNG files an SVG renderer writes (8-bit RGB or RGBA, not
// interlaced), so that tests can look at single pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<Rgb> pixels;  // row by row; transparent pixels over white

    // The pixel that covers picture point (x, y); white outside the image.
    Rgb at(double x, double y) const;
};

// The image in `path`, or nothing when it is not a PNG of that kind.
std::optional<Image> readPng(const std::string& path);

}  // namespace testsupport
