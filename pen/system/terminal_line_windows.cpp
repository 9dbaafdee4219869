// The console of standard error, written by a thread of its own: a console
// with a selection holds WriteConsole until the selection ends, and the
// run must not wait with it. The thread takes the newest text from a slot of
// one; what a stalled console missed is overwritten there.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "cmdline/console.h"
#include "run/progress_line.h"

namespace quillo::pen {
namespace {

struct Mailbox {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::string> slot;
    bool writing = false;  // a text taken from the slot is being written
    bool closing = false;
    bool finished = false;
};

void serve(const std::shared_ptr<Mailbox>& box) {
    std::unique_lock lock(box->mutex);
    for (;;) {
        box->changed.wait(lock, [&] { return box->slot || box->closing; });
        if (!box->slot) break;
        const std::string text = std::move(*box->slot);
        box->slot.reset();
        box->writing = true;
        lock.unlock();
        cmdline::writeError(text);
        lock.lock();
        box->writing = false;
        box->changed.notify_all();
    }
    box->finished = true;
    box->changed.notify_all();
}

class ConsoleWriter : public TerminalLine {
public:
    ConsoleWriter() : box_(std::make_shared<Mailbox>()) {
        std::thread([box = box_] { serve(box); }).detach();
    }
    // The last text gets a moment to go out; a console that still holds the
    // thread keeps it, and the mailbox with it, until the process ends.
    ~ConsoleWriter() override {
        std::unique_lock lock(box_->mutex);
        box_->closing = true;
        box_->changed.notify_all();
        box_->changed.wait_for(lock, std::chrono::milliseconds(200),
                               [&] { return box_->finished; });
    }
    ConsoleWriter(const ConsoleWriter&) = delete;
    ConsoleWriter& operator=(const ConsoleWriter&) = delete;

    void offer(std::string_view text) override {
        const std::lock_guard lock(box_->mutex);
        box_->slot = std::string(text);
        box_->changed.notify_all();
    }

    // A console with a selection takes the text once the selection ends.
    void finish(std::string_view text) override {
        std::unique_lock lock(box_->mutex);
        box_->slot = std::string(text);
        box_->changed.notify_all();
        box_->changed.wait(lock, [&] { return !box_->slot && !box_->writing; });
    }

private:
    std::shared_ptr<Mailbox> box_;
};

}  // namespace

std::unique_ptr<TerminalLine> openErrorTerminal() {
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) == 0) return nullptr;
    return std::make_unique<ConsoleWriter>();
}

}  // namespace quillo::pen
