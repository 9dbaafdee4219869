// The script performed through the library's pen and touch device, each
// step's events read back before the next step.
#pragma once

#include <functional>
#include <vector>

#include "check/comparison.h"
#include "check/probe.h"
#include "check/script.h"
#include "run/player.h"

namespace quillo::pen::check {

// How long a step's events may take to arrive.
inline constexpr int stepWaitMs = 300;

// Sends each step (the pen's to `pen`, the fingers' to `touch`; a step
// whose device is missing is not sent), moved to the probe's area, and
// reads what arrived after it, until `stop` says to stop. One entry per
// step sent.
std::vector<StepArrival> performScript(const std::vector<ScriptStep>& script, Probe& probe,
                                       PenSink* pen, TouchSink* touch,
                                       const std::function<bool()>& stop = {});

}  // namespace quillo::pen::check
