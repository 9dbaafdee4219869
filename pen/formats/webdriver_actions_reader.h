// Reads a W3C WebDriver "Perform Actions" body that drives a pen, fingers
// of touch, or both.
#pragma once

#include <istream>
#include <string>

#include "model.h"

namespace quillo::pen {

// `name` is how messages call the input; timed moves are cut into samples
// at `options.rateHz`. The pen's samples and the fingers' share one time
// base. The body is parsed from the stream as it comes: only
// the actions are kept, never the text.
ReadResult readWebDriverActions(std::istream& text, const std::string& name,
                                const ReadOptions& options);

}  // namespace quillo::pen
