// PointerEvent JSON Lines: each event becomes one sample. The pen touches
// while `buttons` has the tip (1) or eraser (32) bit, or, without `buttons`,
// from a pointerdown to the next pointerup; it leaves range on pointerout,
// pointerleave and pointercancel.
#include "pointer_events_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "json_text.h"

namespace quillo::pen {
namespace {

using nlohmann::json;

// Splits the text into lines, parses each one that is not blank as JSON and hands it to a single
// EventReader, which checks the fields and fills one PenSample. That reader carries the first and
// latest time stamps and the touching, barrel and eraser flags from event to event, so events must
// reach it in the order of the file. Failures come back as a column and a message, and the outer
// loop puts the input's name and the line number in front. The first failure ends the reading and
// discards the samples gathered so far.
constexpr std::array<std::string_view, 8> eventTypes = {
    "pointerover", "pointerenter", "pointerdown",  "pointermove",
    "pointerup",   "pointerout",   "pointerleave", "pointercancel"};

constexpr unsigned tipButton = 1, barrelButton = 2, eraserButton = 32;

// A failure on one line: the column it points at and the message.
struct LineError {
    // Columns count from 1, as do the line numbers they are printed with.
    std::size_t column = 1;
    std::string message;
};

// One line of the file, with what its messages need to point into it.
class EventLine {
public:
    EventLine(std::string_view text, const json& event) : text_(text), event_(event) {}

    bool has(const char* key) const { return event_.contains(key); }

    // The column where the value of `key` starts, or where the object starts.
    std::size_t columnOf(const char* key) const {
        // Parsed JSON values carry no positions, so the place is looked up again in the raw text.
        // For {"x": 5} the key is found at offset 1, the colon at 4 and the value at 6, which
        // gives column 7.
        const std::string quoted = std::string("\"") + key + "\"";
        std::size_t at = text_.find(quoted);
        if (at == std::string_view::npos) return objectColumn();
        at = text_.find(':', at + quoted.size());
        if (at == std::string_view::npos) return objectColumn();
        at = text_.find_first_not_of(" \t\r", at + 1);
        return (at == std::string_view::npos ? text_.size() : at) + 1;
    }

    // The line must hold a character that is not blank; the reading loop skips blank lines before
    // an EventLine is built.
    std::size_t objectColumn() const { return text_.find_first_not_of(" \t\r") + 1; }

    LineError fail(const char* key, std::string message) const {
        return {columnOf(key), std::move(message)};
    }

    // A number in [min, max], or `fallback` when the field is absent or null.
    std::optional<LineError> number(const char* key, double min, double max, double fallback,
                                    const char* expected, double& out) const {
        // The presence test has to come first: operator[] on a const json object must not be given
        // a key that is absent.
        if (!has(key) || event_[key].is_null()) {
            out = fallback;
            return std::nullopt;
        }
        const json& value = event_[key];
        // Asking for "not within the range" instead of "outside it" makes a NaN fail too, since
        // its comparisons are false.
        if (!value.is_number() || !(value.get<double>() >= min && value.get<double>() <= max)) {
            return fail(key, std::string("expected \"") + key + "\" " + expected);
        }
        out = value.get<double>();
        return std::nullopt;
    }

    const json& operator[](const char* key) const { return event_[key]; }

private:
    // Both members only refer to the caller's line and its parsed event, so an EventLine must not
    // outlive them.
    std::string_view text_;
    const json& event_;
};

// Bounding positions by this limit on both sides is what lets pixel() narrow to 32 bits without
// overflow.
constexpr double pixelLimit = std::numeric_limits<std::int32_t>::max();

std::int32_t pixel(double value) { return static_cast<std::int32_t>(std::lround(value)); }

// The state after one event, given the state before it.
class EventReader {
public:
    std::optional<LineError> read(std::string_view text, const json& event, PenSample& sample) {
        const EventLine line(text, event);
        if (!event.is_object())
            return LineError{1, "expected one pen event (a JSON object) per line"};
        if (!line.has("type")) return LineError{line.objectColumn(), "expected a \"type\" field"};
        const json& typeValue = line["type"];
        std::string_view type;
        // A type that is not a string leaves the view empty, which matches no name, so it ends in
        // the same message as an unknown type.
        if (typeValue.is_string()) type = typeValue.get_ref<const std::string&>();
        if (std::find(eventTypes.begin(), eventTypes.end(), type) == eventTypes.end()) {
            std::string expected = "expected \"type\" to be one of";
            for (const std::string_view name : eventTypes) {
                expected += (name == eventTypes.front() ? " " : ", ");
                expected += name;
            }
            return line.fail("type", expected);
        }
        // An event without `pointerType` is accepted as the pen's.
        if (line.has("pointerType") && line["pointerType"] != "pen") {
            return line.fail("pointerType",
                             "expected \"pointerType\" to be \"pen\"; quillo-pen "
                             "replays pen input only");
        }

        if (!line.has("timeStamp") || !line["timeStamp"].is_number()) {
            return line.fail("timeStamp", "expected \"timeStamp\" (milliseconds)");
        }
        const double timeStamp = line["timeStamp"].get<double>();
        if (!first_) first_ = timeStamp;
        // Compared in milliseconds: the limit is 8,640,000,000. It also keeps the later conversion
        // to nanoseconds well within 64 bits.
        if (timeStamp - *first_ >= static_cast<double>(maxRunNs) / 1e6) {
            return line.fail("timeStamp", "expected the run to last less than 100 days");
        }
        // Equal time stamps pass, and the first event passes because `last_` starts at minus
        // infinity.
        if (timeStamp < last_) {
            return line.fail("timeStamp", "expected \"timeStamp\" not to go back in time");
        }
        last_ = timeStamp;

        // The screen position wins when both are given. With neither, the key stays "screenX",
        // which the check below then finds absent. The two axes choose separately.
        const char* xKey = line.has("screenX") || !line.has("x") ? "screenX" : "x";
        const char* yKey = line.has("screenY") || !line.has("y") ? "screenY" : "y";
        if (!line.has(xKey) || !line.has(yKey)) {
            return LineError{line.objectColumn(),
                             "expected \"screenX\" and \"screenY\" (or \"x\" and \"y\")"};
        }
        double x = 0, y = 0, pressure = 0, tiltX = 0, tiltY = 0, twist = 0, buttons = 0;
        const char* pixels = "to be a pixel position";
        if (auto e = line.number(xKey, -pixelLimit, pixelLimit, 0, pixels, x)) return e;
        if (auto e = line.number(yKey, -pixelLimit, pixelLimit, 0, pixels, y)) return e;
        if (auto e = line.number("pressure", 0, 1, 0.5, "from 0 to 1", pressure)) return e;
        if (auto e = line.number("tiltX", -90, 90, 0, "from -90 to 90", tiltX)) return e;
        if (auto e = line.number("tiltY", -90, 90, 0, "from -90 to 90", tiltY)) return e;
        if (auto e = line.number("twist", 0, 359, 0, "from 0 to 359", twist)) return e;
        // The fallback of -1 lies outside the accepted range, so further down it can only mean
        // that `buttons` is absent or null.
        if (auto e = line.number("buttons", 0, 65535, -1, "to be a bit mask of buttons", buttons)) {
            return e;
        }
        if (line.has("buttons") && buttons != std::floor(buttons)) {
            return line.fail("buttons", "expected \"buttons\" to be a bit mask of buttons");
        }

        const bool leaves =
            type == "pointerout" || type == "pointerleave" || type == "pointercancel";
        if (buttons >= 0) {
            const auto mask = static_cast<unsigned>(buttons);
            // Bits 1 and 32 together count as the tip, because the tip test comes last. A mask
            // with neither leaves `eraser_` as it was, so an eraser lifted off the surface still
            // hovers as an eraser.
            touching_ = (mask & (tipButton | eraserButton)) != 0;
            barrel_ = (mask & barrelButton) != 0;
            if (mask & eraserButton) eraser_ = true;
            if (mask & tipButton) eraser_ = false;
        } else if (type == "pointerdown") {
            touching_ = true;
        } else if (type == "pointerup") {
            touching_ = false;
        }
        // This comes after the buttons so that an event that leaves range clears the flags
        // whatever its mask says; the next event then starts afresh.
        if (leaves) {
            touching_ = false;
            barrel_ = false;
            eraser_ = false;
        }

        PenState& state = sample.state;
        state.X = pixel(x);
        state.Y = pixel(y);
        // A hovering pen gets 0 whatever the event reports, while a touching one gets at least 1.
        // A touch without a `pressure` field falls back to 0.5, which is 512.
        state.Pressure = touching_ ? contactPressure(pressure) : 0;
        state.TiltX = pixel(tiltX);
        state.TiltY = pixel(tiltY);
        state.Rotation = static_cast<std::uint32_t>(std::lround(twist)) % 360;
        state.Barrel = barrel_;
        state.Eraser = eraser_;
        state.InRange = !leaves;
        // Subtracting first keeps the number small enough for a double to hold its nanoseconds.
        // With a first event at 1000.5, one at 1004.75 falls at 4,250,000.
        sample.tNs = std::llround((timeStamp - *first_) * 1e6);
        sample.interpolated = false;
        return std::nullopt;
    }

private:
    std::optional<double> first_;
    double last_ = -std::numeric_limits<double>::infinity();
    bool touching_ = false, barrel_ = false, eraser_ = false;
};

std::string at(const std::string& name, std::size_t line, std::size_t column) {
    return name + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
}

}  // namespace

ReadResult readPointerEvents(std::string_view text, const std::string& name) {
    ReadResult result;
    EventReader reader;
    std::size_t lineNumber = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline runs to the end of the text, and `start` then passes the
        // size and ends the loop.
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        // Blank lines are already counted here, so messages keep the file's own numbering.
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        if (result.samples.size() >= maxSamples) {
            return {{},
                    Error(at(name, lineNumber, 1) + "expected fewer than " +
                          std::to_string(maxSamples) + " pen events")};
        }

        SyntaxError syntax;
        const json event = parseJson(line, syntax);
        if (event.is_discarded()) {
            // The offset is relative to this one line, so just the column is taken from it; the
            // line number is the loop's.
            const TextPosition p = positionOf(line, syntax.offset);
            return {{}, Error(at(name, lineNumber, p.column) + "not JSON: " + syntax.what)};
        }
        PenSample sample;
        if (const auto failure = reader.read(line, event, sample)) {
            return {{}, Error(at(name, lineNumber, failure->column) + failure->message)};
        }
        result.samples.push_back(sample);
    }
    return result;
}

}  // namespace quillo::pen
