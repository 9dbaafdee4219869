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
std::string resultJson(const PlayResult& result);

}  // namespace quillo::pen
