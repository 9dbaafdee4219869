// Positions in JSON texts and the syntax errors of the JSON library.
#include "json_text.h"

#include <algorithm>

namespace quillo::pen {

TextPosition positionOf(std::string_view text, std::size_t offset) {
    TextPosition position;
    offset = std::min(offset, text.size());
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++position.line;
            position.column = 1;
        } else {
            ++position.column;
        }
    }
    return position;
}

namespace {

// The library's text without its "[json.exception...] parse error at line
// 1, column 2: " prefix.
std::string withoutPrefix(std::string what) {
    if (what.starts_with("[")) {
        const std::size_t end = what.find("] ");
        if (end != std::string::npos) what.erase(0, end + 2);
    }
    if (what.starts_with("parse error at")) {
        const std::size_t colon = what.find(": ");
        if (colon != std::string::npos) what.erase(0, colon + 2);
    }
    return what;
}

}  // namespace

SyntaxError describe(const nlohmann::json::parse_error& error, std::size_t textSize) {
    // The library counts bytes from 1.
    const std::size_t offset = error.byte > 0 ? error.byte - 1 : 0;
    return {std::min(offset, textSize), withoutPrefix(error.what())};
}

nlohmann::json parseJson(std::string_view text, SyntaxError& error) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        error = describe(e, text.size());
    } catch (const nlohmann::json::exception& e) {
        // A number too large for a double: no position is known.
        error = {0, withoutPrefix(e.what())};
    }
    return nlohmann::json(nlohmann::json::value_t::discarded);
}

}  // namespace quillo::pen
