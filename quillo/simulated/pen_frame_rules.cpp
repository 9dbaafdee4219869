// The pen frames the platform refuses: combinations of pointer flags, pen
// flags, pen mask and button change that its documentation rules out in one
// frame, and the frames it refuses after the ones it accepted before.
#include <cstdint>

#include "simulated/simulated_desktop.h"
#include "windows/windows_records.h"

namespace quillo::sim {
namespace {

using namespace quillo::detail;

// True when at least one of `bits` is set, not only when all are: UP | UPDATE asks for either. A
// test for all of them has to compare the masked word with the mask, as the rule on FIRSTBUTTON
// with SECONDBUTTON does.
bool has(std::uint32_t word, std::uint32_t bits) { return (word & bits) != 0; }

// A count from 0 to 3 rather than a yes or no, because one rule refuses more than 1 and another
// refuses 0.
int eventCount(const PenFrame& f) {
    return int{has(f.pointerFlags, _POINTER_FLAG_DOWN)} +
           int{has(f.pointerFlags, _POINTER_FLAG_UPDATE)} +
           int{has(f.pointerFlags, _POINTER_FLAG_UP)};
}

bool inContact(const PenFrame& f) { return has(f.pointerFlags, _POINTER_FLAG_INCONTACT); }

constexpr std::uint32_t penButtons = _POINTER_FLAG_FIRSTBUTTON | _POINTER_FLAG_SECONDBUTTON;
constexpr std::uint32_t otherButtons =
    _POINTER_FLAG_THIRDBUTTON | _POINTER_FLAG_FOURTHBUTTON | _POINTER_FLAG_FIFTHBUTTON;
// The rules refuse a bit outside these two masks through their complement, so a flag or mask bit
// that frames start to use has to be added here first.
constexpr std::uint32_t knownPenFlags = _PEN_FLAG_BARREL | _PEN_FLAG_INVERTED | _PEN_FLAG_ERASER;
constexpr std::uint32_t knownPenMask =
    _PEN_MASK_PRESSURE | _PEN_MASK_ROTATION | _PEN_MASK_TILT_X | _PEN_MASK_TILT_Y;

// The button a change names, and whether it names its going down.
bool changeAgreesWithButtons(const PenFrame& f) {
    switch (f.ButtonChangeType) {
        case _POINTER_CHANGE_FIRSTBUTTON_DOWN:
            return has(f.pointerFlags, _POINTER_FLAG_FIRSTBUTTON);
        case _POINTER_CHANGE_FIRSTBUTTON_UP:
            return !has(f.pointerFlags, _POINTER_FLAG_FIRSTBUTTON);
        case _POINTER_CHANGE_SECONDBUTTON_DOWN:
            return has(f.pointerFlags, _POINTER_FLAG_SECONDBUTTON);
        case _POINTER_CHANGE_SECONDBUTTON_UP:
            return !has(f.pointerFlags, _POINTER_FLAG_SECONDBUTTON);
        // No change, and values that name no pen button, pass here; the range rule earlier in the
        // table has already refused the latter.
        default:
            return true;
    }
}

// `broken` returns true for a frame to refuse, and `fault` is the text handed back for it.
struct Rule {
    const char* fault;
    bool (*broken)(const PenFrame&);
};

// The order matters only for the text: the first broken rule is the one reported. A frame with
// DOWN, INRANGE and FIRSTBUTTON but no INCONTACT breaks two rules and is reported as "DOWN without
// INCONTACT". The lambdas capture nothing, which lets them convert to plain function pointers in a
// constant table.
constexpr Rule rules[] = {
    {"more than one of DOWN, UPDATE and UP", [](const PenFrame& f) { return eventCount(f) > 1; }},
    // Only the frame that announces a new pointer says nothing happened.
    {"none of DOWN, UPDATE and UP",
     [](const PenFrame& f) {
         return eventCount(f) == 0 && !has(f.pointerFlags, _POINTER_FLAG_NEW);
     }},
    {"CANCELED without UP or UPDATE",
     [](const PenFrame& f) {
         return has(f.pointerFlags, _POINTER_FLAG_CANCELED) &&
                !has(f.pointerFlags, _POINTER_FLAG_UP | _POINTER_FLAG_UPDATE);
     }},
    {"DOWN without INCONTACT",
     [](const PenFrame& f) { return has(f.pointerFlags, _POINTER_FLAG_DOWN) && !inContact(f); }},
    {"UP with INCONTACT",
     [](const PenFrame& f) { return has(f.pointerFlags, _POINTER_FLAG_UP) && inContact(f); }},
    {"INCONTACT without INRANGE",
     [](const PenFrame& f) { return inContact(f) && !has(f.pointerFlags, _POINTER_FLAG_INRANGE); }},
    {"a button a pen does not have",
     [](const PenFrame& f) { return has(f.pointerFlags, otherButtons); }},
    {"FIRSTBUTTON with SECONDBUTTON",
     [](const PenFrame& f) { return (f.pointerFlags & penButtons) == penButtons; }},
    {"a button without INCONTACT",
     [](const PenFrame& f) { return has(f.pointerFlags, penButtons) && !inContact(f); }},
    {"INCONTACT without a button",
     [](const PenFrame& f) { return inContact(f) && !has(f.pointerFlags, penButtons); }},
    {"SECONDBUTTON and PEN_FLAG_BARREL disagree",
     [](const PenFrame& f) {
         // `!=` binds tighter than `&&`, so the two flags are compared only in contact: a hovering
         // pen may carry BARREL alone, while a touching one with FIRSTBUTTON and BARREL is
         // refused.
         return inContact(f) && has(f.pointerFlags, _POINTER_FLAG_SECONDBUTTON) !=
                                    has(f.penFlags, _PEN_FLAG_BARREL);
     }},
    {"unknown pen flags", [](const PenFrame& f) { return has(f.penFlags, ~knownPenFlags); }},
    {"PEN_FLAG_ERASER without INCONTACT",
     [](const PenFrame& f) { return has(f.penFlags, _PEN_FLAG_ERASER) && !inContact(f); }},
    {"unknown pen mask bits", [](const PenFrame& f) { return has(f.penMask, ~knownPenMask); }},
    {"rotation above 359",
     [](const PenFrame& f) { return has(f.penMask, _PEN_MASK_ROTATION) && f.rotation > 359; }},
    {"a button change a pen cannot make",
     [](const PenFrame& f) {
         // Relies on the platform numbering the changes consecutively from NONE, with both pen
         // buttons before the others.
         return f.ButtonChangeType < _POINTER_CHANGE_NONE ||
                f.ButtonChangeType > _POINTER_CHANGE_SECONDBUTTON_UP;
     }},
    {"a button change the buttons contradict",
     [](const PenFrame& f) { return !changeAgreesWithButtons(f); }},
    {"both dwTime and PerformanceCount",
     [](const PenFrame& f) { return f.dwTime != 0 && f.PerformanceCount != 0; }},
};

bool touchingUpdate(const PenFrame& f) {
    return inContact(f) && has(f.pointerFlags, _POINTER_FLAG_UPDATE);
}

// Until a first frame is accepted, `framed` is false and the stored position means nothing, so it
// is not compared. After a frame at (100, 200), an UP at (101, 200) counts as elsewhere: one
// differing coordinate is enough.
bool liftElsewhere(const PenHistory& h, const PenFrame& f) {
    return has(f.pointerFlags, _POINTER_FLAG_UP) && h.framed &&
           (f.ptPixelLocation[0] != h.x || f.ptPixelLocation[1] != h.y);
}

struct SequenceRule {
    const char* fault;
    bool (*broken)(const PenHistory&, const PenFrame&);
};

// A lift that is both elsewhere and by a pen not touching gets the first text, in step with
// refusalCancelsAll, which tests the same condition.
constexpr SequenceRule sequenceRules[] = {
    {"UP not where the frame before it was", liftElsewhere},
    {"DOWN while touching",
     [](const PenHistory& h, const PenFrame& f) {
         return h.touching && has(f.pointerFlags, _POINTER_FLAG_DOWN);
     }},
    {"a touching UPDATE without DOWN before it",
     [](const PenHistory& h, const PenFrame& f) { return !h.touching && touchingUpdate(f); }},
    {"UP for a pen not touching",
     [](const PenHistory& h, const PenFrame& f) {
         return !h.touching && has(f.pointerFlags, _POINTER_FLAG_UP);
     }},
};

}  // namespace

// Reads the history without changing it. A null result means no sequence rule is broken, which is
// also the answer for frames of other pointer types.
const char* penSequenceFault(const PenHistory& history, const PenFrame& frame) {
    if (frame.type != _PT_PEN) return nullptr;
    for (const SequenceRule& rule : sequenceRules) {
        if (rule.broken(history, frame)) return rule.fault;
    }
    return nullptr;
}

// Meant for accepted frames only: a refused one would move the position that the next UP is
// compared with. Hovering frames move it too.
PenHistory afterAccepted(const PenHistory& history, const PenFrame& frame) {
    if (frame.type != _PT_PEN) return history;
    // CANCELED ends the touch even when INCONTACT is still set, so after a cancelled UPDATE the
    // next touching UPDATE is refused until a DOWN comes.
    return PenHistory{
        .framed = true,
        .x = frame.ptPixelLocation[0],
        .y = frame.ptPixelLocation[1],
        .touching = inContact(frame) && !has(frame.pointerFlags, _POINTER_FLAG_CANCELED),
    };
}

// Other sequence faults leave the answer false: a DOWN while touching is refused without
// cancelling the active contacts.
bool refusalCancelsAll(const PenHistory& history, const PenFrame& frame) {
    // "Otherwise, the injection fails with ERROR_INVALID_PARAMETER and all
    // active injection contacts are cancelled."
    return liftElsewhere(history, frame);
}

// Judges the frame by itself, with no history, so a touching UPDATE passes here and can still be
// refused by penSequenceFault for want of a DOWN.
const char* penFrameFault(const PenFrame& frame) {
    if (frame.type != _PT_PEN) return nullptr;
    for (const Rule& rule : rules) {
        if (rule.broken(frame)) return rule.fault;
    }
    return nullptr;
}

}  // namespace quillo::sim
