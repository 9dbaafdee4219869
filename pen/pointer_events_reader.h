// Reads pen input logged by a web page as JSON Lines: one PointerEvent per
// line, with the event's own field names.
#pragma once

#include <string>
#include <string_view>

#include "model.h"

namespace quillo::pen {

// `name` is how messages call the input ("trace.jsonl", "stdin"). Times
// count from the first event.
ReadResult readPointerEvents(std::string_view text, const std::string& name);

}  // namespace quillo::pen
