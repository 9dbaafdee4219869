// A PNG reader for 8-bit RGB and RGBA images without interlacing: the
// chunks, one zlib stream over the image data, and the five row filters.
#include "support/png.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace testsupport {
namespace {

// Each byte is widened to 32 unsigned bits before the shift, since a first byte of 0x80 or more
// would not fit a signed int. The bytes 0, 0, 1, 2 give 258.
std::uint32_t bigEndian(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
           std::uint32_t{p[3]};
}

// Picks whichever neighbour is closest to a + b - c. With a = 10, b = 20, c = 12 the estimate is
// 18, the distances are 8, 2 and 6, and b wins. Ties go to a, then b; another order would decode
// different pixels.
int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

}  // namespace

Rgb Image::at(double x, double y) const {
    // floor, unlike a plain cast, sends -0.5 to -1, so a point just left of the image counts as
    // outside and not as column 0.
    const double column = std::floor(x), row = std::floor(y);
    if (column < 0 || row < 0 || column >= width || row >= height) return {255, 255, 255};
    return pixels[static_cast<std::size_t>(row) * width + static_cast<std::size_t>(column)];
}

std::optional<Image> readPng(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> file{std::istreambuf_iterator<char>(in), {}};
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (file.size() < 8 || !std::equal(signature, signature + 8, file.begin())) return {};

    Image image;
    std::size_t channels = 0;
    std::vector<unsigned char> compressed;
    // A chunk has 12 bytes besides its data: length, type and a closing checksum. The loop
    // condition guarantees those; the check below covers the data before it is used.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = bigEndian(&file[at]);
        const auto chunk = file.begin() + static_cast<std::ptrdiff_t>(at);
        const std::string type(chunk + 4, chunk + 8);
        const unsigned char* data = &file[at + 8];
        if (at + 12 + length > file.size()) return {};
        if (type == "IHDR") {
            image.width = bigEndian(data);
            image.height = bigEndian(data + 4);
            const int depth = data[8], colour = data[9], interlace = data[12];
            if (depth != 8 || (colour != 2 && colour != 6) || interlace != 0) return {};
            channels = colour == 6 ? 4 : 3;
        } else if (type == "IDAT") {
            // The zlib stream may be split between chunks at any byte, so the pieces are joined
            // first and inflated once.
            compressed.insert(compressed.end(), data, data + length);
        } else if (type == "IEND") {
            break;
        }
        at += 12 + length;
    }
    // Still zero when no header chunk was met, so the row size is unknown.
    if (channels == 0) return {};

    const std::size_t stride = image.width * channels;
    // Each row is preceded by one byte naming its filter. An RGB image 2 wide and 3 high has a
    // stride of 6 and needs 3 * 7 = 21 bytes; any other inflated size is rejected.
    std::vector<unsigned char> raw(image.height * (stride + 1));
    uLongf rawSize = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &rawSize, compressed.data(),
                   static_cast<uLong>(compressed.size())) != Z_OK ||
        rawSize != raw.size()) {
        return {};
    }

    // The row above the first one counts as all zeros.
    std::vector<unsigned char> previous(stride, 0), row(stride);
    image.pixels.reserve(std::size_t{image.width} * image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const unsigned char* line = &raw[y * (stride + 1)];
        const int filter = line[0];
        for (std::size_t i = 0; i < stride; ++i) {
            // a is the same channel one pixel to the left, b the one above, c the one above left.
            // Left of the first pixel they count as 0.
            const int a = i >= channels ? row[i - channels] : 0;
            const int b = previous[i];
            const int c = i >= channels ? previous[i - channels] : 0;
            int predicted = 0;
            switch (filter) {
                case 0:
                    predicted = 0;
                    break;
                case 1:
                    predicted = a;
                    break;
                case 2:
                    predicted = b;
                    break;
                case 3:
                    predicted = (a + b) / 2;
                    break;
                case 4:
                    predicted = paeth(a, b, c);
                    break;
                default:
                    return {};
            }
            // The sum wraps modulo 256, as the filters require: 200 + 100 is stored as 44.
            row[i] = static_cast<unsigned char>(line[1 + i] + predicted);
        }
        for (std::size_t x = 0; x < image.width; ++x) {
            const unsigned char* p = &row[x * channels];
            const int alpha = channels == 4 ? p[3] : 255;
            const auto over = [alpha](int value) {
                // Blends over white: black at alpha 128 becomes 255 * 127 / 255 = 127, while
                // opaque colours stay as they are.
                return (value * alpha + 255 * (255 - alpha)) / 255;
            };
            image.pixels.push_back({over(p[0]), over(p[1]), over(p[2])});
        }
        // The decoded row becomes the one above for the next pass. The old buffer can be reused
        // because each byte is written before a later one reads it.
        previous.swap(row);
    }
    return image;
}

}  // namespace testsupport
