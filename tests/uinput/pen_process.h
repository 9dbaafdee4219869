// quillo-pen as the virtual machine's tests start it: the program at
// QUILLO_VM_PEN, run beside the test and stopped or awaited by it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace quillo::uinput::vm {

class PenProcess {
public:
    // The program the test run named, or nullptr.
    static const char* program() { return std::getenv("QUILLO_VM_PEN"); }

    // Starts quillo-pen with `args` in this process's environment, with
    // QUILLO_UINPUT_SETTLE_MS set to `settle`, or unset (the default wait)
    // when `settle` is empty.
    PenProcess(const std::vector<std::string>& args, const std::string& settle) {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!std::string_view(*entry).starts_with("QUILLO_UINPUT_SETTLE_MS=")) {
                environment.emplace_back(*entry);
            }
        }
        if (!settle.empty()) environment.push_back("QUILLO_UINPUT_SETTLE_MS=" + settle);
        std::vector<std::string> words{program()};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outputPath_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, program(), &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~PenProcess() {
        if (running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
        }
        std::remove(outputPath_.c_str());
    }
    PenProcess(const PenProcess&) = delete;
    PenProcess& operator=(const PenProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Whether it still runs; once it has ended, status() tells how.
    bool running() {
        if (pid_ <= 0 || ended_) return false;
        ended_ = waitpid(pid_, &status_, WNOHANG) == pid_;
        return !ended_;
    }

    // Waits up to `limit` for the end; false if it still runs.
    bool await(std::chrono::milliseconds limit) {
        const auto givenUp = std::chrono::steady_clock::now() + limit;
        while (running() && std::chrono::steady_clock::now() < givenUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return !running();
    }

    // The status waitpid gave.
    int status() const { return status_; }

    // What it wrote to its standard output and error, for a failure's message.
    std::string output() const {
        std::ifstream in(outputPath_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string outputPath_ = "/tmp/quillo-pen-" + std::to_string(getpid()) + ".out";
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = -1;
};

}  // namespace quillo::uinput::vm
