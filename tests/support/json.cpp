/*
 * Turns JSON text into Json values by recursive descent and gives typed access to the result.
 * parseJson sets a Reader on the text, lets it read one value and then insists that nothing is
 * left over. Within the Reader one shared position moves forward only; value() picks a routine by
 * the next character, and objects and arrays call back into it for their contents. Malformed text
 * ends in an exception that names the position.
 */
#include "support/json.h"

#include <fstream>
#include <stdexcept>

namespace testsupport {
namespace {

// Keeps a view, not a copy, so the text has to outlive the reader. Whitespace is not skipped: a
// space between two tokens is an error.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // The first character settles the kind, except for null, which is matched as a whole word.
    // true and false match no branch and fail.
    Json value() {
        if (at_ >= text_.size()) fail("unexpected end");
        const char c = text_[at_];
        if (c == '{') return object();
        if (c == '[') return array();
        if (c == '"') return Json{string()};
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        if (text_.substr(at_, 4) == "null") {
            at_ += 4;
            return Json{nullptr};
        }
        fail("unexpected character");
    }

    void end() {
        if (at_ != text_.size()) fail("trailing text");
    }

private:
    [[noreturn]] void fail(const char* what) const {
        throw std::runtime_error(std::string("JSON: ") + what + " at " + std::to_string(at_) +
                                 " in: " + std::string(text_));
    }

    void expect(char c) {
        if (at_ >= text_.size() || text_[at_] != c) fail("unexpected character");
        ++at_;
    }

    Json object() {
        JsonObject members;
        expect('{');
        if (at_ < text_.size() && text_[at_] == '}') {
            ++at_;
            return Json{members};
        }
        for (;;) {
            std::string key = string();
            expect(':');
            // emplace refuses a key that is already present, so {"a":1,"a":2} fails instead of
            // keeping one of the values.
            if (!members.emplace(key, value()).second) fail("duplicate key");
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
                continue;
            }
            expect('}');
            return Json{members};
        }
    }

    Json array() {
        JsonArray items;
        expect('[');
        if (at_ < text_.size() && text_[at_] == ']') {
            ++at_;
            return Json{items};
        }
        for (;;) {
            // A comma must be followed by another value: in [1,] value() meets the bracket and
            // fails.
            items.push_back(value());
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
                continue;
            }
            expect(']');
            return Json{items};
        }
    }

    std::string string() {
        expect('"');
        std::string out;
        while (at_ < text_.size() && text_[at_] != '"') {
            // Steps over the backslash, so an escaped quote joins the result instead of ending the
            // loop.
            if (text_[at_] == '\\') ++at_;
            if (at_ >= text_.size()) fail("unterminated string");
            out += text_[at_++];
        }
        expect('"');
        return out;
    }

    // Keeps the digits as text, so the accessor chosen later decides between signed and unsigned.
    // For 12.5 it stops at the point, and the caller then fails on what follows.
    Json number() {
        const std::size_t start = at_;
        if (text_[at_] == '-') ++at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
        const std::string digits(text_.substr(start, at_ - start));
        if (digits.empty() || digits == "-") fail("bad number");
        return Json{JsonNumber{digits}};
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

// at() throws for a missing key.
const Json& Json::operator[](const std::string& key) const { return object().at(key); }

const Json& Json::operator[](std::size_t index) const {
    return std::get<JsonArray>(value).at(index);
}

std::int64_t Json::integer() const { return std::stoll(std::get<JsonNumber>(value).digits); }
std::uint64_t Json::unsignedInteger() const {
    return std::stoull(std::get<JsonNumber>(value).digits);
}
const std::string& Json::string() const { return std::get<std::string>(value); }
const JsonObject& Json::object() const { return std::get<JsonObject>(value); }
bool Json::has(const std::string& key) const { return object().contains(key); }

Json parseJson(std::string_view text) {
    Reader reader(text);
    Json json = reader.value();
    reader.end();
    return json;
}

std::vector<Json> readJsonLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<Json> lines;
    // An empty line is not skipped: value() fails on it with an unexpected end.
    for (std::string line; std::getline(in, line);) lines.push_back(parseJson(line));
    return lines;
}

}  // namespace testsupport
