// The end every command that moves the pen or fingers shares: the target
// checked, then the samples printed (a dry run) or played on devices made
// for them, and the result and any failure said.
#pragma once

#include <string>
#include <vector>

#include "commands/command_line.h"
#include "model.h"

namespace quillo::pen {

// A result that could not be written to standard output.
inline constexpr int statusOutputFailed = 3;

// Writes a command's result; a failed write is its status.
int writeResult(const std::string& text);

// Checks the target, then prints (dry run) or plays the samples; returns
// the exit status. `sources`: how the reader mapped what it read, for the
// dry run.
int perform(PenSequence samples, TouchSequence touch, const CommonOptions& o,
            const std::string& name, const SkippedLines& skipped = {},
            const std::vector<std::string>& sources = {});

}  // namespace quillo::pen
