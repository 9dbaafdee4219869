// Reads a W3C WebDriver "Perform Actions" body that drives one pen.
#pragma once

#include <string>
#include <string_view>

#include "model.h"

namespace quillo::pen {

// `name` is how messages call the input; timed moves are cut into samples
// at `rateHz`. Positions of the "viewport" origin are taken as they are.
ReadResult readWebDriverActions(std::string_view text, const std::string& name, double rateHz);

}  // namespace quillo::pen
