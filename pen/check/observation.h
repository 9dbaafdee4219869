// What the check compares: one pointer event of the pen or of a finger, as
// the script expects it to arrive or as the system delivered it, in the
// pixels of the area the script is performed over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillo::pen::check {

enum class Device { Pen, Touch };

// The step of an interaction an event tells: in range without contact, the
// contact's start, a move in contact, its end, leaving range, and a
// contact's end as cancelled.
enum class Phase { Hover, Down, Move, Up, Leave, Cancel };

const char* deviceName(Device device);
const char* phaseName(Phase phase);

struct Observation {
    Device device = Device::Pen;
    Phase phase = Phase::Hover;
    // Expected: the script's finger (0 for the pen). Arrived: the system's
    // pointer id (Windows) or tracking id (the kernel).
    std::uint32_t pointer = 0;
    std::int32_t x = 0;  // pixels from the area's top-left corner
    std::int32_t y = 0;
    // The pen's axes and flags; not compared for a finger.
    std::uint32_t pressure = 0;  // 0..1024
    std::int32_t tiltX = 0;
    std::int32_t tiltY = 0;
    std::uint32_t rotation = 0;
    bool barrel = false;
    bool eraser = false;
    // The pen's buttons where the system reports them beside its flags
    // (Windows' FIRSTBUTTON, 1, and SECONDBUTTON, 2); unset where it tells
    // only the barrel (the kernel's BTN_STYLUS).
    std::optional<std::uint32_t> buttons;

    bool touching() const { return phase == Phase::Down || phase == Phase::Move; }
};

// "pen down 140,150 pressure 200 tilt 30,-20 rotation 90 barrel eraser",
// the pen's axes and flags only where they are not at rest; a finger shows
// its pointer: "finger 2 move 110,90".
std::string describe(const Observation& o);

}  // namespace quillo::pen::check
