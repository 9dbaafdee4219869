// Internals of the portable front that tests reach directly.
#pragma once

#include <cstdint>
#include <string>

#include "quillo/quillo.h"

namespace quillo::detail {

// The screen set captured at library start-up; never changes afterwards.
const _VScreensData& screensCache();

// Identifier of a screen from its flat-space offsets: each in lowercase
// hexadecimal, left-padded with '0' to at least three characters, x first.
std::string getScreenUid(std::int64_t x, std::int64_t y);

// Maps a point in a screen's pixels onto the flat desktop space, keeping the
// low 32 bits of each coordinate.
_POINT mapToDesktop(const _Screen& screen, std::int32_t x, std::int32_t y);

}  // namespace quillo::detail
