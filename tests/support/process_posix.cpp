/*
 * Runs a child program with posix_spawn, waits for it and returns its status and output. Output
 * that is to be collected goes to temporary files and not to pipes, so the child can't stall on a
 * full pipe while the parent waits. The files are read and unlinked only after the child has
 * ended. Arguments, environment and redirections must all be ready before the spawn.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/process.h"

extern char** environ;

namespace testsupport {
namespace {

// Gives an empty string when the file can't be opened, which is what runProcess relies on when
// output was sent elsewhere and the temporary file was never made.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::string besideThisProgram(const std::string& name) {
    std::string self(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
    if (length <= 0) throw std::runtime_error("cannot find this program");
    // readlink writes no terminating zero, so its return value is the only guide to the length.
    self.resize(static_cast<std::size_t>(length));
    return self.substr(0, self.rfind('/') + 1) + name;
}

// Only makes up a name and creates nothing. The process id separates test programs running at
// once, the atomic counter separates calls within one.
std::string temporaryPath(const std::string& stem) {
    static std::atomic<int> counter{0};
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/quillo-test-" + std::to_string(getpid()) +
           "-" + std::to_string(counter++) + "-" + stem;
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& environment,
                         const ProcessOptions& options) {
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string_view(*e).starts_with("QUILLO_SIM_")) continue;
        envStrings.emplace_back(*e);
    }
    for (const auto& [name, value] : environment) {
        envStrings.emplace_back(name).append("=").append(value);
    }

    std::vector<char*> argv;
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    argv.reserve(argStrings.size() + 1);
    // The pointers refer into argStrings, so that list must be complete by now and stay unchanged
    // until the spawn. The same holds for envStrings below.
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(envStrings.size() + 1);
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string outPath = temporaryPath("stdout");
    const std::string errPath = temporaryPath("stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Without an input file the child reads end of file at once and can't wait on the terminal of
    // the tests.
    const std::string input = options.inputPath.empty() ? "/dev/null" : options.inputPath;
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    int closedPipe[2] = {-1, -1};
    if (options.outputToClosedPipe) {
        if (pipe(closedPipe) != 0) throw std::runtime_error("cannot make a pipe");
        // Closed before the spawn so that the child inherits no reading end; with one open, its
        // writes would not fail.
        close(closedPipe[0]);
        posix_spawn_file_actions_adddup2(&actions, closedPipe[1], 1);
    } else {
        const std::string& out = options.outputPath.empty() ? outPath : options.outputPath;
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    }
    posix_spawn_file_actions_addopen(
        &actions, 2, options.errorPath.empty() ? errPath.c_str() : options.errorPath.c_str(),
        O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (closedPipe[1] >= 0) close(closedPipe[1]);
    if (spawned != 0) throw std::runtime_error("cannot start " + program);

    int wstatus = 0;
    if (options.killAfterMs > 0 || options.interruptAfterMs > 0) {
        bool interrupted = false;
        // Polls every 10 ms, counting sleeps and not measured time. A limit of 25 is acted on when
        // the count reaches 30.
        for (int waited = 0; waitpid(pid, &wstatus, WNOHANG) == 0; waited += 10) {
            if (options.interruptAfterMs > 0 && !interrupted &&
                waited >= options.interruptAfterMs) {
                kill(pid, options.interruptSignal != 0 ? options.interruptSignal : SIGINT);
                // Sent once only; a child that survives it keeps running until it exits or reaches
                // the kill limit.
                interrupted = true;
            }
            if (options.killAfterMs > 0 && waited >= options.killAfterMs) {
                kill(pid, SIGKILL);
                // Waits for the killed child, so that no zombie remains and wstatus holds the
                // signal.
                waitpid(pid, &wstatus, 0);
                break;
            }
            usleep(10'000);
        }
    } else {
        waitpid(pid, &wstatus, 0);
    }
    ProcessResult result;
    // Follows the shell's convention for a death by signal: SIGKILL, number 9, gives 137.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.out = slurp(outPath);
    result.err = slurp(errPath);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return result;
}

}  // namespace testsupport
