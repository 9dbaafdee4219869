// The screen capture on display layouts drawn from the input, through the
// simulated desktop: every attached display becomes a screen in order, no
// offset is negative, the count is the number of screens, and identifiers
// are the two offsets in padded lowercase hexadecimal.
#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "quillo/quillo.h"
#include "simulated/simulated_desktop.h"
#include "windows/windows_api.h"

namespace {

using quillo::sim::Display;

// Each display takes 17 bytes: width, height, x and y, and a byte whose
// low bits say whether it is detached and whether its mode cannot be read.
constexpr std::size_t bytesPerDisplay = 17;
constexpr std::size_t maxDisplays = 16;

template <class T>
T take(const std::uint8_t* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

std::vector<Display> decodeLayout(const std::uint8_t* data, std::size_t size) {
    std::vector<Display> displays;
    for (std::size_t at = 0; at + bytesPerDisplay <= size && displays.size() < maxDisplays;
         at += bytesPerDisplay) {
        Display d;
        d.width = take<std::uint32_t>(data + at);
        d.height = take<std::uint32_t>(data + at + 4);
        d.x = take<std::int32_t>(data + at + 8);
        d.y = take<std::int32_t>(data + at + 12);
        d.attached = (data[at + 16] & 1) == 0;
        d.modeReadable = (data[at + 16] & 2) == 0;
        displays.push_back(d);
    }
    return displays;
}

std::string expectedUid(std::int64_t x, std::int64_t y) {
    char text[40];
    std::snprintf(text, sizeof text, "%03" PRIx64 "%03" PRIx64, static_cast<std::uint64_t>(x),
                  static_cast<std::uint64_t>(y));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<Display> displays = decodeLayout(data, size);
    quillo::sim::setDisplays(displays);
    const quillo::_VScreensData set = quillo::detail::nativeGetScreens();

    // The displays the capture must show, and how far each axis moves.
    std::vector<std::size_t> attached;
    std::int64_t shiftX = 0;
    std::int64_t shiftY = 0;
    for (std::size_t i = 0; i < displays.size(); ++i) {
        if (!displays[i].attached) continue;
        attached.push_back(i);
        if (displays[i].modeReadable) {
            shiftX = std::min<std::int64_t>(shiftX, displays[i].x);
            shiftY = std::min<std::int64_t>(shiftY, displays[i].y);
        }
    }

    fuzz::check(set.count == static_cast<std::int64_t>(set.screens.size()),
                "count is the number of screens");
    fuzz::check(set.screens.size() == attached.size(), "every attached display is a screen");
    for (std::size_t i = 0; i < set.screens.size(); ++i) {
        const quillo::_Screen& s = set.screens[i];
        const Display& d = displays[attached[i]];
        fuzz::check(s.offsetX >= 0 && s.offsetY >= 0, "no offset is negative");
        fuzz::check(s.id == static_cast<std::int64_t>(attached[i]),
                    "a screen keeps its display's index");
        const std::int64_t x = d.modeReadable ? d.x : 0;
        const std::int64_t y = d.modeReadable ? d.y : 0;
        fuzz::check(s.offsetX == x - shiftX && s.offsetY == y - shiftY,
                    "the layout moves as a whole");
        fuzz::check(s.width == (d.modeReadable ? d.width : 0) &&
                        s.height == (d.modeReadable ? d.height : 0),
                    "a screen has its display's size");
        fuzz::check(s.scaleX == 1.0 && s.scaleY == 1.0, "screens are not scaled");

        const auto [screen, error] = set.GetScreen(static_cast<std::int64_t>(i));
        fuzz::check(!error, "every held screen can be looked up");
        fuzz::check(screen.Uid == expectedUid(s.offsetX, s.offsetY),
                    "the identifier is both offsets in padded hexadecimal", screen.Uid);
        fuzz::check(screen.Width == s.width && screen.Height == s.height,
                    "the lookup gives the screen's size");
    }
    fuzz::check(set.GetScreen(set.count).second.Text() == "Wrong screenId",
                "there is no screen past the last");
    return 0;
}
