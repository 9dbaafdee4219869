// The check's fixed script, the same on every system: what the pen and the
// fingers do over the check's area, one library call a step, and what each
// step should make arrive there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check/observation.h"
#include "quillo/quillo.h"

namespace quillo::pen::check {

// The area the script is performed over, in pixels.
inline constexpr std::int32_t areaWidth = 400;
inline constexpr std::int32_t areaHeight = 300;
// The most fingers down at once.
inline constexpr std::uint32_t scriptFingers = 2;

struct ScriptStep {
    std::string what;  // "the pen touches, pressure 128"
    Device device = Device::Pen;
    // The state the step sends (the pen) or the frame (the fingers), in the
    // area's pixels.
    PenState pen;
    std::vector<TouchContact> touch;
    // What should arrive: one event for the pen, one for each finger the
    // frame holds or lifts.
    std::vector<Observation> expected;
};

// The script: the pen hovering, touching with a pressure ramp, tilted both
// ways, turned, the barrel held in contact, lifting and leaving, then the
// eraser; two fingers down, moving and up; a finger cancelled.
const std::vector<ScriptStep>& checkScript();

// Every event the script expects, counted once.
std::size_t expectedEvents(const std::vector<ScriptStep>& script);

}  // namespace quillo::pen::check
