// The terminal opened a second time, non-blocking: the flag would otherwise
// change standard error's open file, which the shell and other programs
// share.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "run/progress_line.h"

namespace quillo::pen {
namespace {

class NonBlockingTerminal : public TerminalLine {
public:
    explicit NonBlockingTerminal(int fd) : fd_(fd) {}
    ~NonBlockingTerminal() override { close(fd_); }
    NonBlockingTerminal(const NonBlockingTerminal&) = delete;
    NonBlockingTerminal& operator=(const NonBlockingTerminal&) = delete;

    // What the terminal does not take at once is dropped; the next line
    // starts over at the line's start.
    void offer(std::string_view text) override {
        [[maybe_unused]] const ssize_t taken = write(fd_, text.data(), text.size());
    }

    // A stopped terminal (Ctrl-S) takes nothing until it goes on (Ctrl-Q).
    void finish(std::string_view text) override {
        while (!text.empty()) {
            const ssize_t taken = write(fd_, text.data(), text.size());
            if (taken > 0) {
                text.remove_prefix(static_cast<std::size_t>(taken));
                continue;
            }
            if (taken < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
            pollfd ready{fd_, POLLOUT, 0};
            poll(&ready, 1, 100);
        }
    }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<TerminalLine> openErrorTerminal() {
    if (isatty(STDERR_FILENO) != 1) return nullptr;
    char name[256];
    if (ttyname_r(STDERR_FILENO, name, sizeof name) != 0) return nullptr;
    const int fd = open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // A run in a background job may write its progress (with "stty tostop"
    // the write would stop the process, and the pen with it).
    std::signal(SIGTTOU, SIG_IGN);
    return std::make_unique<NonBlockingTerminal>(fd);
}

}  // namespace quillo::pen
