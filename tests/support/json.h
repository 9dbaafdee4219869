// A minimal JSON reader for the simulated desktop's trace lines in tests:
// objects, arrays, strings without escapes beyond \" and \\, integers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace testsupport {

struct Json;
using JsonObject = std::map<std::string, Json>;
using JsonArray = std::vector<Json>;

// A number keeps its digits, so that unsigned 64-bit values survive.
struct JsonNumber {
    std::string digits;
};

struct Json {
    std::variant<std::nullptr_t, JsonNumber, std::string, JsonArray, JsonObject> value;

    const Json& operator[](const std::string& key) const;  // throws when absent
    const Json& operator[](std::size_t index) const;
    std::int64_t integer() const;
    std::uint64_t unsignedInteger() const;
    const std::string& string() const;
    const JsonObject& object() const;
    bool has(const std::string& key) const;
};

// Parses one JSON value; throws std::runtime_error on anything malformed or
// on trailing text.
Json parseJson(std::string_view text);

// Parses a file of one JSON value per line.
std::vector<Json> readJsonLines(const std::string& path);

}  // namespace testsupport
