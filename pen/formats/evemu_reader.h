// Reads what `evemu-record` writes: one kernel device described by N:, I:,
// P:, B: and A: lines, then its events, one E: line each.
#pragma once

#include <istream>
#include <string>
#include <string_view>

#include "model.h"

namespace quillo::pen {

// `name` is how messages call the input. The text is read line by line,
// never whole.
ReadResult readEvemu(std::istream& text, const std::string& name, const ReadOptions& options = {});

// Whether the start of a text is an evemu file's: `# EVEMU` or, after
// comments, an `N:` line.
bool looksLikeEvemu(std::string_view start);

}  // namespace quillo::pen
