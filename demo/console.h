// Writes UTF-8 text to standard error the way the console expects it.
#pragma once

#include <string_view>

namespace quillo::demo {

void writeError(std::string_view utf8);

}  // namespace quillo::demo
