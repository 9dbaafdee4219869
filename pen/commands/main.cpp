// quillo-pen: a command-line pen.
#include <csignal>
#include <string>
#include <vector>

#include "commands/commands.h"

int main(int argc, char** argv) {
    // A closed pipe is a failed write, which quillo-pen reports, not the end
    // of the process.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return quillo::pen::runPen(args);
}
