// Where things are in a JSON text, for messages that point at them.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quillo::pen {

struct TextPosition {
    std::size_t line = 1;    // 1-based
    std::size_t column = 1;  // 1-based, in bytes
};

// The position of the byte at `offset` (0-based) in `text`.
TextPosition positionOf(std::string_view text, std::size_t offset);

// The position of a syntax error and what went wrong, without the library's
// own prefix.
struct SyntaxError {
    std::size_t offset = 0;  // 0-based byte offset into the text
    std::string what;
};
SyntaxError describe(const nlohmann::json::parse_error& error, std::size_t textSize);

// Parses one JSON value; on a syntax error returns a discarded value and
// fills `error`.
nlohmann::json parseJson(std::string_view text, SyntaxError& error);

}  // namespace quillo::pen
