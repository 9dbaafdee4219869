// Reads pen and touch input logged by a web page as JSON Lines: one
// PointerEvent per line, with the event's own field names.
#pragma once

#include <istream>
#include <string>

#include "model.h"

namespace quillo::pen {

// `name` is how messages call the input ("trace.jsonl", "stdin"). Times
// count from the first event, the pen's or a finger's. The text is read line by line, never whole.
ReadResult readPointerEvents(std::istream& text, const std::string& name,
                             const ReadOptions& options = {});

}  // namespace quillo::pen
