// quillo-pen's entry: the command line read, the back end chosen, and the
// command run from the table.
#include "commands/commands.h"

#include "cmdline/console.h"
#include "commands/command_table.h"
#include "quillo/backend.h"

namespace quillo::pen {

int runPen(const std::vector<std::string>& args) {
    CommandLine line;
    const CommandLineOutcome parsed = parseCommandLine(args, line);
    if (!parsed.run) {
        cmdline::writeError(parsed.err);
        const int written = writeResult(parsed.out);
        return parsed.status != statusDone ? parsed.status : written;
    }
    if (!line.common.backend.empty()) {
        if (Error err = SelectBackend(line.common.backend)) {
            return refuse({statusBadInput, err.Text()});
        }
    }
    for (const CommandEntry& entry : commandTable) {
        if (entry.command == line.command) return entry.run(line);
    }
    return statusBadInput;
}

}  // namespace quillo::pen
