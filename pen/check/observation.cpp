// The names of devices and phases, and an event in a few words.
#include "check/observation.h"

namespace quillo::pen::check {

const char* deviceName(Device device) { return device == Device::Pen ? "pen" : "finger"; }

const char* phaseName(Phase phase) {
    switch (phase) {
        case Phase::Hover:
            return "hover";
        case Phase::Down:
            return "down";
        case Phase::Move:
            return "move";
        case Phase::Up:
            return "up";
        case Phase::Leave:
            return "leave";
        case Phase::Cancel:
            return "cancel";
    }
    // Reached only by a value outside the enumerators; an empty string rather than null lets
    // describe append the result unchecked.
    return "";
}

std::string describe(const Observation& o) {
    std::string text = deviceName(o.device);
    // A finger carries its pointer number because several can be in contact at once, as in "finger
    // 2 move 110,90"; the pen's number is left out.
    if (o.device == Device::Touch) {
        text += ' ';
        text += std::to_string(o.pointer);
    }
    text += ' ';
    text += phaseName(o.phase);
    text += ' ';
    text += std::to_string(o.x);
    text += ',';
    text += std::to_string(o.y);
    // A finger's text ends at its position, even if its pen fields hold values.
    if (o.device != Device::Pen) return text;
    if (o.pressure != 0) text += " pressure " + std::to_string(o.pressure);
    // One nonzero axis prints both, so 30 and 0 read "tilt 30,0".
    if (o.tiltX != 0 || o.tiltY != 0) {
        text += " tilt " + std::to_string(o.tiltX) + "," + std::to_string(o.tiltY);
    }
    if (o.rotation != 0) text += " rotation " + std::to_string(o.rotation);
    if (o.barrel) text += " barrel";
    if (o.eraser) text += " eraser";
    return text;
}

}  // namespace quillo::pen::check
