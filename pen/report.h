// What quillo-pen prints: the screen set, the samples of a dry run and the
// figures of a run, as text or as JSON.
#pragma once

#include <string>

#include "model.h"
#include "player.h"
#include "quillo/quillo.h"
#include "system.h"

namespace quillo::pen {

std::string screensText(const _VScreensData& screens);
std::string screensJson(const _VScreensData& screens);

std::string samplesText(const PenSequence& samples, const Target& target);
std::string samplesJson(const PenSequence& samples, const Target& target);

std::string resultText(const PlayResult& result);
// `interruptedBy`: the signal (or console event) that ended an interrupted
// run.
std::string resultJson(const PlayResult& result, const std::string& interruptedBy = "");

}  // namespace quillo::pen
