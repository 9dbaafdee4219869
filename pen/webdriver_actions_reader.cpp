// WebDriver actions: the input sources' actions run in ticks (the n-th
// action of every source forms tick n), and a tick lasts as long as its
// longest pause or move. The pen's actions become samples: a move with a
// duration is cut at the sample rate and ends on its target, a press or a
// release is one sample at the start of its tick. A pen not yet in range
// (before its first move, or after a cancel) enters range on its next move,
// at the target at once. Pressure, tilt and twist, once given, hold until
// given again; pressure starts at 0.5.
#include "webdriver_actions_reader.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "json_text.h"
#include "path.h"

namespace quillo::pen {
namespace {

using nlohmann::json;

// A failure at a place in the document.
struct PathError {
    std::string path;
    std::string message;
};

// An element of the document with its JSON path, for messages.
struct Node {
    // Borrowed, not owned: it points into the parsed document or at the shared null below, so the
    // document must outlive each Node taken from it.
    const json* at;
    std::string path;

    const json& value() const { return *at; }
    bool has(const char* key) const { return at->is_object() && at->contains(key); }
    // An absent member reads as null.
    Node operator[](const char* key) const {
        // Static, because the returned Node keeps its address after this call ends.
        static const json absent;
        // The path grows even when the key is absent, so a message can name the missing member, as
        // in "$.actions[0].type", and lookups can be chained through absent members.
        return {has(key) ? &*at->find(key) : &absent, path + "." + key};
    }
    // The index is not checked here: the node must be an array and i below its size, which the
    // loops in checkSource and readWebDriverActions see to.
    Node operator[](std::size_t i) const {
        return {&(*at)[i], path + "[" + std::to_string(i) + "]"};
    }
    PathError fail(std::string message) const { return {path, std::move(message)}; }
};

using Failure = std::optional<PathError>;

// 2147483647. Positions are held to plus or minus this before they are rounded, so that the
// conversion to a 32-bit integer cannot overflow.
constexpr double pixelLimit = std::numeric_limits<std::int32_t>::max();

// Writes `out` only on success, so a default the caller put there survives a failure. The
// comparisons are negated so that a NaN would be refused too.
Failure numberIn(const Node& node, double min, double max, const char* expected, double& out) {
    if (!node.value().is_number() || !(node.value().get<double>() >= min) ||
        !(node.value().get<double>() <= max)) {
        return node.fail(std::string("expected ") + expected);
    }
    out = node.value().get<double>();
    return std::nullopt;
}

// Accepts 2.0 as well as 2, since only the value counts. For 2.5 it fails with `out` already set
// to 2.5, so callers must not take `out` as whole without looking at the result.
Failure wholeNumberIn(const Node& node, double min, double max, const char* expected, double& out) {
    if (auto failure = numberIn(node, min, max, expected, out)) return failure;
    if (out != std::floor(out)) return node.fail(std::string("expected ") + expected);
    return std::nullopt;
}

// An action's duration in milliseconds, when it has one.
Failure durationOf(const Node& action, std::optional<double>& out) {
    // An absent duration and a null one both leave `out` empty, which is not the same as 0: a move
    // with no duration takes the length of its tick.
    if (!action.has("duration") || action["duration"].value().is_null()) return std::nullopt;
    double ms = 0;
    // The upper bound keeps the later conversion to nanoseconds in range: 1e9 ms becomes 1e15 ns,
    // well within 64 bits.
    if (auto failure = wholeNumberIn(action["duration"], 0, 1e9,
                                     "a whole number of milliseconds from 0 up", ms)) {
        return failure;
    }
    out = ms;
    return std::nullopt;
}

// Halves go away from zero: 0.5 gives 1 and -0.5 gives -1. The value must already fit in 32 bits.
std::int32_t rounded(double value) { return static_cast<std::int32_t>(std::lround(value)); }

// The tilt for altitude and azimuth angles, in whole degrees, as the
// PointerEvent rules convert them. A pen lying flat (altitude 0) is tilted
// fully towards its azimuth: on an axis only that axis's tilt is ±90, between
// two axes both are.
void tiltFromAngles(double altitude, double azimuth, std::int32_t& tiltX, std::int32_t& tiltY) {
    // The general formula fails here: sin(0) is 0, so atan2 returns 90 degrees for even the tiny
    // remainder that cos(pi / 2) leaves in floating point. The axes are therefore compared
    // exactly. Azimuth 0 gives tilts 90 and 0; azimuth 1 gives 90 and 90.
    if (altitude == 0) {
        constexpr double pi = std::numbers::pi;
        tiltX = azimuth == pi / 2 || azimuth == 3 * pi / 2 ? 0
                : azimuth < pi / 2 || azimuth > 3 * pi / 2 ? 90
                                                           : -90;
        tiltY = azimuth == 0 || azimuth == pi || azimuth == 2 * pi ? 0 : azimuth < pi ? 90 : -90;
        return;
    }
    const double toDegrees = 180.0 / std::numbers::pi;
    // Altitude pi/4 with azimuth 0 gives atan2(0.707, 0.707), a tiltX of 45, and a tiltY of 0. An
    // upright pen, altitude pi/2, gives 0 on both axes.
    tiltX =
        rounded(std::atan2(std::cos(azimuth) * std::cos(altitude), std::sin(altitude)) * toDegrees);
    tiltY =
        rounded(std::atan2(std::sin(azimuth) * std::cos(altitude), std::sin(altitude)) * toDegrees);
}

// Turns the pen's actions into samples one at a time. The state carries over from action to
// action, so run must be called in tick order, and the sequence passed in must outlive this
// object.
class PenActions {
public:
    PenActions(PenSequence& samples, double rateHz) : samples_(samples), rateHz_(rateHz) {
        // PenState starts in range by default; clearing that makes the first move jump to its
        // target instead of gliding from (0, 0).
        state_.InRange = false;
    }

    // Runs one action of the pen that starts at `startNs`; `tickNs` is the
    // length of its tick.
    Failure run(const Node& action, std::int64_t startNs, std::int64_t tickNs) {
        // get_ref throws unless the type is a string; checkSource has already made sure that it is
        // one of the five known kinds.
        const std::string& type = action["type"].value().get_ref<const std::string&>();
        // Returns before the sample limit is tested, so a pause is accepted even when the sequence
        // is full.
        if (type == "pause") return std::nullopt;
        if (samples_.size() >= maxSamples) {
            return action.fail("expected fewer than " + std::to_string(maxSamples) +
                               " samples in all");
        }
        // Position, tilt, rotation and pressure_ are left as they were, so a later press without a
        // pressure uses the last one given.
        if (type == "pointerCancel") {
            tip_ = eraserTip_ = false;
            state_.Pressure = 0;
            state_.Barrel = state_.Eraser = false;
            state_.InRange = false;
            samples_.push_back({startNs, state_, false});
            return std::nullopt;
        }
        // Copied before the properties are read: a move starts from the old pressure and tilt as
        // well as the old position.
        const PenState before = state_;
        if (auto failure = readProperties(action)) return failure;
        if (type == "pointerMove") return move(action, before, startNs, tickNs);
        return press(action, type == "pointerDown", startNs);
    }

private:
    Failure readProperties(const Node& action) {
        double value = 0;
        if (action.has("pressure")) {
            if (auto f = numberIn(action["pressure"], 0, 1, "a pressure from 0 to 1", value))
                return f;
            pressure_ = value;
        }
        const bool tilt = action.has("tiltX") || action.has("tiltY");
        const bool angles = action.has("altitudeAngle") || action.has("azimuthAngle");
        if (tilt && angles) {
            return action.fail("expected tiltX/tiltY or altitudeAngle/azimuthAngle, not both");
        }
        // Each axis stands alone: an action with only tiltX leaves the tiltY set earlier in place.
        for (const auto& [key, target] :
             {std::pair{"tiltX", &state_.TiltX}, std::pair{"tiltY", &state_.TiltY}}) {
            if (!action.has(key)) continue;
            if (auto f =
                    wholeNumberIn(action[key], -90, 90, "whole degrees from -90 to 90", value)) {
                return f;
            }
            *target = rounded(value);
        }
        if (angles) {
            // Unlike tiltX and tiltY, giving one angle sets both tilts, because the missing angle
            // takes its default and not its last value. An azimuth alone therefore means an
            // upright pen, tilts 0 and 0.
            double altitude = std::numbers::pi / 2, azimuth = 0;
            if (action.has("altitudeAngle")) {
                if (auto f = numberIn(action["altitudeAngle"], 0, std::numbers::pi / 2,
                                      "radians from 0 to pi/2", altitude)) {
                    return f;
                }
            }
            if (action.has("azimuthAngle")) {
                if (auto f = numberIn(action["azimuthAngle"], 0, 2 * std::numbers::pi,
                                      "radians from 0 to 2 pi", azimuth)) {
                    return f;
                }
            }
            tiltFromAngles(altitude, azimuth, state_.TiltX, state_.TiltY);
        }
        if (action.has("twist")) {
            if (auto f =
                    wholeNumberIn(action["twist"], 0, 359, "whole degrees from 0 to 359", value)) {
                return f;
            }
            state_.Rotation = static_cast<std::uint32_t>(value);
        }
        // A pressure given while the pen hovers is only remembered in pressure_; the state shows 0
        // until a tip is down.
        state_.Pressure = tip_ || eraserTip_ ? contactPressure(pressure_) : 0;
        return std::nullopt;
    }

    Failure move(const Node& action, const PenState& from, std::int64_t startNs,
                 std::int64_t tickNs) {
        bool relative = false;
        if (action.has("origin")) {
            const Node origin = action["origin"];
            if (origin.value().is_object()) {
                return origin.fail(
                    "element origins are not supported (there are no elements "
                    "here); expected \"viewport\" or \"pointer\"");
            }
            if (origin.value() != "viewport" && origin.value() != "pointer") {
                return origin.fail("expected \"viewport\" or \"pointer\"");
            }
            relative = origin.value() == "pointer";
        }
        double x = 0, y = 0;
        for (const auto& [key, target] : {std::pair{"x", &x}, std::pair{"y", &y}}) {
            if (!action.has(key)) return action.fail(std::string("expected \"") + key + "\"");
            if (auto f =
                    numberIn(action[key], -pixelLimit, pixelLimit, "a pixel position", *target)) {
                return f;
            }
        }
        std::optional<double> durationMs;
        if (auto failure = durationOf(action, durationMs)) return failure;
        // 50 ms becomes 50,000,000 ns. The result never exceeds tickNs, since the tick's length is
        // the maximum that includes this duration.
        const std::int64_t durationNs = durationMs ? std::llround(*durationMs * 1e6) : tickNs;

        const double targetX = relative ? from.X + x : x;
        const double targetY = relative ? from.Y + y : y;
        // Checked again after adding the origin: two allowed numbers can add up to one beyond 32
        // bits, for example 2147483647 + 10.
        if (std::abs(targetX) > pixelLimit || std::abs(targetY) > pixelLimit) {
            return action.fail("expected the move to end at a pixel position");
        }
        state_.X = rounded(targetX);
        state_.Y = rounded(targetY);
        // The duration has no effect on the sample here, but it still counts in the length of the
        // tick.
        if (!from.InRange) {
            state_.InRange = true;
            samples_.push_back({startNs, state_, false});
            return std::nullopt;
        }
        // Estimates the samples before any are made, so a huge move is refused without filling
        // memory: 2000 ms at 100 Hz counts as 200. The subtraction cannot wrap, because run has
        // already refused a full sequence.
        if (static_cast<double>(durationNs) * rateHz_ / 1e9 >
            static_cast<double>(maxSamples - samples_.size())) {
            return action.fail("expected fewer than " + std::to_string(maxSamples) +
                               " samples in all");
        }
        appendMove(samples_, from, state_, startNs, durationNs, rateHz_);
        return std::nullopt;
    }

    Failure press(const Node& action, bool down, std::int64_t startNs) {
        // Stays -1 when there is no button or it is not a whole number from 0 to 5 (a fraction is
        // stored as it is), so the one test below refuses all of these with a single message.
        double button = -1;
        if (action.has("button")) {
            (void)wholeNumberIn(action["button"], 0, 5, "", button);
        }
        if (button != 0 && button != 2 && button != 5) {
            const Node at = action.has("button") ? action["button"] : action;
            return at.fail("expected \"button\" 0 (tip), 2 (barrel) or 5 (eraser)");
        }
        if (button == 0) tip_ = down;
        if (button == 2) state_.Barrel = down;
        // Releasing the eraser leaves Eraser set, so the pen goes on hovering with that end until
        // the tip is pressed. Down 5, up 5, down 0 gives Eraser true, true, false.
        if (button == 5) {
            eraserTip_ = down;
            if (down) state_.Eraser = true;
        } else if (button == 0 && down) {
            state_.Eraser = false;
        }
        // A press without an earlier move also brings the pen into range, at the position last
        // held.
        state_.InRange = true;
        // Computed again because readProperties ran before the tip flags changed; without this a
        // press would go out with pressure 0.
        state_.Pressure = tip_ || eraserTip_ ? contactPressure(pressure_) : 0;
        samples_.push_back({startNs, state_, false});
        return std::nullopt;
    }

    PenSequence& samples_;
    double rateHz_;
    PenState state_;
    // The pressure as the document gives it, 0 to 1, kept while the pen hovers.
    double pressure_ = 0.5;
    bool tip_ = false, eraserTip_ = false;
};

// The actions of one input source, checked as far as their kind goes.
struct Source {
    Node actions;
    bool pen = false;
};

// Sets `out` only on success. havePen is shared by the calls for all sources, which is how a
// second pointer source is noticed.
Failure checkSource(const Node& source, std::optional<Source>& out, bool& havePen) {
    if (!source.value().is_object()) return source.fail("expected an input source (an object)");
    if (!source.has("type") || !source["type"].value().is_string()) {
        return source["type"].fail("expected \"pointer\" or \"none\"");
    }
    const std::string& type = source["type"].value().get_ref<const std::string&>();
    if (type == "key" || type == "wheel") {
        return source["type"].fail(type + " input is not supported (quillo-pen drives a pen only)");
    }
    if (type != "pointer" && type != "none") {
        return source["type"].fail("expected \"pointer\" or \"none\"");
    }
    if (!source.has("actions") || !source["actions"].value().is_array()) {
        return source["actions"].fail("expected an array of actions");
    }
    const bool pen = type == "pointer";
    if (pen) {
        // Looked up before either member is known to exist, so that the failure carries the full
        // path of pointerType.
        const Node pointerType = source["parameters"]["pointerType"];
        if (!source.has("parameters") || !source["parameters"].has("pointerType") ||
            pointerType.value() != "pen") {
            return pointerType.fail("expected \"pen\"");
        }
        if (havePen) return source.fail("expected one pointer input source, not several");
        havePen = true;
    }
    const Node actions = source["actions"];
    for (std::size_t i = 0; i < actions.value().size(); ++i) {
        const Node action = actions[i];
        if (!action.value().is_object()) return action.fail("expected an action (an object)");
        // A missing type becomes null, which equals none of the names below and is refused. The
        // reference keeps the temporary alive.
        const json& kind = action.has("type") ? action.value()["type"] : json();
        if (!pen && kind != "pause") return action["type"].fail("expected \"pause\"");
        if (pen && kind != "pause" && kind != "pointerMove" && kind != "pointerDown" &&
            kind != "pointerUp" && kind != "pointerCancel") {
            return action["type"].fail(
                "expected one of pause, pointerMove, pointerDown, pointerUp, pointerCancel");
        }
    }
    out = Source{actions, pen};
    return std::nullopt;
}

std::string at(const std::string& name, const PathError& e) {
    return name + ": " + e.path + ": " + e.message;
}

}  // namespace

ReadResult readWebDriverActions(std::string_view text, const std::string& name, double rateHz) {
    SyntaxError syntax;
    // Must stay in scope to the end of the function: the sources and their nodes point into it.
    const json document = parseJson(text, syntax);
    if (document.is_discarded()) {
        const TextPosition p = positionOf(text, syntax.offset);
        return {{},
                Error(name + ":" + std::to_string(p.line) + ":" + std::to_string(p.column) +
                      ": not JSON: " + syntax.what)};
    }
    const Node root{&document, "$"};
    if (!root.has("actions") || !root["actions"].value().is_array()) {
        return {{}, Error(at(name, root.fail("expected an object with an \"actions\" array")))};
    }
    std::vector<Source> sources;
    bool havePen = false;
    const Node list = root["actions"];
    for (std::size_t i = 0; i < list.value().size(); ++i) {
        std::optional<Source> source;
        if (auto failure = checkSource(list[i], source, havePen)) {
            return {{}, Error(at(name, *failure))};
        }
        sources.push_back(*source);
    }
    if (!havePen)
        return {{},
                Error(at(name, list.fail("expected a \"pointer\" input source"
                                         " with \"pointerType\" \"pen\"")))};

    ReadResult result;
    PenActions pen(result.samples, rateHz);
    std::size_t ticks = 0;
    // The longest source sets the number of ticks: with 2 and 5 actions there are 5, and the
    // shorter source is skipped once it runs out.
    for (const Source& source : sources) ticks = std::max(ticks, source.actions.value().size());
    std::int64_t tickStartNs = 0;
    for (std::size_t tick = 0; tick < ticks; ++tick) {
        // The length is found over all sources before the pen acts, since a move without a
        // duration needs it. Beside a 200 ms pause, such a move is spread over 200 ms.
        double tickMs = 0;
        for (const Source& source : sources) {
            if (tick >= source.actions.value().size()) continue;
            const Node action = source.actions[tick];
            const json& kind = action["type"].value();
            if (kind != "pause" && kind != "pointerMove") continue;
            std::optional<double> durationMs;
            if (auto failure = durationOf(action, durationMs))
                return {{}, Error(at(name, *failure))};
            tickMs = std::max(tickMs, durationMs.value_or(0));
        }
        const std::int64_t tickNs = std::llround(tickMs * 1e6);
        // Written as a subtraction so that the sum cannot overflow; it also keeps tickStartNs from
        // passing maxRunNs.
        if (tickNs > maxRunNs - tickStartNs) {
            return {{},
                    Error(at(name, list.fail("expected the actions to last less than 100 days")))};
        }
        for (const Source& source : sources) {
            if (!source.pen || tick >= source.actions.value().size()) continue;
            if (auto failure = pen.run(source.actions[tick], tickStartNs, tickNs)) {
                return {{}, Error(at(name, *failure))};
            }
        }
        // The next tick waits for the longest action, not for the pen: after a 50 ms move beside a
        // 200 ms pause, it starts 200 ms after this one did.
        tickStartNs += tickNs;
    }
    return result;
}

}  // namespace quillo::pen
