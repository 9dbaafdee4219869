// Where things are in a JSON text, for messages that point at them, and the
// JSON library's errors without its own prefix.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace quillo::pen {

// A syntax error: where the library says it is (1-based; 0 when it gives no
// place, as for a number too large for a double) and what went wrong.
struct SyntaxError {
    std::size_t line = 0;
    std::size_t column = 0;
    std::string what;
};
SyntaxError describe(const nlohmann::json::exception& error);
// Where, in the text the parser read, the token of an error without a place
// begins (a number too large for a double): it ends where the parse stopped,
// at `position`.
std::optional<std::size_t> unplacedTokenAt(const SyntaxError& error, std::size_t position,
                                           const std::string& token);

// Where a SAX handler's value came from: a number, a string, or something
// else (null, true, false, an object, an array).
enum class ValueKind : unsigned char { Absent, Number, String, Null, Other };

// One scalar member of an object as a SAX handler saw it.
struct JsonField {
    ValueKind kind = ValueKind::Absent;
    double number = 0;
    bool present() const { return kind != ValueKind::Absent; }
    bool isNumber() const { return kind == ValueKind::Number; }
};

}  // namespace quillo::pen
