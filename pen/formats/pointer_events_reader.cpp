// PointerEvent JSON Lines: each event of the pen becomes one sample, read on
// its own. The pen touches while `buttons` has the tip (1) or the eraser
// (32), or the barrel (2) with a pressure above 0; without `buttons`, from a
// pointerdown to the next pointerup. It leaves range on pointerout and
// pointerleave; pointercancel cancels its interaction.
//
// Events of `pointerType` "touch" become the samples of fingers, beside the
// pen's and on the same time base (a palm resting while a pen writes): one
// finger per pointerId, down from its pointerdown to its pointerup (lifted
// there) or pointercancel (cancelled where it last was), moved by the
// events between. A finger has no hover, so its over, enter, out and leave
// events, and events of a finger that is not down, change nothing. Its
// pressure is `pressure` (0.5 without one), its contact area `width` by
// `height`, its orientation `twist`.
//
// Lines of a page that logs every event (the mouse on its own buttons,
// clicks, pointer capture, pointerrawupdate beside pointermove) are counted
// and skipped.
#include "formats/pointer_events_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "formats/json_text.h"
#include "formats/text_input.h"

namespace quillo::pen {
namespace {

constexpr std::array<std::string_view, 9> eventTypes = {
    "pointerover", "pointerenter", "pointerdown",  "pointermove",  "pointerrawupdate",
    "pointerup",   "pointerout",   "pointerleave", "pointercancel"};

// Events that change no pointer's state.
constexpr std::array<std::string_view, 6> unchangingTypes = {
    "gotpointercapture", "lostpointercapture", "click", "auxclick", "dblclick", "contextmenu"};

// The legacy events of the mouse.
constexpr std::array<std::string_view, 8> mouseTypes = {"mousedown",  "mouseup",  "mousemove",
                                                        "mouseover",  "mouseout", "mouseenter",
                                                        "mouseleave", "wheel"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

constexpr unsigned tipButton = 1, barrelButton = 2, eraserButton = 32;

// The members of one event that the reader uses; everything else is passed
// over without being kept.
enum Field : std::size_t {
    timeStamp,
    screenX,
    screenY,
    clientX,
    clientY,
    pressure,
    tiltX,
    tiltY,
    twist,
    buttons,
    altitudeAngle,
    azimuthAngle,
    pointerId,
    typeField,
    pointerTypeField,
    width,
    height,
    fieldCount
};

constexpr std::array<std::string_view, fieldCount> fieldNames = {
    "timeStamp",     "screenX",      "screenY",   "x",     "y",
    "pressure",      "tiltX",        "tiltY",     "twist", "buttons",
    "altitudeAngle", "azimuthAngle", "pointerId", "type",  "pointerType",
    "width",         "height"};

// Collects the top-level members of one event object.
class EventFields : public nlohmann::json_sax<nlohmann::json> {
public:
    void reset() {
        fields.fill({});
        type.clear();
        pointerType.clear();
        depth_ = 0;
        current_ = fieldCount;
        notObject = false;
        error.reset();
    }

    std::array<JsonField, fieldCount> fields;
    std::string type, pointerType;
    bool notObject = false;
    std::optional<SyntaxError> error;

    bool null() override { return scalar(ValueKind::Null, 0); }
    bool boolean(bool /*value*/) override { return scalar(ValueKind::Other, 0); }
    bool number_integer(number_integer_t value) override {
        return scalar(ValueKind::Number, static_cast<double>(value));
    }
    bool number_unsigned(number_unsigned_t value) override {
        return scalar(ValueKind::Number, static_cast<double>(value));
    }
    bool number_float(number_float_t value, const string_t& /*text*/) override {
        return scalar(ValueKind::Number, value);
    }
    bool string(string_t& value) override {
        if (depth_ == 1 && current_ == typeField) type = value;
        if (depth_ == 1 && current_ == pointerTypeField) pointerType = value;
        return scalar(ValueKind::String, 0);
    }
    bool binary(binary_t& /*value*/) override { return scalar(ValueKind::Other, 0); }
    bool start_object(std::size_t /*elements*/) override { return open(); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t /*elements*/) override {
        if (depth_ == 0) notObject = true;
        return open();
    }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        if (depth_ != 1) return true;
        current_ = fieldCount;
        const std::string_view given = name;
        for (std::size_t i = 0; i < fieldCount; ++i) {
            if (given == fieldNames[i]) {
                current_ = i;
                break;
            }
        }
        return true;
    }
    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception& e) override {
        error = describe(e);
        // The parser reads one line at a time: the place is a column.
        if (const auto at = unplacedTokenAt(*error, position, token)) error->column = *at + 1;
        return false;
    }

private:
    bool scalar(ValueKind kind, double number) {
        if (depth_ == 0) notObject = true;
        if (depth_ == 1 && current_ < fieldCount) fields[current_] = {kind, number};
        return true;
    }
    bool open() {
        if (depth_ == 1 && current_ < fieldCount) fields[current_] = {ValueKind::Other, 0};
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    int depth_ = 0;
    std::size_t current_ = fieldCount;
};

// A failure on one line: the column it points at and the message.
struct LineError {
    std::size_t column = 1;
    std::string message;
};

using Failure = std::optional<LineError>;

constexpr double pixelLimit = std::numeric_limits<std::int32_t>::max();

std::int32_t pixel(double value) { return static_cast<std::int32_t>(std::lround(value)); }

std::string number(double value) {
    if (value == std::floor(value) && std::abs(value) < 1e15) {
        return std::to_string(static_cast<long long>(value));
    }
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// One line of the file, with what its messages need to point into it.
class EventLine {
public:
    EventLine(std::string_view text, const EventFields& event) : text_(text), event_(event) {}

    const JsonField& operator[](Field f) const { return event_.fields[f]; }
    bool has(Field f) const { return event_.fields[f].present(); }

    // The column where the value of `f` starts, or where the object starts.
    std::size_t columnOf(Field f) const {
        std::string quoted(1, '"');
        quoted += fieldNames[f];
        quoted += '"';
        std::size_t at = text_.find(quoted);
        if (at == std::string_view::npos) return objectColumn();
        at = text_.find(':', at + quoted.size());
        if (at == std::string_view::npos) return objectColumn();
        at = text_.find_first_not_of(" \t\r", at + 1);
        return (at == std::string_view::npos ? text_.size() : at) + 1;
    }

    std::size_t objectColumn() const { return text_.find_first_not_of(" \t\r") + 1; }

    LineError fail(Field f, std::string message) const { return {columnOf(f), std::move(message)}; }

    // A number in [min, max] (below `below` when given), or `fallback` when
    // the field is absent; null, as JSON.stringify writes NaN, is refused.
    Failure number(Field f, double min, double max, double fallback, const char* expected,
                   double& out) const {
        const JsonField& value = event_.fields[f];
        if (!value.present()) {
            out = fallback;
            return std::nullopt;
        }
        if (!value.isNumber() || !(value.number >= min && value.number <= max)) {
            std::string message = "expected \"";
            message += fieldNames[f];
            return fail(f, message + "\" " + expected);
        }
        out = value.number;
        return std::nullopt;
    }

private:
    std::string_view text_;
    const EventFields& event_;
};

// The pointer of events that name none.
constexpr double noPointerId = std::numeric_limits<double>::lowest();

// A pointer as the raw-update bookkeeping tells them apart: a finger is
// never the pen, even under the same pointerId or none.
struct PointerKey {
    double id = noPointerId;
    bool touch = false;
    bool operator==(const PointerKey&) const = default;
    bool operator<(const PointerKey& other) const {
        return touch != other.touch ? touch < other.touch : id < other.id;
    }
};

// What one line means: a sample of the pen or of a finger, or why it is
// skipped.
enum class LineKind { Pen, Touch, Mouse, NoChange, RawUpdate };

// Whether a pen whose `buttons` are `held` touches: the tip or the eraser,
// or the barrel with a pressure (a pen's right-click).
bool pressedBy(unsigned held, double force) {
    return (held & (tipButton | eraserButton)) != 0 || ((held & barrelButton) && force > 0);
}

// The values a pen's and a finger's events share, range-checked.
struct EventValues {
    Field xKey = screenX;
    double x = 0, y = 0, force = 0, tx = 0, ty = 0, turn = 0, mask = 0;
    double altitude = std::numbers::pi / 2, azimuth = 0;
};

Failure readValues(const EventLine& line, EventValues& v) {
    v.xKey = line.has(screenX) || !line.has(clientX) ? screenX : clientX;
    const Field yKey = line.has(screenY) || !line.has(clientY) ? screenY : clientY;
    if (!line.has(v.xKey) || !line.has(yKey)) {
        return LineError{line.objectColumn(),
                         "expected \"screenX\" and \"screenY\" (or \"x\" and \"y\")"};
    }
    const char* pixels = "to be a pixel position";
    if (auto e = line.number(v.xKey, -pixelLimit, pixelLimit, 0, pixels, v.x)) return e;
    if (auto e = line.number(yKey, -pixelLimit, pixelLimit, 0, pixels, v.y)) return e;
    if (auto e = line.number(pressure, 0, 1, 0.5, "from 0 to 1", v.force)) return e;
    if (auto e = line.number(tiltX, -90, 90, 0, "from -90 to 90", v.tx)) return e;
    if (auto e = line.number(tiltY, -90, 90, 0, "from -90 to 90", v.ty)) return e;
    const char* degrees = "in degrees from 0 to below 360";
    if (auto e = line.number(twist, 0, 360, 0, degrees, v.turn)) return e;
    if (v.turn == 360) return line.fail(twist, std::string("expected \"twist\" ") + degrees);
    if (auto e = line.number(altitudeAngle, 0, std::numbers::pi / 2, std::numbers::pi / 2,
                             "from 0 to pi/2", v.altitude)) {
        return e;
    }
    if (auto e =
            line.number(azimuthAngle, 0, 2 * std::numbers::pi, 0, "from 0 to 2 pi", v.azimuth)) {
        return e;
    }
    if (auto e = line.number(buttons, 0, 65535, -1, "to be a bit mask of buttons", v.mask)) {
        return e;
    }
    if (line.has(buttons) && v.mask != std::floor(v.mask)) {
        return line.fail(buttons, "expected \"buttons\" to be a bit mask of buttons");
    }
    return std::nullopt;
}

// A twist of 0 to below 360 in whole degrees; 359.6 is 0.
std::uint32_t degreesOf(double turn) { return static_cast<std::uint32_t>(std::lround(turn)) % 360; }

// A finger down: the pointer it is and its last contact.
struct Finger {
    double pointer = noPointerId;
    TouchSample::Contact contact;
};

// The state after one event, given the state before it.
class EventReader {
public:
    explicit EventReader(const ReadOptions& options) : options_(options) {
        fingers_.reserve(maxTouchContacts);
    }

    // Reads one event into `pen` or `finger`, as `kind` says; `kind` also
    // says when the line is skipped instead.
    Failure read(const EventLine& line, const EventFields& event, PenSample& pen,
                 TouchSample& finger, LineKind& kind) {
        kind = LineKind::Pen;
        if (event.notObject) return LineError{1, "expected one pen event (a JSON object) per line"};
        if (!line.has(typeField)) {
            return LineError{line.objectColumn(), "expected a \"type\" field"};
        }
        const std::string_view type = event.type;
        if (line[pointerTypeField].kind == ValueKind::String && event.pointerType == "mouse") {
            kind = LineKind::Mouse;
            return std::nullopt;
        }
        if (line[typeField].kind == ValueKind::String) {
            if (among(mouseTypes, type)) {
                kind = LineKind::Mouse;
                return std::nullopt;
            }
            if (among(unchangingTypes, type)) {
                kind = LineKind::NoChange;
                return std::nullopt;
            }
        }
        if (line[typeField].kind != ValueKind::String || !among(eventTypes, type)) {
            std::string expected = "expected \"type\" to be one of";
            for (const std::string_view name : eventTypes) {
                expected += (name == eventTypes.front() ? " " : ", ");
                expected += name;
            }
            return line.fail(typeField, expected);
        }
        const bool touch = line.has(pointerTypeField) && event.pointerType == "touch";
        if (line.has(pointerTypeField) && (line[pointerTypeField].kind != ValueKind::String ||
                                           (event.pointerType != "pen" && !touch))) {
            return line.fail(pointerTypeField,
                             "expected \"pointerType\" to be \"pen\" or \"touch\"; quillo-pen "
                             "replays pen and touch input only");
        }
        if (line.has(pointerId) && !line[pointerId].isNumber()) {
            return line.fail(pointerId, "expected \"pointerId\" to be a number");
        }
        const std::optional<double> id =
            line.has(pointerId) ? std::optional(line[pointerId].number) : std::nullopt;
        const PointerKey pointer{id.value_or(noPointerId), touch};
        if (type == "pointerrawupdate" && movesSeen(pointer)) {
            kind = LineKind::RawUpdate;
            return std::nullopt;
        }
        if (touch) return readFinger(line, type, id, finger, kind);
        return readPen(line, type, id, pen, kind);
    }

    // The sample of a pen that left range unseen, before the last event's,
    // once.
    std::optional<PenSample> takeUnseenLeave() { return std::exchange(unseenLeave_, std::nullopt); }

    // The pointer whose first pointermove the last event was, once.
    std::optional<PointerKey> takeFirstMove() { return std::exchange(firstMoveOf_, std::nullopt); }

    // Whether the last pen event brought the pen back at the time it left:
    // its leaving is to be taken back, and the event itself adds nothing.
    bool reentered() const { return reentered_; }

private:
    Failure readTime(const EventLine& line, double& time) {
        if (!line[timeStamp].isNumber()) {
            return line.fail(timeStamp, "expected \"timeStamp\" (milliseconds)");
        }
        time = line[timeStamp].number;
        if (!first_) first_ = time;
        if (time - *first_ >= static_cast<double>(maxRunNs) / 1e6) {
            return line.fail(timeStamp, "expected the run to last less than 100 days");
        }
        if (time < last_) {
            return line.fail(timeStamp, "expected \"timeStamp\" not to go back in time");
        }
        last_ = time;
        return std::nullopt;
    }

    std::int64_t sinceFirst(double time) const { return std::llround((time - *first_) * 1e6); }

    Failure outsideArea(const EventLine& line, Field xKey, std::int32_t x, std::int32_t y) const {
        if (!options_.area || options_.area->contains(x, y)) return std::nullopt;
        return line.fail(xKey, "position " + std::to_string(x) + "," + std::to_string(y) +
                                   " is outside " + options_.area->describe());
    }

    bool movesSeen(const PointerKey& pointer) const { return movesSeen_.contains(pointer); }

    void noteMove(const PointerKey& pointer) {
        if (movesSeen_.insert(pointer).second) firstMoveOf_ = pointer;
    }

    Failure readPen(const EventLine& line, std::string_view type, std::optional<double> id,
                    PenSample& sample, LineKind& kind) {
        const double pointer = id.value_or(noPointerId);
        // Browsers give a pen a new pointerId each time it comes back from
        // beyond hover range, and logs often hold no pointerout for the old
        // one: a new id while the pen hovers is that pen back after leaving
        // unseen. Only a new id while the pen touches is a second pen.
        const bool newPen = id && penId_ && *penId_ != *id && inRange_;
        if (newPen && touching_) {
            return line.fail(pointerId, "expected one pen in range at a time: pointerId " +
                                            number(*id) + " while pointerId " + number(*penId_) +
                                            " touches");
        }
        double time = 0;
        if (auto e = readTime(line, time)) return e;
        EventValues v;
        if (auto e = readValues(line, v)) return e;
        const double mask = v.mask, force = v.force;

        const bool outOrLeave = type == "pointerout" || type == "pointerleave";
        const bool cancels = type == "pointercancel";
        // A pressed pen cannot leave range before its pointerup or
        // pointercancel: its out and leave events tell of the pen crossing
        // from one element of the page into another. A pen out of range
        // already has nothing to leave (a pointerleave after its pointerout).
        if ((outOrLeave &&
             (mask >= 0 ? pressedBy(static_cast<unsigned>(mask), force) : touching_)) ||
            ((outOrLeave || cancels) && !inRange_ && !newPen)) {
            kind = LineKind::NoChange;
            return std::nullopt;
        }
        if (id) penId_ = id;
        if (newPen) {
            // The old pen leaves where it last was, at the time the new one
            // comes; an out or leave of the new id then has nothing left to
            // end.
            unseenLeave_ = PenSample{sinceFirst(time), lastPen_, false};
            unseenLeave_->state.Pressure = 0;
            unseenLeave_->state.Barrel = unseenLeave_->state.Eraser = false;
            unseenLeave_->state.InRange = false;
            barrel_ = eraser_ = false;
            inRange_ = false;
            if (outOrLeave || cancels) {
                kind = LineKind::NoChange;
                return std::nullopt;
            }
        }
        // An over or enter at the very time of the same pen's out or leave
        // is that pen crossing into another element while it hovers: it
        // never left range.
        const bool entering = type == "pointerover" || type == "pointerenter";
        reentered_ = entering && !inRange_ && leftAt_ == time && leftBy_ == pointer;

        PenState& state = sample.state;
        state = PenState{};
        state.X = pixel(v.x);
        state.Y = pixel(v.y);
        // A pen leaves range, or its interaction is cancelled, where and as
        // it last was: that event's own position and angles are never sent.
        if (outOrLeave || cancels) {
            state.X = lastPen_.X;
            state.Y = lastPen_.Y;
        } else if (auto e = outsideArea(line, v.xKey, state.X, state.Y)) {
            return e;
        }

        if (mask >= 0) {
            const auto held = static_cast<unsigned>(mask);
            touching_ = pressedBy(held, force);
            barrel_ = (held & barrelButton) != 0;
            if (held & eraserButton) eraser_ = true;
            if (held & tipButton) eraser_ = false;
        } else if (type == "pointerdown") {
            touching_ = true;
        } else if (type == "pointerup") {
            touching_ = false;
        }
        const bool leaves = cancels || outOrLeave;
        if (leaves) touching_ = barrel_ = eraser_ = false;
        inRange_ = !leaves;
        if (outOrLeave) {
            leftAt_ = time;
            leftBy_ = pointer;
        } else {
            leftAt_.reset();
        }
        if (type == "pointermove") noteMove({pointer, false});

        state.Pressure = touching_ ? contactPressure(force) : 0;
        if (leaves) {
            state.TiltX = lastPen_.TiltX;
            state.TiltY = lastPen_.TiltY;
        } else if (line.has(tiltX) || line.has(tiltY)) {
            state.TiltX = pixel(v.tx);
            state.TiltY = pixel(v.ty);
        } else if (line.has(altitudeAngle) || line.has(azimuthAngle)) {
            tiltFromAngles(v.altitude, v.azimuth, state.TiltX, state.TiltY);
        }
        state.Rotation = leaves ? lastPen_.Rotation : degreesOf(v.turn);
        state.Barrel = barrel_;
        state.Eraser = eraser_;
        state.InRange = !leaves;
        state.Canceled = cancels;
        sample.tNs = sinceFirst(time);
        sample.interpolated = false;
        lastPen_ = state;
        return std::nullopt;
    }

    Failure readFinger(const EventLine& line, std::string_view type, std::optional<double> id,
                       TouchSample& sample, LineKind& kind) {
        const double pointer = id.value_or(noPointerId);
        double time = 0;
        if (auto e = readTime(line, time)) return e;
        EventValues v;
        if (auto e = readValues(line, v)) return e;
        double across = 0, along = 0;
        const char* size = "to be a size in pixels (0 or more)";
        if (auto e = line.number(width, 0, pixelLimit, 0, size, across)) return e;
        if (auto e = line.number(height, 0, pixelLimit, 0, size, along)) return e;

        const auto finger =
            std::find_if(fingers_.begin(), fingers_.end(),
                         [pointer](const Finger& f) { return f.pointer == pointer; });
        const bool down = finger != fingers_.end();
        const bool comesDown = !down && type == "pointerdown";
        // A finger has no hover: its range is its contact, so its over,
        // enter, out and leave tell only of the elements under it.
        const bool crossing = type == "pointerover" || type == "pointerenter" ||
                              type == "pointerout" || type == "pointerleave";
        if (crossing || (!down && !comesDown)) {
            kind = LineKind::NoChange;
            return std::nullopt;
        }
        if (comesDown && fingers_.size() == maxTouchContacts) {
            const std::string which =
                id ? "pointerId " + number(*id) : std::string("a pointer without pointerId");
            return line.fail(pointerId, "expected at most " + std::to_string(maxTouchContacts) +
                                            " fingers down at a time: " + which +
                                            " comes down while " +
                                            std::to_string(maxTouchContacts) + " are");
        }

        TouchSample::Contact& contact = sample.contact;
        if (type == "pointercancel") {
            // Cancelled where it last was: the application discards what
            // the finger did.
            contact = finger->contact;
            contact.Canceled = true;
        } else if (type == "pointerup") {
            // Lifted where the event is, as it last pressed: Chromium
            // reports the lift itself with pressure 0 and a size of 1 by 1.
            contact = finger->contact;
            contact.X = pixel(v.x);
            contact.Y = pixel(v.y);
            if (auto e = outsideArea(line, v.xKey, contact.X, contact.Y)) return e;
        } else {
            contact = TouchSample::Contact{};
            contact.Id = static_cast<std::uint8_t>(down ? finger->contact.Id : ids_.take());
            contact.X = pixel(v.x);
            contact.Y = pixel(v.y);
            if (auto e = outsideArea(line, v.xKey, contact.X, contact.Y)) return e;
            contact.Pressure = contactPressure(v.force);
            contact.Width = static_cast<std::uint32_t>(std::lround(across));
            contact.Height = static_cast<std::uint32_t>(std::lround(along));
            contact.Orientation = degreesOf(v.turn);
        }
        sample.ends = type == "pointerup" || type == "pointercancel";
        sample.tNs = sinceFirst(time);
        sample.interpolated = false;
        kind = LineKind::Touch;
        if (sample.ends) {
            ids_.release(finger->contact.Id);
            fingers_.erase(finger);
        } else if (down) {
            finger->contact = contact;
        } else {
            fingers_.push_back({pointer, contact});
        }
        if (type == "pointermove") noteMove({pointer, true});
        return std::nullopt;
    }

    const ReadOptions& options_;
    std::optional<double> first_;
    double last_ = -std::numeric_limits<double>::infinity();
    bool touching_ = false, barrel_ = false, eraser_ = false, inRange_ = false;
    std::optional<double> penId_;
    PenState lastPen_;  // the pen's last sample
    std::optional<PenSample> unseenLeave_;
    // A tree: a browser gives every touch a pointerId of its own, so a
    // recording has thousands, in any order.
    std::set<PointerKey> movesSeen_;
    std::optional<PointerKey> firstMoveOf_;
    // When and by which pointer the pen last left through an out or leave
    // event, while no other event of the pen has come since.
    std::optional<double> leftAt_;
    double leftBy_ = noPointerId;
    bool reentered_ = false;
    std::vector<Finger> fingers_;  // the fingers down, in the order they came
    FingerIds ids_;
};

// U+FFFD in UTF-8: what the text shows for a character it could not decode.
constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// What a line that is not JSON shows, with what the file most likely holds
// instead where that is plain: lines ended by CR alone, or JSON spread over
// several lines (pretty-printed, or one whole document).
std::string notJson(const std::string& line, const SyntaxError& error, bool lastLine) {
    std::string message = "not JSON: " + error.what;
    if (line.find('\r') != std::string::npos) {
        return message +
               " (its lines end in CR alone; a JSON Lines file ends each line in LF or CR LF)";
    }
    if (!lastLine && error.what.find("unexpected end of input") != std::string::npos) {
        return message +
               " (a JSON Lines file holds one whole JSON object a line; this one goes on past "
               "its line, as pretty-printed JSON does)";
    }
    return message;
}

std::string at(const std::string& name, std::size_t line, std::size_t column) {
    return name + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
}

// The samples taken from pointerrawupdate events of one pointer, until the
// file shows that pointer's pointermove events too.
struct RawUpdates {
    PointerKey pointer;
    std::vector<std::size_t> samples;  // indices into the pen's or the fingers' samples
};

// Drops the samples of `pointer`'s raw updates; returns how many.
template <typename Sequence>
std::size_t dropRawUpdates(Sequence& samples, std::vector<RawUpdates>& taken,
                           const PointerKey& pointer) {
    const auto found = std::find_if(taken.begin(), taken.end(), [&pointer](const RawUpdates& r) {
        return r.pointer == pointer;
    });
    if (found == taken.end()) return 0;
    const std::vector<std::size_t> drop = std::move(found->samples);
    taken.erase(found);
    std::size_t next = 0, kept = drop.front();
    for (std::size_t i = drop.front(); i < samples.size(); ++i) {
        if (next < drop.size() && drop[next] == i) {
            ++next;
            continue;
        }
        samples[kept++] = samples[i];
    }
    samples.resize(kept);
    // The indices of other pointers' raw updates in the same samples move
    // down with them.
    for (RawUpdates& other : taken) {
        if (other.pointer.touch != pointer.touch) continue;
        for (std::size_t& index : other.samples) {
            index -= static_cast<std::size_t>(std::lower_bound(drop.begin(), drop.end(), index) -
                                              drop.begin());
        }
    }
    return drop.size();
}

// Lines read in batches whose JSON is parsed on other threads, several at
// once, while the caller reads what the lines of the batch before mean, in
// their order.
class ParsedBatch {
public:
    static constexpr std::size_t size = 4096;

    explicit ParsedBatch(unsigned threads)
        : workers_(threads != 0 ? threads
                                : std::clamp(std::thread::hardware_concurrency(), 1U, 8U)) {}
    ~ParsedBatch() { join(); }
    ParsedBatch(const ParsedBatch&) = delete;
    ParsedBatch& operator=(const ParsedBatch&) = delete;

    // Reads up to `size` lines and starts parsing them; false when none was
    // left.
    bool fill(LineReader& reader) {
        count_ = 0;
        firstLine_ = reader.lineNumber() + 1;
        while (count_ < size && !tooLong_) {
            // The batch grows to its size only for inputs that long.
            if (count_ == lines_.size()) {
                lines_.emplace_back();
                events_.emplace_back();
            }
            const LineReader::Status status = reader.next(lines_[count_]);
            if (status == LineReader::Status::End) break;
            if (status == LineReader::Status::TooLong) {
                tooLong_ = true;
                break;
            }
            ++count_;
        }
        start();
        return count_ > 0;
    }

    // Waits for the parse; a failure of a parsing thread (out of memory)
    // is thrown here.
    void finish() {
        join();
        for (std::exception_ptr& failure : failures_) {
            if (failure) std::rethrow_exception(std::exchange(failure, nullptr));
        }
    }

    std::size_t count() const { return count_; }
    std::size_t lineNumber(std::size_t i) const { return firstLine_ + i; }
    const std::string& line(std::size_t i) const { return lines_[i]; }
    const EventFields& event(std::size_t i) const { return events_[i]; }
    // Whether the line after this batch is longer than a line may be.
    bool endsAtATooLongLine() const { return tooLong_; }
    std::size_t tooLongLineNumber() const { return firstLine_ + count_; }

private:
    void parseRange(std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            events_[i].reset();
            if (lines_[i].find_first_not_of(" \t\r") == std::string::npos) continue;
            nlohmann::json::sax_parse(lines_[i], &events_[i]);
        }
    }

    void start() {
        const std::size_t parts = count_ < 256 ? 1 : workers_;
        const std::size_t share = (count_ + parts - 1) / parts;
        failures_.assign(parts, nullptr);
        for (std::size_t part = 0; part < parts; ++part) {
            const auto parsePart = [this, part, share] {
                try {
                    parseRange(std::min(count_, part * share),
                               std::min(count_, (part + 1) * share));
                } catch (...) {
                    failures_[part] = std::current_exception();
                }
            };
            if (parts == 1) {
                // A short batch, or one thread: no thread is worth starting.
                parsePart();
                continue;
            }
            try {
                threads_.emplace_back(parsePart);
            } catch (const std::system_error&) {
                // No thread to be had (a memory limit leaves no room for
                // its stack): this part is parsed here.
                parsePart();
            }
        }
    }

    void join() {
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
    }

    std::vector<std::thread> threads_;
    std::vector<std::exception_ptr> failures_;
    std::vector<std::string> lines_;
    std::vector<EventFields> events_;
    std::size_t count_ = 0;
    std::size_t firstLine_ = 1;
    bool tooLong_ = false;
    unsigned workers_ = 1;
};

}  // namespace

ReadResult readPointerEvents(std::istream& input, const std::string& name,
                             const ReadOptions& options) {
    ReadResult result;
    std::streambuf* bytes = input.rdbuf();
    if (bytes == nullptr) return result;
    DecodedText text(*bytes);
    LineReader lines(text);
    EventReader reader(options);
    std::vector<RawUpdates> rawUpdates;
    std::size_t lineNumber = 0;
    const auto failed = [&](std::size_t column, const std::string& message) {
        return ReadResult{{}, Error(at(name, lineNumber, column) + message), {}, {}};
    };
    const auto tooLong = [&](const ParsedBatch& at) {
        lineNumber = at.tooLongLineNumber();
        return failed(
            1, "expected lines of at most " + std::to_string(LineReader::maxLineBytes) + " bytes");
    };
    if (text.sgetc() == DecodedText::traits_type::eof() && !text.unreadEncoding().empty()) {
        return {{},
                Error(name + ": expected UTF-8 or UTF-16 text, not " + text.unreadEncoding()),
                {},
                {}};
    }
    auto batch = std::make_unique<ParsedBatch>(options.parseThreads);
    auto next = std::make_unique<ParsedBatch>(options.parseThreads);
    bool more = batch->fill(lines);
    while (more) {
        batch->finish();
        // The next lines are parsed while these are read.
        more = !batch->endsAtATooLongLine() && next->fill(lines);
        for (std::size_t i = 0; i < batch->count(); ++i) {
            lineNumber = batch->lineNumber(i);
            const std::string& line = batch->line(i);
            if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
            const EventFields& event = batch->event(i);
            if (event.error) {
                const bool last = i + 1 == batch->count() && !more;
                if (last && !text.brokenEnd().empty() && line.ends_with(replacementCharacter)) {
                    return failed(line.size() - replacementCharacter.size() + 1,
                                  "expected the UTF-16 text to end with a whole character, not " +
                                      text.brokenEnd());
                }
                return failed(event.error->column == 0 ? 1 : event.error->column,
                              notJson(line, *event.error, last));
            }
            const EventLine fields(line, event);
            PenSample sample;
            TouchSample finger;
            LineKind kind = LineKind::Pen;
            if (const auto failure = reader.read(fields, event, sample, finger, kind)) {
                return failed(failure->column, failure->message);
            }
            if (const auto left = reader.takeUnseenLeave()) result.samples.push_back(*left);
            if (kind == LineKind::Mouse) ++result.skipped.mouse;
            if (kind == LineKind::NoChange) ++result.skipped.noChange;
            if (kind == LineKind::RawUpdate) ++result.skipped.rawUpdates;
            if (kind != LineKind::Pen && kind != LineKind::Touch) continue;
            const bool touch = kind == LineKind::Touch;
            if (!touch && reader.reentered()) {
                // The samples of that out and leave go, and so does this
                // event: the pen stays in range as it was.
                while (!result.samples.empty() && !result.samples.back().state.InRange &&
                       !result.samples.back().state.Canceled &&
                       result.samples.back().tNs == sample.tNs) {
                    result.samples.pop_back();
                    ++result.skipped.noChange;
                }
                ++result.skipped.noChange;
                continue;
            }
            if (const auto pointer = reader.takeFirstMove()) {
                result.skipped.rawUpdates +=
                    pointer->touch ? dropRawUpdates(result.touch, rawUpdates, *pointer)
                                   : dropRawUpdates(result.samples, rawUpdates, *pointer);
            }
            if (event.type == "pointerrawupdate") {
                const PointerKey pointer{
                    fields.has(pointerId) ? fields[pointerId].number : noPointerId, touch};
                auto found =
                    std::find_if(rawUpdates.begin(), rawUpdates.end(),
                                 [&pointer](const RawUpdates& r) { return r.pointer == pointer; });
                if (found == rawUpdates.end()) {
                    found = rawUpdates.insert(rawUpdates.end(), {pointer, {}});
                }
                found->samples.push_back(touch ? result.touch.size() : result.samples.size());
            }
            if (touch) {
                result.touch.push_back(finger);
            } else {
                result.samples.push_back(sample);
            }
            if (result.samples.size() + result.touch.size() > maxSamples) {
                return failed(
                    1, "expected at most " + std::to_string(maxSamples) + " pen and touch events");
            }
        }
        if (batch->endsAtATooLongLine()) return tooLong(*batch);
        std::swap(batch, next);
    }
    // The first line of all may be the one too long.
    if (batch->endsAtATooLongLine()) return tooLong(*batch);
    return result;
}

}  // namespace quillo::pen
