// Runs a program as a child process with extra environment settings and
// collects its exit status and its output.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
    int status = -1;
    std::string out;
    std::string err;
};

// How a child is run beyond its arguments and environment.
struct ProcessOptions {
    int killAfterMs = 0;       // > 0: killed if it still runs by then
    int interruptAfterMs = 0;  // > 0: interrupted (SIGINT) once by then
    std::string inputPath;     // standard input from this file; empty: none
    int interruptSignal = 0;   // what interruptAfterMs sends; 0: SIGINT (POSIX only)
    // Standard output to this file (such as /dev/full), not collected (POSIX only).
    std::string outputPath;
    bool outputToClosedPipe = false;  // standard output a pipe whose reading end is closed
    // Standard error to this file (such as a terminal), not collected (POSIX only).
    std::string errorPath;
};

// Runs `program` with `args` (argv[0] is `program`). The child's environment
// is this process's, without any QUILLO_SIM_ setting, plus `environment`.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& environment,
                         const ProcessOptions& options);

// The same with only a time limit: with `killAfterMs` > 0 the child is killed
// if it still runs by then.
inline ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& environment = {},
                                int killAfterMs = 0) {
    ProcessOptions options;
    options.killAfterMs = killAfterMs;
    return runProcess(program, args, environment, options);
}

// The path of a file in the folder of this test program.
std::string besideThisProgram(const std::string& name);

// A fresh path for a temporary file in the system's temporary folder.
std::string temporaryPath(const std::string& stem);

}  // namespace testsupport
