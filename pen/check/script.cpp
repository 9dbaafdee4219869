// The check's script, and what each step should make arrive: the pen's
// events follow its contact from the state before (a contact begins with a
// touching state, ends with one at pressure 0, and leaving range repeats
// the last place), the fingers' from the frame before (a finger new to the
// frame goes down, one absent from it is lifted where it last was).
#include "check/script.h"

#include <algorithm>
#include <map>

namespace quillo::pen::check {
namespace {

// Each call derives its expected events from the state the previous call left, so the order of
// calls is part of the result: moving, dropping or inserting a step can change the phases expected
// of the steps after it.
class ScriptBuilder {
public:
    std::vector<ScriptStep> steps;

    void pen(std::string what, PenState state) {
        Observation o;
        o.device = Device::Pen;
        const bool touching = state.InRange && state.Pressure > 0;
        const bool wasTouching = pen_.InRange && pen_.Pressure > 0;
        // Leaving range is judged before contact and gives a single Leave copied from the last
        // in-range observation. The script lifts the pen before it leaves, so the pressure
        // repeated there is 0.
        if (!state.InRange) {
            o = last_;
            o.phase = Phase::Leave;
        } else {
            // Going from pressure 0 to 128 gives Down, 128 to 384 gives Move, 512 to 0 gives Up,
            // and 0 to 0 gives Hover.
            o.phase = touching && wasTouching ? Phase::Move
                      : touching              ? Phase::Down
                      : wasTouching           ? Phase::Up
                                              : Phase::Hover;
            o.x = state.X;
            o.y = state.Y;
            o.pressure = touching ? state.Pressure : 0;
            o.tiltX = state.TiltX;
            o.tiltY = state.TiltY;
            o.rotation = state.Rotation;
            o.barrel = state.Barrel;
            o.eraser = state.Eraser;
            last_ = o;
        }
        // Stored only once the phase is chosen, since the phase compares the new state with the
        // one before it.
        pen_ = state;
        steps.push_back({std::move(what), Device::Pen, state, {}, {o}});
    }

    void fingers(std::string what, std::vector<TouchContact> frame) {
        ScriptStep step{std::move(what), Device::Touch, {}, frame, {}};
        // Becomes the fingers known to the next frame. Cancelled contacts are not entered, so the
        // same id would count as a new finger, with a Down, if it came again.
        std::map<std::uint32_t, Observation> now;
        for (const TouchContact& c : frame) {
            Observation o;
            o.device = Device::Touch;
            o.pointer = c.Id;
            const auto before = fingers_.find(c.Id);
            if (c.Canceled) {
                // A cancelled contact must have been held by the frame before, because its
                // recorded observation is read here without a lookup check. The event repeats that
                // recorded place, not the contact's own coordinates.
                o = before->second;
                o.phase = Phase::Cancel;
            } else {
                o.phase = before == fingers_.end() ? Phase::Down : Phase::Move;
                o.x = c.X;
                o.y = c.Y;
                now[c.Id] = o;
            }
            step.expected.push_back(o);
        }
        // Lifts come after the frame's own contacts, in ascending id as the map orders them. The
        // empty frame after the second move expects Up for finger 0 at 120,80, then for finger 1
        // at 180,80.
        for (const auto& entry : fingers_) {
            const std::uint32_t id = entry.first;
            // Searched in the frame rather than in `now`: a cancelled finger is missing from
            // `now`, and would otherwise get an Up on top of its Cancel.
            const bool inFrame = std::any_of(frame.begin(), frame.end(),
                                             [id](const TouchContact& c) { return c.Id == id; });
            if (inFrame) continue;
            Observation lifted = entry.second;
            lifted.phase = Phase::Up;
            step.expected.push_back(lifted);
        }
        fingers_ = std::move(now);
        steps.push_back(std::move(step));
    }

private:
    PenState pen_{.InRange = false};
    Observation last_;
    std::map<std::uint32_t, Observation> fingers_;
};

PenState at(std::int32_t x, std::int32_t y, std::uint32_t pressure = 0) {
    PenState state;
    state.X = x;
    state.Y = y;
    state.Pressure = pressure;
    return state;
}

TouchContact finger(std::uint32_t id, std::int32_t x, std::int32_t y) {
    TouchContact c;
    c.Id = id;
    c.X = x;
    c.Y = y;
    return c;
}

std::vector<ScriptStep> buildScript() {
    ScriptBuilder s;
    s.pen("the pen hovers", at(60, 150));
    s.pen("the pen hovers on", at(80, 150));
    s.pen("the pen touches, pressure 128", at(100, 150, 128));
    // The whole-number division comes first, so the pen advances in steps of 20 pixels: 384 / 256
    // is 1, giving x 120, and then 640, 896 and 1024 give 140, 160 and 180.
    for (const std::uint32_t pressure : {384U, 640U, 896U, 1024U}) {
        s.pen("pressure " + std::to_string(pressure),
              at(static_cast<std::int32_t>(100 + pressure / 256 * 20), 150, pressure));
    }
    PenState tilted = at(200, 150, 512);
    tilted.TiltX = 40;
    tilted.TiltY = -30;
    s.pen("tilted right and away", tilted);
    // Starting from a fresh state clears the earlier tilt, so each step carries just the fields
    // set after it.
    tilted = at(220, 150, 512);
    tilted.TiltX = -40;
    tilted.TiltY = 30;
    s.pen("tilted left and toward", tilted);
    PenState turned = at(240, 150, 512);
    turned.Rotation = 90;
    s.pen("turned a quarter", turned);
    turned = at(260, 150, 512);
    turned.Rotation = 300;
    s.pen("turned to 300 degrees", turned);
    PenState barrel = at(260, 170, 512);
    barrel.Barrel = true;
    s.pen("the barrel pressed in contact", barrel);
    barrel.Y = 190;
    s.pen("the barrel held", barrel);
    // A fresh state drops the barrel while the pressure stays at 512, so the release is expected
    // as a Move within the same contact.
    s.pen("the barrel released", at(260, 200, 512));
    s.pen("the pen lifts", at(260, 200));
    PenState away = at(260, 200);
    away.InRange = false;
    s.pen("the pen leaves", away);

    PenState eraser = at(60, 230);
    eraser.Eraser = true;
    s.pen("the eraser hovers", eraser);
    eraser = at(80, 230, 600);
    eraser.Eraser = true;
    s.pen("the eraser touches", eraser);
    eraser.X = 120;
    s.pen("the eraser rubs", eraser);
    eraser.Pressure = 0;
    s.pen("the eraser lifts", eraser);
    eraser.InRange = false;
    s.pen("the eraser leaves", eraser);

    s.fingers("two fingers down", {finger(0, 100, 60), finger(1, 200, 60)});
    s.fingers("two fingers move", {finger(0, 110, 70), finger(1, 190, 70)});
    s.fingers("two fingers move on", {finger(0, 120, 80), finger(1, 180, 80)});
    s.fingers("two fingers lift", {});
    s.fingers("a finger down", {finger(0, 150, 110)});
    s.fingers("the finger moves", {finger(0, 160, 110)});
    TouchContact cancelled = finger(0, 160, 110);
    cancelled.Canceled = true;
    s.fingers("the finger is cancelled", {cancelled});
    // A member is not moved implicitly on return, so without std::move the whole vector would be
    // copied.
    return std::move(s.steps);
}

}  // namespace

const std::vector<ScriptStep>& checkScript() {
    // Built on the first call and kept until the program ends, so callers may hold the reference
    // and every call sees the same steps.
    static const std::vector<ScriptStep> script = buildScript();
    return script;
}

// Steps and events differ in number: the script's 21 pen steps expect one event each and its 7
// finger frames expect 11, which makes 32 events from 28 steps.
std::size_t expectedEvents(const std::vector<ScriptStep>& script) {
    std::size_t count = 0;
    for (const ScriptStep& step : script) count += step.expected.size();
    return count;
}

}  // namespace quillo::pen::check
