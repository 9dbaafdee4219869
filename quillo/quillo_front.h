// Internals of the portable front that tests reach directly.
#pragma once

#include <cstdint>
#include <string>

#include "quillo/quillo.h"

namespace quillo::detail {

// A point of the flat desktop space.
struct DesktopPoint {
    std::int32_t x;
    std::int32_t y;
};

// The screen set captured at library start-up; never changes afterwards.
const _VScreensData& screensCache();

// Identifier of a screen from its flat-space offsets: each in lowercase
// hexadecimal, left-padded with '0' to at least three characters, x first.
std::string getScreenUid(std::int64_t x, std::int64_t y);

// Maps a point in a screen's pixels onto the flat desktop space, keeping the
// low 32 bits of each coordinate.
DesktopPoint mapToDesktop(const _Screen& screen, std::int32_t x, std::int32_t y);

// The screen index of a pointer that spans the whole desktop.
inline constexpr std::int64_t wholeDesktop = -1;

// A pointer's position in the flat desktop space: mapped from the bound
// screen's pixels, or taken as it is for a desktop-wide pointer.
DesktopPoint toDesktop(std::int64_t screenId, std::int32_t x, std::int32_t y);

// The contact with pressure and orientation brought into the platform's
// documented ranges: pressure at most 1024, orientation 0..359.
TouchContact inDocumentedRanges(const TouchContact& contact);

// The state with pressure, tilt and rotation brought into the platform's
// documented ranges: pressure at most 1024, tilt -90..90, rotation 0..359.
PenState inDocumentedRanges(const PenState& state);

}  // namespace quillo::detail
