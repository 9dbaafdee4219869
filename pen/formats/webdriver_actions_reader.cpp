// WebDriver actions: the input sources' actions run in ticks (the n-th
// action of every source forms tick n), and a tick lasts as long as its
// longest pause or move; the pauses of key, wheel and none sources count as
// the pointers' do. A body drives at most one pen (a "pointer" source of
// "pointerType" "pen") and up to 10 fingers (one "touch" source each), in
// step: a pinch is two fingers moving apart in the same ticks, a resting
// palm a finger held down beside the pen.
//
// The pen's actions become samples: a move with a duration is cut at the
// sample rate and ends on its target, a press or a release is one sample at
// the start of its tick. Each action is read on its own: what it does not
// give is what a pen without that sensor reports (pressure 0.5 while a
// button is pressed, tilt and twist 0). A pen not yet in range (before its
// first move, or after a cancel) enters range on its next move, at the
// target at once.
//
// A finger follows the same rules with button 0 only: a move before it is
// down only places it, pointerDown brings it down where it is, pointerUp
// lifts it there and pointerCancel cancels it. While down its contact is the
// action's: width and height (0, no contact area, when not given), pressure
// (0.5) and twist (0); tilt and the angles are checked but a finger has no
// use for them. A finger takes its Id at its pointerDown, the lowest no
// other finger down holds. The fingers' samples of a tick are merged by
// time, in source order where times are equal, so that the samples of one
// time form one frame.
#include "formats/webdriver_actions_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>
#include <optional>
#include <tuple>
#include <vector>

#include "formats/json_text.h"
#include "formats/text_input.h"
#include "path.h"

namespace quillo::pen {
namespace {

enum class ActionType : unsigned char {
    Missing,
    NotString,
    Unknown,
    NotObject,
    Pause,
    PointerMove,
    PointerDown,
    PointerUp,
    PointerCancel,
    KeyDown,
    KeyUp,
    Scroll
};

ActionType actionType(const std::string& name) {
    static constexpr std::pair<std::string_view, ActionType> names[] = {
        {"pause", ActionType::Pause},
        {"pointerMove", ActionType::PointerMove},
        {"pointerDown", ActionType::PointerDown},
        {"pointerUp", ActionType::PointerUp},
        {"pointerCancel", ActionType::PointerCancel},
        {"keyDown", ActionType::KeyDown},
        {"keyUp", ActionType::KeyUp},
        {"scroll", ActionType::Scroll}};
    for (const auto& [text, type] : names) {
        if (name == text) return type;
    }
    return ActionType::Unknown;
}

enum class Origin : unsigned char { Absent, Viewport, Pointer, Element, Other };

// The members of an action the pen and the fingers use.
enum ActionField : std::uint8_t {
    duration,
    x,
    y,
    button,
    pressure,
    tiltX,
    tiltY,
    twist,
    altitudeAngle,
    azimuthAngle,
    width,
    height,
    deltaX,
    deltaY,
    keyValue,
    actionFieldCount
};

constexpr std::array<std::string_view, actionFieldCount> actionFieldNames = {
    "duration", "x",      "y",      "button",        "pressure",
    "tiltX",    "tiltY",  "twist",  "altitudeAngle", "azimuthAngle",
    "width",    "height", "deltaX", "deltaY",        "value"};

// One action with every member it may use, as the checks and the runs read
// it.
struct Action {
    ActionType type = ActionType::Missing;
    Origin origin = Origin::Absent;
    std::array<ValueKind, actionFieldCount> kinds{};
    std::array<double, actionFieldCount> values{};
    bool oneCharacter = false;  // a key action's value is one character

    bool has(ActionField f) const { return kinds[f] != ValueKind::Absent; }
};

// One action as kept while the body is read: its type, its origin, and
// where its members lie in its source's list of them. A body may hold
// millions of actions, most with two or three members, so each costs 8
// bytes and 16 a member (a pause with its duration: 24), not a whole
// Action.
struct StoredAction {
    ActionType type = ActionType::Missing;
    Origin origin = Origin::Absent;
    bool oneCharacter = false;  // a key action's value is one character
    std::uint8_t memberCount = 0;
    std::uint32_t firstMember = 0;
};

struct StoredMember {
    double value = 0;
    ActionField field = duration;
    ValueKind kind = ValueKind::Absent;
};
static_assert(sizeof(StoredAction) <= 8 && sizeof(StoredMember) <= 16);

enum class SourceType : unsigned char { Missing, Other, Pointer, None, Key, Wheel };

// What a pointer source's "pointerType" says it is; without one it is a
// mouse, as WebDriver takes it.
enum class PointerType : unsigned char { Mouse, Pen, Touch, Other };

struct Source {
    SourceType type = SourceType::Missing;
    bool parametersObject = false;
    bool parametersOther = false;  // "parameters" given, but not an object
    ValueKind pointerTypeKind = ValueKind::Absent;
    PointerType pointerType = PointerType::Mouse;
    bool actionsArray = false;
    bool idString = false;
    std::string id;
    std::vector<StoredAction> actions;
    std::vector<StoredMember> members;

    Action action(std::size_t i) const {
        const StoredAction& stored = actions[i];
        Action a;
        a.type = stored.type;
        a.origin = stored.origin;
        a.oneCharacter = stored.oneCharacter;
        for (std::uint32_t m = 0; m < stored.memberCount; ++m) {
            const StoredMember& member = members[stored.firstMember + m];
            a.kinds[member.field] = member.kind;
            a.values[member.field] = member.value;
        }
        return a;
    }

    // A new action, whose members follow the last's.
    StoredAction& addAction() {
        actions.emplace_back();
        actions.back().firstMember = static_cast<std::uint32_t>(members.size());
        return actions.back();
    }

    // A member of the last action; given twice, the last one holds.
    void setMember(ActionField field, ValueKind kind, double value) {
        StoredAction& a = actions.back();
        for (std::uint32_t m = 0; m < a.memberCount; ++m) {
            StoredMember& member = members[a.firstMember + m];
            if (member.field == field) {
                member.kind = kind;
                member.value = value;
                return;
            }
        }
        members.push_back({value, field, kind});
        ++a.memberCount;
    }

    bool pen() const { return type == SourceType::Pointer && pointerType == PointerType::Pen; }
    bool finger() const { return type == SourceType::Pointer && pointerType == PointerType::Touch; }
    // What the session's input state calls its kind.
    std::string kind() const {
        switch (type) {
            case SourceType::Pointer:
                return pen() ? "pen" : finger() ? "touch" : "mouse";
            case SourceType::Key:
                return "key";
            case SourceType::Wheel:
                return "wheel";
            default:
                return "none";
        }
    }
};

// The pointer sources seen so far.
struct PointerCount {
    bool pen = false;
    std::size_t fingers = 0;
};

// A failure at a place in the document, and what kind of refusal it is.
struct PathError {
    std::string path;
    std::string message;
    ActionsRefusal kind = ActionsRefusal::InvalidArgument;
};

PathError refusedAs(ActionsRefusal kind, PathError e) {
    e.kind = kind;
    return e;
}
PathError unsupported(PathError e) {
    return refusedAs(ActionsRefusal::UnsupportedOperation, std::move(e));
}
PathError outOfBounds(PathError e) {
    return refusedAs(ActionsRefusal::MoveTargetOutOfBounds, std::move(e));
}

using Failure = std::optional<PathError>;

std::string sourcePath(std::size_t source) { return "$.actions[" + std::to_string(source) + "]"; }
std::string actionPath(std::size_t source, std::size_t action) {
    return sourcePath(source) + ".actions[" + std::to_string(action) + "]";
}

// Checks one source once it is read whole: its kind, its pointer and the
// kinds of its actions. What is valid but more than a pen and fingers can
// do is noted in `beyond` (the first such), so that the whole body is
// validated before it is refused for it.
Failure checkSource(const Source& source, std::size_t index, PointerCount& pointers,
                    Failure& beyond) {
    const std::string path = sourcePath(index);
    const auto note = [&beyond](PathError e) {
        if (!beyond) beyond = unsupported(std::move(e));
    };
    if (source.type == SourceType::Missing || source.type == SourceType::Other) {
        return PathError{path + ".type", "expected \"pointer\", \"key\", \"wheel\" or \"none\""};
    }
    if (!source.actionsArray) return PathError{path + ".actions", "expected an array of actions"};
    const bool pointer = source.type == SourceType::Pointer;
    if (pointer) {
        if (source.parametersOther) return PathError{path + ".parameters", "expected an object"};
        if (source.pointerType == PointerType::Other) {
            return PathError{path + ".parameters.pointerType", "expected \"pen\" or \"touch\""};
        }
        if (source.pen()) {
            if (pointers.pen) {
                note(PathError{path,
                               "expected one pointer input source of \"pointerType\" \"pen\", "
                               "not several (beside up to " +
                                   std::to_string(maxTouchContacts) + " of \"touch\")"});
            }
            pointers.pen = true;
        } else if (source.finger() && ++pointers.fingers > maxTouchContacts) {
            note(PathError{path, "expected at most " + std::to_string(maxTouchContacts) +
                                     " pointer input sources of \"pointerType\" \"touch\" "
                                     "(one a finger)"});
        }
    }
    for (std::size_t i = 0; i < source.actions.size(); ++i) {
        const Action action = source.action(i);
        const ActionType type = action.type;
        const std::string at = actionPath(index, i);
        if (type == ActionType::NotObject) return PathError{at, "expected an action (an object)"};
        if (type == ActionType::Pause) continue;
        if (pointer) {
            if (type < ActionType::PointerMove || type > ActionType::PointerCancel) {
                return PathError{at + ".type",
                                 "expected one of pause, pointerMove, pointerDown, pointerUp, "
                                 "pointerCancel"};
            }
            // A mouse may hold time beside the pen, but not move or press.
            if (source.pointerType == PointerType::Mouse) {
                note(PathError{path + ".parameters.pointerType",
                               "expected \"pen\" or \"touch\" (a \"mouse\" may only pause)"});
            }
            continue;
        }
        if (source.type == SourceType::Key &&
            (type == ActionType::KeyDown || type == ActionType::KeyUp)) {
            if (action.kinds[keyValue] != ValueKind::String || !action.oneCharacter) {
                return PathError{at + ".value", "expected one character"};
            }
            note(PathError{at + ".type",
                           "key actions are not supported (quillo-pen drives a pen and "
                           "touch fingers only; a key source may pause)"});
            continue;
        }
        if (source.type == SourceType::Wheel && type == ActionType::Scroll) {
            for (const ActionField f : {x, y, deltaX, deltaY}) {
                const double v = action.values[f];
                if (action.kinds[f] != ValueKind::Number || v != std::floor(v)) {
                    return PathError{at + "." + std::string(actionFieldNames[f]),
                                     "expected a whole number"};
                }
            }
            note(PathError{at + ".type",
                           "scroll actions are not supported (quillo-pen drives a pen and "
                           "touch fingers only; a wheel source may pause)"});
            continue;
        }
        return PathError{at + ".type", "expected \"pause\""};
    }
    return std::nullopt;
}

// Whether `text` is one character as a key action means it: one code point,
// or one followed only by marks that join it (combining marks, variation
// selectors, joiners and what they join, skin tones).
bool oneCharacter(const std::string& text) {
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t point = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        points.push_back(point);
        i += length;
    }
    if (points.empty()) return false;
    const auto joins = [](char32_t c) {
        return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
               (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) ||
               (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF) ||
               (c >= 0xE0100 && c <= 0xE01EF);
    };
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (!joins(points[i]) && points[i - 1] != 0x200D) return false;
    }
    return true;
}

// Builds the sources from the body as the parser walks it; only what the
// pointers and the ticks need is kept.
class BodyReader : public nlohmann::json_sax<nlohmann::json> {
public:
    std::vector<Source> sources;
    bool rootObject = false, actionsArray = false;
    PointerCount pointers;
    Failure failure;
    Failure beyond;  // the first thing valid but beyond a pen and fingers
    std::optional<SyntaxError> syntax;
    const DecodedText* text = nullptr;  // where a place is looked up

    bool null() override { return scalar(ValueKind::Null, 0, nullptr); }
    bool boolean(bool /*value*/) override { return scalar(ValueKind::Other, 0, nullptr); }
    bool number_integer(number_integer_t value) override {
        return scalar(ValueKind::Number, static_cast<double>(value), nullptr);
    }
    bool number_unsigned(number_unsigned_t value) override {
        return scalar(ValueKind::Number, static_cast<double>(value), nullptr);
    }
    bool number_float(number_float_t value, const string_t& /*text*/) override {
        return scalar(ValueKind::Number, value, nullptr);
    }
    bool string(string_t& value) override { return scalar(ValueKind::String, 0, &value); }
    bool binary(binary_t& /*value*/) override { return scalar(ValueKind::Other, 0, nullptr); }
    bool start_object(std::size_t /*elements*/) override { return open(true); }
    bool start_array(std::size_t /*elements*/) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        key_ = name;
        return true;
    }
    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception& e) override {
        syntax = describe(e);
        const auto at = unplacedTokenAt(*syntax, position, token);
        if (at && text != nullptr) {
            const DecodedText::Place place = text->placeOf(*at);
            syntax->line = place.line;
            syntax->column = place.column;
        }
        return false;
    }

private:
    enum class Context { Root, Document, SourceList, Source, Parameters, ActionList, Action, Skip };

    Source& source() { return sources.back(); }
    StoredAction& action() { return source().actions.back(); }

    bool scalar(ValueKind kind, double number, const std::string* text) {
        switch (stack_.back()) {
            case Context::SourceList:
                failure =
                    PathError{sourcePath(sources.size()), "expected an input source (an object)"};
                return false;
            case Context::Source:
                if (key_ == "type") source().type = sourceType(text);
                if (key_ == "id") {
                    source().idString = text != nullptr;
                    if (text != nullptr) source().id = *text;
                }
                if (key_ == "parameters") source().parametersOther = true;
                break;
            case Context::Parameters:
                if (key_ == "pointerType") {
                    source().pointerTypeKind = kind;
                    source().pointerType = text == nullptr    ? PointerType::Other
                                           : *text == "pen"   ? PointerType::Pen
                                           : *text == "touch" ? PointerType::Touch
                                           : *text == "mouse" ? PointerType::Mouse
                                                              : PointerType::Other;
                }
                break;
            case Context::ActionList:
                source().addAction();
                action().type = ActionType::NotObject;
                break;
            case Context::Action:
                actionMember(kind, number, text);
                break;
            default:
                break;
        }
        return true;
    }

    bool open(bool object) {
        Context next = Context::Skip;
        switch (stack_.back()) {
            case Context::Root:
                rootObject = object;
                if (object) next = Context::Document;
                break;
            case Context::Document:
                if (key_ == "actions") {
                    actionsArray = !object;
                    if (!object) next = Context::SourceList;
                }
                break;
            case Context::SourceList:
                if (!object) {
                    failure = PathError{sourcePath(sources.size()),
                                        "expected an input source (an object)"};
                    return false;
                }
                sources.emplace_back();
                next = Context::Source;
                break;
            case Context::Source:
                if (key_ == "type") source().type = SourceType::Other;
                if (key_ == "id") source().idString = false;
                if (key_ == "parameters") {
                    source().parametersObject = object;
                    source().parametersOther = !object;
                    if (object) next = Context::Parameters;
                }
                if (key_ == "actions" && !object) {
                    source().actionsArray = true;
                    next = Context::ActionList;
                }
                break;
            case Context::Parameters:
                if (key_ == "pointerType") {
                    source().pointerTypeKind = ValueKind::Other;
                    source().pointerType = PointerType::Other;
                }
                break;
            case Context::ActionList:
                source().addAction();
                if (object) {
                    next = Context::Action;
                } else {
                    action().type = ActionType::NotObject;
                }
                break;
            case Context::Action:
                if (key_ == "origin") {
                    action().origin = object ? Origin::Element : Origin::Other;
                } else {
                    actionMember(ValueKind::Other, 0, nullptr);
                }
                break;
            case Context::Skip:
                break;
        }
        stack_.push_back(next);
        return true;
    }

    bool close() {
        const Context ended = stack_.back();
        stack_.pop_back();
        if (ended == Context::Source) {
            failure = checkSource(source(), sources.size() - 1, pointers, beyond);
            if (failure) return false;
        }
        return true;
    }

    static SourceType sourceType(const std::string* text) {
        if (text == nullptr) return SourceType::Other;
        if (*text == "pointer") return SourceType::Pointer;
        if (*text == "none") return SourceType::None;
        if (*text == "key") return SourceType::Key;
        if (*text == "wheel") return SourceType::Wheel;
        return SourceType::Other;
    }

    void actionMember(ValueKind kind, double number, const std::string* text) {
        StoredAction& a = action();
        if (key_ == "type") {
            a.type = text != nullptr ? actionType(*text) : ActionType::NotString;
            return;
        }
        if (key_ == "origin") {
            a.origin = text == nullptr       ? Origin::Other
                       : *text == "viewport" ? Origin::Viewport
                       : *text == "pointer"  ? Origin::Pointer
                                             : Origin::Other;
            return;
        }
        for (std::size_t i = 0; i < actionFieldCount; ++i) {
            if (key_ == actionFieldNames[i]) {
                source().setMember(static_cast<ActionField>(i), kind, number);
            }
        }
        if (key_ == "value") a.oneCharacter = text != nullptr && oneCharacter(*text);
    }

    std::vector<Context> stack_{Context::Root};
    std::string key_;
};

// An action with its place in the document, for messages.
struct PlacedAction {
    Action action;
    std::size_t source, index;

    bool has(ActionField f) const { return action.has(f); }
    PathError fail(std::string message) const {
        return {actionPath(source, index), std::move(message)};
    }
    PathError fail(ActionField f, std::string message) const {
        return {actionPath(source, index) + "." + std::string(actionFieldNames[f]),
                std::move(message)};
    }

    // The number in [min, max] that `f` holds; whole when asked.
    Failure numberIn(ActionField f, double min, double max, bool whole, const char* expected,
                     double& out) const {
        const double value = action.values[f];
        if (action.kinds[f] != ValueKind::Number || !(value >= min) || !(value <= max) ||
            (whole && value != std::floor(value))) {
            return fail(f, std::string("expected ") + expected);
        }
        out = value;
        return std::nullopt;
    }
};

constexpr double pixelLimit = std::numeric_limits<std::int32_t>::max();

// An action's duration in milliseconds, when it has one.
Failure durationOf(const PlacedAction& action, std::optional<double>& out) {
    if (!action.has(duration) || action.action.kinds[duration] == ValueKind::Null) {
        return std::nullopt;
    }
    double ms = 0;
    if (auto failure = action.numberIn(duration, 0, 1e9, true,
                                       "a whole number of milliseconds from 0 to 1000000000", ms)) {
        return failure;
    }
    out = ms;
    return std::nullopt;
}

std::int32_t rounded(double value) { return static_cast<std::int32_t>(std::lround(value)); }

// The action's tilt, where it gives one; `tiltX` and `tiltY` are left as
// they are otherwise.
Failure readTilt(const PlacedAction& action, std::int32_t& tiltXOut, std::int32_t& tiltYOut) {
    double value = 0;
    for (const auto& [field, target] : {std::pair{tiltX, &tiltXOut}, std::pair{tiltY, &tiltYOut}}) {
        if (!action.has(field)) continue;
        if (auto f = action.numberIn(field, -90, 90, true, "whole degrees from -90 to 90", value)) {
            return f;
        }
        *target = rounded(value);
    }
    return std::nullopt;
}

// The action's altitude and azimuth angles, or a pen standing upright.
Failure readAngles(const PlacedAction& action, double& altitude, double& azimuth) {
    altitude = std::numbers::pi / 2;
    azimuth = 0;
    if (action.has(altitudeAngle)) {
        if (auto f = action.numberIn(altitudeAngle, 0, std::numbers::pi / 2, false,
                                     "radians from 0 to pi/2", altitude)) {
            return f;
        }
    }
    if (action.has(azimuthAngle)) {
        if (auto f = action.numberIn(azimuthAngle, 0, 2 * std::numbers::pi, false,
                                     "radians from 0 to 2 pi", azimuth)) {
            return f;
        }
    }
    return std::nullopt;
}

// The action's twist, or 0.
Failure readTwist(const PlacedAction& action, std::uint32_t& out) {
    out = 0;
    double value = 0;
    if (!action.has(twist)) return std::nullopt;
    if (auto f = action.numberIn(twist, 0, 359, true, "whole degrees from 0 to 359", value)) {
        return f;
    }
    out = static_cast<std::uint32_t>(value);
    return std::nullopt;
}

// The action's pressure from 0 to 1, or `otherwise`.
Failure readPressure(const PlacedAction& action, double otherwise, double& out) {
    out = otherwise;
    if (!action.has(pressure)) return std::nullopt;
    return action.numberIn(pressure, 0, 1, false, "a pressure from 0 to 1", out);
}

// Samples made so far, the pen's and the fingers', against `maxSamples`.
struct SampleCount {
    const PenSequence& pen;
    const TouchSequence& touch;
    const TouchSequence& tickTouch;  // the fingers' samples of the tick, not yet merged

    std::size_t used() const { return pen.size() + touch.size() + tickTouch.size(); }
    std::size_t left() const { return maxSamples - used(); }
};

Failure tooManySamples(const PlacedAction& action) {
    return unsupported(
        action.fail("expected at most " + std::to_string(maxSamples) + " samples in all"));
}

// Where pointers may go, and the rate moves are cut at.
class Placement {
public:
    explicit Placement(const ReadOptions& options) : options_(options) {}

    double rateHz() const { return options_.rateHz; }

    std::string outside(std::int32_t px, std::int32_t py) const {
        return std::to_string(px) + "," + std::to_string(py) + " is outside " +
               options_.area->describe();
    }

    bool contains(std::int32_t px, std::int32_t py) const {
        return !options_.area || options_.area->contains(px, py);
    }

    // Between screens of the desktop a straight move can pass where no
    // screen is; `at(i)` is the i-th of `count` points of the move.
    template <typename PointAt>
    Failure passesScreens(const PlacedAction& action, std::size_t count, PointAt at) const {
        if (!options_.area || options_.area->rects.size() <= 1) return std::nullopt;
        for (std::size_t i = 0; i < count; ++i) {
            const auto [px, py] = at(i);
            if (!options_.area->contains(px, py)) {
                return outOfBounds(
                    action.fail("move target out of bounds: the move passes where no screen is: " +
                                outside(px, py)));
            }
        }
        return std::nullopt;
    }

    // A move's target and length: `fromX`, `fromY` is where the pointer is;
    // a move without a duration lasts `tickNs`.
    Failure moveTarget(const PlacedAction& action, std::int32_t fromX, std::int32_t fromY,
                       std::int64_t tickNs, std::int32_t& toX, std::int32_t& toY,
                       std::int64_t& durationNs) const {
        const Origin origin = action.action.origin;
        if (origin == Origin::Element) {
            return PathError{actionPath(action.source, action.index) + ".origin",
                             "element origins are not supported (there are no elements "
                             "here); expected \"viewport\" or \"pointer\"",
                             ActionsRefusal::NoSuchElement};
        }
        if (origin == Origin::Other) {
            return PathError{actionPath(action.source, action.index) + ".origin",
                             "expected \"viewport\" or \"pointer\""};
        }
        const bool relative = origin == Origin::Pointer;
        double tx = 0, ty = 0;
        for (const auto& [field, target] : {std::pair{x, &tx}, std::pair{y, &ty}}) {
            if (!action.has(field)) {
                return action.fail(std::string("expected \"") +
                                   std::string(actionFieldNames[field]) + "\"");
            }
            if (auto f = action.numberIn(field, -pixelLimit, pixelLimit, false, "a pixel position",
                                         *target)) {
                return f;
            }
        }
        std::optional<double> durationMs;
        if (auto failure = durationOf(action, durationMs)) return failure;
        durationNs = durationMs ? std::llround(*durationMs * 1e6) : tickNs;

        const double targetX = relative ? fromX + tx : tx;
        const double targetY = relative ? fromY + ty : ty;
        if (std::abs(targetX) > pixelLimit || std::abs(targetY) > pixelLimit) {
            return action.fail("expected the move to end at a pixel position");
        }
        toX = rounded(targetX);
        toY = rounded(targetY);
        if (!contains(toX, toY)) {
            return outOfBounds(action.fail("move target out of bounds: " + outside(toX, toY)));
        }
        return std::nullopt;
    }

private:
    const ReadOptions& options_;
};

class PenActions {
public:
    PenActions(PenSequence& samples, const SampleCount& count, const Placement& placement)
        : samples_(samples), count_(count), placement_(placement) {
        state_.InRange = false;
    }

    // The pen goes on from where a session's last body left it.
    void resume(const WebDriverInputState::Pen& from) {
        state_ = from.state;
        tip_ = from.tip;
        barrel_ = from.barrel;
        eraserTip_ = from.eraserTip;
    }
    void save(WebDriverInputState::Pen& to) const {
        to.state = state_;
        to.tip = tip_;
        to.barrel = barrel_;
        to.eraserTip = eraserTip_;
    }

    // Runs one action of the pen that starts at `startNs`; `tickNs` is the
    // length of its tick.
    Failure run(const PlacedAction& action, std::int64_t startNs, std::int64_t tickNs) {
        const ActionType type = action.action.type;
        if (type == ActionType::Pause) return std::nullopt;
        if (count_.used() >= maxSamples) return tooManySamples(action);
        if (type == ActionType::PointerCancel) {
            tip_ = barrel_ = eraserTip_ = false;
            PenState cancel;
            cancel.X = state_.X;
            cancel.Y = state_.Y;
            cancel.Eraser = state_.Eraser;
            cancel.InRange = false;
            cancel.Canceled = true;
            samples_.push_back({startNs, cancel, false});
            state_ = cancel;
            state_.Canceled = false;
            return std::nullopt;
        }
        const PenState before = state_;
        if (type == ActionType::PointerMove) {
            if (auto failure = readProperties(action)) return failure;
            return move(action, before, startNs, tickNs);
        }
        bool changed = false;
        if (auto failure = press(action, type == ActionType::PointerDown, changed)) {
            return failure;
        }
        if (auto failure = readProperties(action)) return failure;
        // A button already as the action would leave it: nothing happens.
        if (!changed) {
            state_ = before;
            return std::nullopt;
        }
        // A press before any move is where the pen starts, 0,0.
        if (!placement_.contains(state_.X, state_.Y)) {
            return outOfBounds(action.fail("pressed where the pen starts: " +
                                           placement_.outside(state_.X, state_.Y)));
        }
        state_.InRange = true;
        samples_.push_back({startNs, state_, false});
        return std::nullopt;
    }

private:
    bool touching() const { return tip_ || barrel_ || eraserTip_; }

    // The action's pressure, tilt and twist, or their defaults.
    Failure readProperties(const PlacedAction& action) {
        double force = 0;
        if (auto f = readPressure(action, touching() ? 0.5 : 0, force)) return f;
        state_.Pressure = touching() ? contactPressure(force) : 0;
        state_.TiltX = state_.TiltY = 0;
        if (auto f = readTilt(action, state_.TiltX, state_.TiltY)) return f;
        double altitude = 0, azimuth = 0;
        if (auto f = readAngles(action, altitude, azimuth)) return f;
        // The tilt given wins: the platforms take tilt.
        if (!action.has(tiltX) && !action.has(tiltY) &&
            (action.has(altitudeAngle) || action.has(azimuthAngle))) {
            tiltFromAngles(altitude, azimuth, state_.TiltX, state_.TiltY);
        }
        return readTwist(action, state_.Rotation);
    }

    Failure move(const PlacedAction& action, const PenState& from, std::int64_t startNs,
                 std::int64_t tickNs) {
        std::int64_t durationNs = 0;
        if (auto failure = placement_.moveTarget(action, from.X, from.Y, tickNs, state_.X, state_.Y,
                                                 durationNs)) {
            return failure;
        }
        if (!from.InRange) {
            state_.InRange = true;
            samples_.push_back({startNs, state_, false});
            return std::nullopt;
        }
        if (static_cast<double>(durationNs) * placement_.rateHz() / 1e9 >
            static_cast<double>(count_.left())) {
            return tooManySamples(action);
        }
        const std::size_t first = samples_.size();
        appendMove(samples_, from, state_, startNs, durationNs, placement_.rateHz());
        return placement_.passesScreens(action, samples_.size() - first, [&](std::size_t i) {
            const PenState& s = samples_[first + i].state;
            return std::pair{s.X, s.Y};
        });
    }

    Failure press(const PlacedAction& action, bool down, bool& changed) {
        double which = -1;
        if (action.has(button)) (void)action.numberIn(button, 0, 5, true, "", which);
        if (which != 0 && which != 2 && which != 5) {
            const PathError at = action.has(button) ? action.fail(button, "") : action.fail("");
            return unsupported(
                PathError{at.path, "expected \"button\" 0 (tip), 2 (barrel) or 5 (eraser)"});
        }
        bool& pressed = which == 0 ? tip_ : which == 2 ? barrel_ : eraserTip_;
        changed = pressed != down;
        if (!changed) return std::nullopt;
        if (which == 0) {
            tip_ = down;
            if (down) state_.Eraser = false;
        }
        if (which == 2) barrel_ = down;
        if (which == 5) {
            eraserTip_ = down;
            if (down) state_.Eraser = true;
        }
        state_.Barrel = barrel_;
        return std::nullopt;
    }

    PenSequence& samples_;
    const SampleCount& count_;
    const Placement& placement_;
    PenState state_;
    bool tip_ = false, barrel_ = false, eraserTip_ = false;
};

// One touch source: a finger, up or down.
class FingerActions {
public:
    FingerActions(FingerIds& ids, const SampleCount& count, const Placement& placement)
        : ids_(ids), count_(count), placement_(placement) {}

    // The finger goes on from where a session's last body left it (its
    // number held already when it is down).
    void resume(const WebDriverInputState::Finger& from) {
        contact_ = from.contact;
        down_ = from.down;
    }
    void save(WebDriverInputState::Finger& to) const {
        to.contact = contact_;
        to.down = down_;
    }

    // Runs one action of the finger that starts at `startNs`, adding its
    // samples to `samples`; `tickNs` is the length of its tick.
    Failure run(const PlacedAction& action, std::int64_t startNs, std::int64_t tickNs,
                TouchSequence& samples) {
        const ActionType type = action.action.type;
        if (type == ActionType::Pause) return std::nullopt;
        if (count_.used() >= maxSamples) return tooManySamples(action);
        if (type == ActionType::PointerCancel) {
            if (!down_) return std::nullopt;
            // Cancelled where it is, as it pressed.
            TouchContact cancel = contact_;
            cancel.Canceled = true;
            samples.push_back({startNs, cancel, true, false});
            lift();
            return std::nullopt;
        }
        TouchContact next;
        if (type == ActionType::PointerMove) {
            if (auto failure = readContact(action, next)) return failure;
            next.Id = contact_.Id;
            return move(action, next, startNs, tickNs, samples);
        }
        if (auto failure = checkButton(action)) return failure;
        if (auto failure = readContact(action, next)) return failure;
        if (type == ActionType::PointerUp) {
            // Lifted where it is, as it pressed: a lift has no contact of
            // its own (its properties are read, and checked, all the same).
            if (!down_) return std::nullopt;
            samples.push_back({startNs, contact_, true, false});
            lift();
            return std::nullopt;
        }
        next.Id = contact_.Id;
        next.X = contact_.X;
        next.Y = contact_.Y;
        // A press before any move is where the finger starts, 0,0.
        if (!placement_.contains(next.X, next.Y)) {
            return outOfBounds(action.fail("pressed where the finger starts: " +
                                           placement_.outside(next.X, next.Y)));
        }
        // Pressed again while down, nothing happens.
        if (down_) return std::nullopt;
        next.Id = ids_.take();
        down_ = true;
        contact_ = next;
        samples.push_back({startNs, contact_, false, false});
        return std::nullopt;
    }

private:
    static Failure checkButton(const PlacedAction& action) {
        double which = -1;
        if (action.has(button)) (void)action.numberIn(button, 0, 0, true, "", which);
        if (which == 0) return std::nullopt;
        const PathError at = action.has(button) ? action.fail(button, "") : action.fail("");
        return unsupported(
            PathError{at.path, "expected \"button\" 0 (a finger has only its contact)"});
    }

    // The action's contact (its size, pressure and twist, or their
    // defaults) at no place yet; tilt and the angles are checked only.
    static Failure readContact(const PlacedAction& action, TouchContact& contact) {
        contact = TouchContact{};
        double value = 0;
        for (const auto& [field, target, what] :
             {std::tuple{width, &contact.Width, "a width in pixels from 0 up"},
              std::tuple{height, &contact.Height, "a height in pixels from 0 up"}}) {
            if (!action.has(field)) continue;
            if (auto f = action.numberIn(field, 0, pixelLimit, false, what, value)) return f;
            *target = static_cast<std::uint32_t>(std::lround(value));
        }
        if (auto f = readPressure(action, 0.5, value)) return f;
        contact.Pressure = contactPressure(value);
        std::int32_t unusedTiltX = 0, unusedTiltY = 0;
        if (auto f = readTilt(action, unusedTiltX, unusedTiltY)) return f;
        double unusedAltitude = 0, unusedAzimuth = 0;
        if (auto f = readAngles(action, unusedAltitude, unusedAzimuth)) return f;
        return readTwist(action, contact.Orientation);
    }

    Failure move(const PlacedAction& action, TouchContact& next, std::int64_t startNs,
                 std::int64_t tickNs, TouchSequence& samples) {
        std::int64_t durationNs = 0;
        if (auto failure = placement_.moveTarget(action, contact_.X, contact_.Y, tickNs, next.X,
                                                 next.Y, durationNs)) {
            return failure;
        }
        if (!down_) {
            // Up, the finger only goes where it will come down.
            contact_.X = next.X;
            contact_.Y = next.Y;
            return std::nullopt;
        }
        if (static_cast<double>(durationNs) * placement_.rateHz() / 1e9 >
            static_cast<double>(count_.left())) {
            return tooManySamples(action);
        }
        const std::size_t first = samples.size();
        appendMove(samples, contact_, next, startNs, durationNs, placement_.rateHz());
        contact_ = next;
        return placement_.passesScreens(action, samples.size() - first, [&](std::size_t i) {
            const TouchContact& c = samples[first + i].contact;
            return std::pair{c.X, c.Y};
        });
    }

    void lift() {
        ids_.release(contact_.Id);
        down_ = false;
    }

    FingerIds& ids_;
    const SampleCount& count_;
    const Placement& placement_;
    TouchContact contact_;  // where the finger is; while down, its contact
    bool down_ = false;
};

// The fingers' samples of a tick in time order: each finger's are, and
// samples of the same time stay in source order.
void mergeTick(TouchSequence& tick, TouchSequence& touch) {
    std::stable_sort(tick.begin(), tick.end(),
                     [](const TouchSample& a, const TouchSample& b) { return a.tNs < b.tNs; });
    touch.insert(touch.end(), tick.begin(), tick.end());
    tick.clear();
}

std::string at(const std::string& name, const PathError& e) {
    return name + ": " + e.path + ": " + e.message;
}

WebDriverRead failed(const std::string& name, const PathError& e) {
    return {{{}, Error(at(name, e)), {}, {}}, e.kind};
}

// What a press or release of this source takes, when the button is not a
// number it can press.
std::string buttonsOf(const Source& source) {
    if (source.pen()) return "expected \"button\" 0 (tip), 2 (barrel) or 5 (eraser)";
    if (source.finger()) return "expected \"button\" 0 (a finger has only its contact)";
    return "expected \"button\", a button number from 0 up";
}

// Every action checked against the protocol's rules before any is run, so
// that a body that breaks them is refused as such whatever else it holds.
Failure validate(const std::vector<Source>& sources) {
    for (std::size_t s = 0; s < sources.size(); ++s) {
        const Source& source = sources[s];
        for (std::size_t i = 0; i < source.actions.size(); ++i) {
            const PlacedAction action{source.action(i), s, i};
            const ActionType type = action.action.type;
            std::optional<double> unusedMs;
            if (type == ActionType::Pause || type == ActionType::PointerMove) {
                if (auto f = durationOf(action, unusedMs)) return f;
            }
            if (source.type != SourceType::Pointer || type == ActionType::Pause ||
                type == ActionType::PointerCancel) {
                continue;
            }
            double number = 0;
            if (type == ActionType::PointerDown || type == ActionType::PointerUp) {
                if (!action.has(button) ||
                    action.numberIn(button, 0, 1e15, true, "", number).has_value()) {
                    const PathError place =
                        action.has(button) ? action.fail(button, "") : action.fail("");
                    return PathError{place.path, buttonsOf(source)};
                }
            }
            if (type == ActionType::PointerMove) {
                for (const ActionField f : {x, y}) {
                    if (!action.has(f)) {
                        return action.fail("expected \"" + std::string(actionFieldNames[f]) + "\"");
                    }
                    if (auto e = action.numberIn(f, -pixelLimit, pixelLimit, false,
                                                 "a pixel position", number)) {
                        return e;
                    }
                }
                if (action.action.origin == Origin::Other) {
                    return PathError{actionPath(s, i) + ".origin",
                                     "expected \"viewport\" or \"pointer\""};
                }
            }
            std::int32_t unusedTiltX = 0, unusedTiltY = 0;
            double unusedAltitude = 0, unusedAzimuth = 0;
            std::uint32_t unusedTwist = 0;
            if (auto f = readPressure(action, 0, number)) return f;
            if (auto f = readTilt(action, unusedTiltX, unusedTiltY)) return f;
            if (auto f = readAngles(action, unusedAltitude, unusedAzimuth)) return f;
            if (auto f = readTwist(action, unusedTwist)) return f;
            for (const auto& [field, what] : {std::pair{width, "a width in pixels from 0 up"},
                                              std::pair{height, "a height in pixels from 0 up"}}) {
                if (!action.has(field)) continue;
                if (auto f = action.numberIn(field, 0, pixelLimit, false, what, number)) return f;
            }
        }
    }
    return std::nullopt;
}

template <typename Entry>
Entry* findById(std::vector<Entry>& entries, const std::string& id) {
    for (Entry& e : entries) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

// A session's sources against what it knows of them: each named once, of
// the kind it had, and the pen one at a time.
Failure checkAgainstState(const std::vector<Source>& sources, WebDriverInputState& state) {
    std::size_t fingersDown = 0;
    for (const auto& finger : state.fingers) fingersDown += finger.down ? 1 : 0;
    std::size_t newFingers = 0;
    for (std::size_t s = 0; s < sources.size(); ++s) {
        const Source& source = sources[s];
        const std::string path = sourcePath(s);
        if (!source.idString) return PathError{path + ".id", "expected a string"};
        for (std::size_t t = 0; t < s; ++t) {
            if (sources[t].id == source.id) {
                return PathError{path + ".id",
                                 "expected an id of its own, not that of " + sourcePath(t)};
            }
        }
        for (const auto& [id, kind] : state.kinds) {
            if (id == source.id && kind != source.kind()) {
                std::string message = "expected the \"" + kind;
                message += "\" source that \"" + id + "\" was before, not a \"";
                message += source.kind() + "\"";
                return PathError{path, std::move(message)};
            }
        }
        if (source.pen() && !state.pens.empty() && state.pens.front().id != source.id) {
            const WebDriverInputState::Pen& held = state.pens.front();
            if (held.tip || held.barrel || held.eraserTip) {
                return unsupported(PathError{
                    path, "expected one pen at a time: \"" + held.id + "\" still presses"});
            }
        }
        if (source.finger()) {
            const auto* known = findById(state.fingers, source.id);
            if (known == nullptr || !known->down) ++newFingers;
        }
    }
    if (fingersDown + newFingers > maxTouchContacts) {
        return unsupported(
            PathError{"$.actions", "expected at most " + std::to_string(maxTouchContacts) +
                                       " fingers at once, those held from before included"});
    }
    return std::nullopt;
}

// Reads the body, and runs it from `state` when there is one.
WebDriverRead readBody(std::istream& input, const std::string& name, const ReadOptions& options,
                       WebDriverInputState* state) {
    BodyReader body;
    if (input.rdbuf() != nullptr) {
        DecodedText decoded(*input.rdbuf());
        std::istream text(&decoded);
        body.text = &decoded;
        bool parsed = false;
        try {
            parsed = nlohmann::json::sax_parse(text, &body);
        } catch (const std::bad_alloc&) {
            // Before a body is run, what it holds is its actions: one of
            // millions of pauses may make no sample at all.
            body.sources = {};
            return {{{}, Error(name + ": not enough memory for its actions"), {}, {}},
                    ActionsRefusal::UnsupportedOperation};
        }
        if (!parsed) {
            if (!decoded.unreadEncoding().empty()) {
                return {{{},
                         Error(name + ": expected UTF-8 or UTF-16 text, not " +
                               decoded.unreadEncoding()),
                         {},
                         {}},
                        ActionsRefusal::InvalidArgument};
            }
            if (body.failure) return failed(name, *body.failure);
            const SyntaxError e = body.syntax.value_or(SyntaxError{});
            std::string message = name;
            if (e.line != 0) {
                message += ':' + std::to_string(e.line) + ':' + std::to_string(e.column);
            }
            return {{{}, Error(message + ": not JSON: " + e.what), {}, {}},
                    ActionsRefusal::InvalidArgument};
        }
    }
    if (!body.rootObject || !body.actionsArray) {
        return failed(name, {"$", "expected an object with an \"actions\" array"});
    }
    const std::vector<Source>& sources = body.sources;
    if (state != nullptr) {
        if (auto failure = checkAgainstState(sources, *state)) return failed(name, *failure);
    }
    if (auto failure = validate(sources)) return failed(name, *failure);
    if (body.beyond) return failed(name, *body.beyond);
    if (state == nullptr && !body.pointers.pen && body.pointers.fingers == 0) {
        return failed(name, {"$.actions",
                             "expected a \"pointer\" input source with "
                             "\"pointerType\" \"pen\" or \"touch\""});
    }

    WebDriverRead outcome;
    ReadResult& result = outcome.read;
    TouchSequence tickTouch;
    const SampleCount count{result.samples, result.touch, tickTouch};
    const Placement placement(options);
    PenActions pen(result.samples, count, placement);
    FingerIds ids;
    std::vector<FingerActions> fingers;
    std::vector<std::size_t> fingerOf(sources.size());  // the finger a touch source drives
    if (state != nullptr) {
        for (const auto& finger : state->fingers) {
            if (finger.down) ids.hold(finger.contact.Id);
        }
    }
    for (std::size_t s = 0; s < sources.size(); ++s) {
        if (state != nullptr && sources[s].pen() && !state->pens.empty() &&
            state->pens.front().id == sources[s].id) {
            pen.resume(state->pens.front());
        }
        if (!sources[s].finger()) continue;
        fingerOf[s] = fingers.size();
        fingers.emplace_back(ids, count, placement);
        if (state != nullptr) {
            if (const auto* known = findById(state->fingers, sources[s].id)) {
                fingers.back().resume(*known);
            }
        }
    }
    std::size_t ticks = 0;
    for (const Source& source : sources) ticks = std::max(ticks, source.actions.size());
    std::int64_t tickStartNs = 0;
    for (std::size_t tick = 0; tick < ticks; ++tick) {
        double tickMs = 0;
        for (std::size_t s = 0; s < sources.size(); ++s) {
            if (tick >= sources[s].actions.size()) continue;
            const PlacedAction action{sources[s].action(tick), s, tick};
            const ActionType type = action.action.type;
            if (type != ActionType::Pause && type != ActionType::PointerMove) continue;
            std::optional<double> durationMs;
            if (auto failure = durationOf(action, durationMs)) return failed(name, *failure);
            tickMs = std::max(tickMs, durationMs.value_or(0));
        }
        const std::int64_t tickNs = std::llround(tickMs * 1e6);
        if (tickNs > maxRunNs - tickStartNs) {
            return failed(name, {"$.actions", "expected the actions to last less than 100 days"});
        }
        for (std::size_t s = 0; s < sources.size(); ++s) {
            if (!sources[s].pen() && !sources[s].finger()) continue;
            if (tick >= sources[s].actions.size()) continue;
            const PlacedAction action{sources[s].action(tick), s, tick};
            const Failure failure =
                sources[s].pen() ? pen.run(action, tickStartNs, tickNs)
                                 : fingers[fingerOf[s]].run(action, tickStartNs, tickNs, tickTouch);
            if (failure) return failed(name, *failure);
        }
        mergeTick(tickTouch, result.touch);
        tickStartNs += tickNs;
    }
    result.endNs = tickStartNs;
    if (state == nullptr) return outcome;

    // What the body leaves is the session's state from now on.
    for (std::size_t s = 0; s < sources.size(); ++s) {
        const Source& source = sources[s];
        const bool known = std::any_of(state->kinds.begin(), state->kinds.end(),
                                       [&](const auto& entry) { return entry.first == source.id; });
        if (!known) state->kinds.emplace_back(source.id, source.kind());
        if (source.pen()) {
            if (state->pens.empty() || state->pens.front().id != source.id) {
                state->pens = {WebDriverInputState::Pen{source.id, {}, false, false, false}};
            }
            pen.save(state->pens.front());
        } else if (source.finger()) {
            auto* finger = findById(state->fingers, source.id);
            if (finger == nullptr) {
                state->fingers.push_back({source.id, {}, false});
                finger = &state->fingers.back();
            }
            fingers[fingerOf[s]].save(*finger);
        }
    }
    return outcome;
}

}  // namespace

bool WebDriverInputState::pressing() const {
    for (const Pen& pen : pens) {
        if (pen.tip || pen.barrel || pen.eraserTip) return true;
    }
    for (const Finger& finger : fingers) {
        if (finger.down) return true;
    }
    return false;
}

ReadResult readWebDriverActions(std::istream& input, const std::string& name,
                                const ReadOptions& options) {
    return readBody(input, name, options, nullptr).read;
}

WebDriverRead readWebDriverActions(std::istream& input, const std::string& name,
                                   const ReadOptions& options, WebDriverInputState& state) {
    WebDriverInputState next = state;
    WebDriverRead read = readBody(input, name, options, &next);
    if (read.refusal == ActionsRefusal::None) state = std::move(next);
    return read;
}

}  // namespace quillo::pen
