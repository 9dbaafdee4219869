// screens: the screen set, as text or JSON.
#include "commands/command_table.h"
#include "quillo/quillo.h"
#include "run/report.h"

namespace quillo::pen {

int runScreens(CommandLine& line) {
    const _VScreensData set = GetScreenSet();
    return writeResult(line.screensJson ? screensJson(set) : screensText(set));
}

}  // namespace quillo::pen
