// The touch frames the platform refuses: records whose flags, mask or
// values its documentation rules out, and frames that do not follow from
// the contacts it accepted before (the states of the InjectTouchInput
// table, every contact in every frame, a lift where the contact was).
#include <algorithm>
#include <cstdint>

#include "simulated/simulated_desktop.h"
#include "windows/windows_records.h"

namespace quillo::sim {
namespace {

using namespace quillo::detail;

constexpr std::uint32_t hoverMoves = _POINTER_FLAG_INRANGE | _POINTER_FLAG_UPDATE;
constexpr std::uint32_t contactDown =
    _POINTER_FLAG_INRANGE | _POINTER_FLAG_INCONTACT | _POINTER_FLAG_DOWN;
constexpr std::uint32_t contactMoves =
    _POINTER_FLAG_INRANGE | _POINTER_FLAG_INCONTACT | _POINTER_FLAG_UPDATE;
constexpr std::uint32_t upToHover = _POINTER_FLAG_INRANGE | _POINTER_FLAG_UP;
constexpr std::uint32_t hoverEnds = _POINTER_FLAG_UPDATE;
constexpr std::uint32_t touchEnds = _POINTER_FLAG_UP;
constexpr std::uint32_t knownTouchMask =
    _TOUCH_MASK_CONTACTAREA | _TOUCH_MASK_ORIENTATION | _TOUCH_MASK_PRESSURE;

bool has(std::uint32_t word, std::uint32_t bits) { return (word & bits) != 0; }

// The flags without CANCELED: one of the table's states.
std::uint32_t state(const TouchFrame& f) { return f.pointerFlags & ~_POINTER_FLAG_CANCELED; }

bool documentedState(std::uint32_t flags) {
    switch (flags) {
        case hoverMoves:
        case contactDown:
        case contactMoves:
        case upToHover:
        case hoverEnds:
        case touchEnds:
            return true;
        default:
            return false;
    }
}

bool lifts(const TouchFrame& f) { return state(f) == upToHover || state(f) == touchEnds; }

bool around(const TouchFrame& f) {
    const std::int32_t x = f.ptPixelLocation[0];
    const std::int32_t y = f.ptPixelLocation[1];
    return f.rcContact[0] <= x && x <= f.rcContact[2] && f.rcContact[1] <= y && y <= f.rcContact[3];
}

struct Rule {
    const char* fault;
    bool (*broken)(const TouchFrame&);
};

constexpr Rule rules[] = {
    {"a record that is not PT_TOUCH",
     [](const TouchFrame& f) { return f.type != _PT_TOUCH || f.pointerType != _PT_TOUCH; }},
    {"pointer flags not in the injection table",
     [](const TouchFrame& f) { return !documentedState(state(f)); }},
    {"CANCELED without UP or UPDATE",
     [](const TouchFrame& f) {
         return has(f.pointerFlags, _POINTER_FLAG_CANCELED) &&
                !has(f.pointerFlags, _POINTER_FLAG_UP | _POINTER_FLAG_UPDATE);
     }},
    {"touch flags", [](const TouchFrame& f) { return f.touchFlags != _TOUCH_FLAG_NONE; }},
    {"unknown touch mask bits",
     [](const TouchFrame& f) { return has(f.touchMask, ~knownTouchMask); }},
    {"orientation above 359",
     [](const TouchFrame& f) {
         return has(f.touchMask, _TOUCH_MASK_ORIENTATION) && f.orientation > 359;
     }},
    {"pressure above 1024",
     [](const TouchFrame& f) {
         return has(f.touchMask, _TOUCH_MASK_PRESSURE) && f.pressure > 1024;
     }},
    {"a contact area not around the point",
     [](const TouchFrame& f) { return has(f.touchMask, _TOUCH_MASK_CONTACTAREA) && !around(f); }},
};

const TouchContactHistory* find(std::span<const TouchContactHistory> history, std::uint32_t id) {
    for (const TouchContactHistory& contact : history) {
        if (contact.pointerId == id) return &contact;
    }
    return nullptr;
}

// The fault of one record after what its contact did before (null: not
// in range), or null.
const char* sequenceFault(const TouchContactHistory* before, const TouchFrame& f) {
    const bool touching = before != nullptr && before->touching;
    switch (state(f)) {
        case contactDown:
            return touching ? "DOWN for a contact already down" : nullptr;
        case contactMoves:
            return touching ? nullptr : "a contact UPDATE for a contact not down";
        case upToHover:
        case touchEnds:
            return touching ? nullptr : "UP for a contact not down";
        case hoverMoves:
            return touching ? "a hover UPDATE for a contact that is down" : nullptr;
        case hoverEnds:
            if (touching) return "a hover end for a contact that is down";
            return before == nullptr ? "a hover end for a contact not in range" : nullptr;
        default:
            return nullptr;
    }
}

}  // namespace

const char* touchRecordFault(const TouchFrame& record) {
    for (const Rule& rule : rules) {
        if (rule.broken(record)) return rule.fault;
    }
    return nullptr;
}

FlatOrigin flatOrigin(std::span<const Display> displays) {
    FlatOrigin origin;
    for (const Display& d : displays) {
        if (!d.attached) continue;
        origin.x = std::min<std::int64_t>(origin.x, d.x);
        origin.y = std::min<std::int64_t>(origin.y, d.y);
    }
    return origin;
}

DesktopExtent desktopExtent(std::span<const Display> displays) {
    const FlatOrigin origin = flatOrigin(displays);
    DesktopExtent extent;
    for (const Display& d : displays) {
        if (!d.attached) continue;
        extent.right = std::max(extent.right, std::int64_t{d.x} - origin.x + d.width);
        extent.bottom = std::max(extent.bottom, std::int64_t{d.y} - origin.y + d.height);
    }
    return extent;
}

TouchVerdict touchFrameVerdict(std::span<const TouchContactHistory> history,
                               std::span<const TouchFrame> frame, DesktopExtent extent,
                               std::vector<TouchContactHistory>& after) {
    after.clear();
    // "If both dwTime and PerformanceCount are specified in the injection,
    // it will fail with ERROR_INVALID_PARAMETER"; the first record's
    // timestamp is the frame's.
    if (!frame.empty() && frame[0].dwTime != 0 && frame[0].PerformanceCount != 0) {
        return {"both dwTime and PerformanceCount"};
    }
    for (std::size_t i = 0; i < frame.size(); ++i) {
        if (const char* fault = touchRecordFault(frame[i])) return {fault};
        // "The screen coordinates of each contact must be within the bounds
        // of the desktop."
        const std::int32_t x = frame[i].ptPixelLocation[0];
        const std::int32_t y = frame[i].ptPixelLocation[1];
        if (x < 0 || y < 0 || x >= extent.right || y >= extent.bottom) {
            return {"a contact outside the desktop"};
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (frame[j].pointerId == frame[i].pointerId) return {"a pointer id twice in a frame"};
        }
    }
    std::size_t continued = 0;  // records of contacts in range before
    for (const TouchFrame& f : frame) {
        const TouchContactHistory* before = find(history, f.pointerId);
        if (before != nullptr) ++continued;
        if (const char* fault = sequenceFault(before, f)) return {fault};
        // "When POINTER_FLAG_UP is set, ptPixelLocation of POINTER_INFO
        // should be the same as the value of the previous touch injection
        // frame with POINTER_FLAG_UPDATE. Otherwise, the injection fails
        // with ERROR_INVALID_PARAMETER and all active injection contacts
        // are cancelled."
        if (lifts(f) && before != nullptr &&
            (f.ptPixelLocation[0] != before->x || f.ptPixelLocation[1] != before->y)) {
            return {"UP not where the contact's frame before it was", true};
        }
        const bool ends = !has(f.pointerFlags, _POINTER_FLAG_INRANGE) ||
                          has(f.pointerFlags, _POINTER_FLAG_CANCELED);
        if (!ends) {
            after.push_back({.pointerId = f.pointerId,
                             .touching = has(f.pointerFlags, _POINTER_FLAG_INCONTACT),
                             .x = f.ptPixelLocation[0],
                             .y = f.ptPixelLocation[1]});
        }
    }
    // "Array of POINTER_TOUCH_INFO structures that represents all contacts
    // on the desktop."
    // (Each pointer id is in the frame once at most.)
    if (continued < history.size()) return {"a contact in range missing from the frame"};
    return {};
}

}  // namespace quillo::sim
