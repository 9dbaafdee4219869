// The syntax errors of the JSON library.
#include "formats/json_text.h"

#include <cstdio>

namespace quillo::pen {

SyntaxError describe(const nlohmann::json::exception& error) {
    // "[json.exception.parse_error.101] parse error at line 2, column 4: ..."
    std::string what = error.what();
    if (what.starts_with("[")) {
        // Cuts the bracketed prefix with the space after it; a text without "] " stays whole.
        const std::size_t end = what.find("] ");
        if (end != std::string::npos) what.erase(0, end + 2);
    }
    SyntaxError result;
    if (what.starts_with("parse error at")) {
        unsigned long line = 0, column = 0;
        if (std::sscanf(what.c_str(), "parse error at line %lu, column %lu", &line, &column) == 2) {
            result.line = line;
            result.column = column;
        }
        const std::size_t colon = what.find(": ");
        if (colon != std::string::npos) what.erase(0, colon + 2);
    }
    result.what = std::move(what);
    return result;
}

std::optional<std::size_t> unplacedTokenAt(const SyntaxError& error, std::size_t position,
                                           const std::string& token) {
    // An error with a place needs none worked out, and a token longer than `position` would wrap
    // the unsigned subtraction. Position 12 with a token of 5 gives 7.
    if (error.line != 0 || position < token.size()) return std::nullopt;
    return position - token.size();
}

}  // namespace quillo::pen
