// Integer syntax of option values: an optional sign; 0x, 0o or 0b (either
// case) or a lone leading 0 for octal, decimal otherwise; underscores only
// between digits or right after a base prefix; the signed 64-bit range.
#pragma once

#include <cstdint>
#include <string_view>

namespace cmdline {

enum class IntegerError { None, Syntax, Range };

struct ParsedInteger {
    std::int64_t value = 0;
    IntegerError error = IntegerError::None;
};

ParsedInteger parseInteger(std::string_view text);

}  // namespace cmdline
