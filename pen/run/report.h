// What quillo-pen prints: the screen set, the samples of a dry run and the
// figures of a run, as text or as JSON.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model.h"
#include "quillo/quillo.h"
#include "run/player.h"
#include "system/priority.h"
#include "system/system.h"

namespace quillo::pen {

std::string screensText(const _VScreensData& screens);
std::string screensJson(const _VScreensData& screens);

// The dry run's samples, written in pieces as they are made: a table whose
// columns fit the widest value, or one JSON object. `sources`: where the
// reader took the samples from and how it mapped them, a line each.
// `endNs`: where the run ends when it holds past its last sample.
using Write = std::function<void(std::string_view)>;
void writeSamplesText(const PenSequence& samples, const TouchSequence& touch, const Target& target,
                      const SkippedLines& skipped, const Write& write,
                      const std::vector<std::string>& sources = {}, std::int64_t endNs = 0);
void writeSamplesJson(const PenSequence& samples, const TouchSequence& touch, const Target& target,
                      const SkippedLines& skipped, const Write& write,
                      const std::vector<std::string>& sources = {}, std::int64_t endNs = 0);

// `priority`: what the sending thread asked for and was granted, when told.
std::string resultText(const PlayResult& result, const SkippedLines& skipped = {},
                       const PriorityGrant* priority = nullptr);
// `interruptedBy`: the signal (or console event) that ended an interrupted
// run.
std::string resultJson(const PlayResult& result, const SkippedLines& skipped = {},
                       const std::string& interruptedBy = "",
                       const PriorityGrant* priority = nullptr);

}  // namespace quillo::pen
