// The pen frames the platform refuses: combinations of pointer flags, pen
// flags, pen mask and button change that its documentation rules out. Each
// rule looks at one frame alone; the order of frames is not checked.
#include <cstdint>

#include "simulated/simulated_desktop.h"
#include "windows_records.h"

namespace quillo::sim {
namespace {

using namespace quillo::detail;

bool has(std::uint32_t word, std::uint32_t bits) { return (word & bits) != 0; }

int eventCount(const PenFrame& f) {
    return int{has(f.pointerFlags, _POINTER_FLAG_DOWN)} +
           int{has(f.pointerFlags, _POINTER_FLAG_UPDATE)} +
           int{has(f.pointerFlags, _POINTER_FLAG_UP)};
}

bool inContact(const PenFrame& f) { return has(f.pointerFlags, _POINTER_FLAG_INCONTACT); }

constexpr std::uint32_t penButtons = _POINTER_FLAG_FIRSTBUTTON | _POINTER_FLAG_SECONDBUTTON;
constexpr std::uint32_t otherButtons =
    _POINTER_FLAG_THIRDBUTTON | _POINTER_FLAG_FOURTHBUTTON | _POINTER_FLAG_FIFTHBUTTON;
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
        default:
            return true;
    }
}

struct Rule {
    const char* fault;
    bool (*broken)(const PenFrame&);
};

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
         return f.ButtonChangeType < _POINTER_CHANGE_NONE ||
                f.ButtonChangeType > _POINTER_CHANGE_SECONDBUTTON_UP;
     }},
    {"a button change the buttons contradict",
     [](const PenFrame& f) { return !changeAgreesWithButtons(f); }},
};

}  // namespace

const char* penFrameFault(const PenFrame& frame) {
    if (frame.type != _PT_PEN) return nullptr;
    for (const Rule& rule : rules) {
        if (rule.broken(frame)) return rule.fault;
    }
    return nullptr;
}

}  // namespace quillo::sim
