// quillo-pen's command line: screens, play, draw, touch, tap and check.
#pragma once

#include <string>
#include <vector>

namespace quillo::pen {

// Runs one command line (without the program's name) and returns the exit
// status: 0 done, 1 a failure of the pen or the machine, 2 a bad command
// line or a bad file (nothing sent), 130 interrupted.
int runPen(const std::vector<std::string>& args);

}  // namespace quillo::pen
