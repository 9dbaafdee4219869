// Reads what `libinput record` writes: YAML, version 1, one or more kernel
// devices with their descriptions and their events.
#pragma once

#include <istream>
#include <string>
#include <string_view>

#include "model.h"

namespace quillo::pen {

// `name` is how messages call the input. The text is read line by line,
// never whole.
ReadResult readLibinputRecording(std::istream& text, const std::string& name,
                                 const ReadOptions& options = {});

// Whether the start of a text is a libinput recording's: after comments,
// `version:` and then `ndevices:`.
bool looksLikeLibinputRecording(std::string_view start);

}  // namespace quillo::pen
