// The progress display: one line on the terminal of standard error, for
// runs longer than two seconds. It never holds up the run: a terminal that
// does not take the text at once (stopped with Ctrl-S, a console with a
// selection, a pseudo-terminal nobody reads) misses updates instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "run/player.h"

namespace quillo::pen {

// The terminal of standard error, written without waiting. On POSIX
// systems a second, non-blocking handle on the terminal takes what it can
// at once and the rest is dropped; on Windows, where a console with a
// selection blocks every write, a thread writes the newest text offered and
// drops the ones it had no time for.
class TerminalLine {
public:
    virtual ~TerminalLine() = default;
    virtual void offer(std::string_view text) = 0;
    // Writes the whole text, waiting for a terminal that does not take it
    // at once: for the end of a run, once nothing waits on the pen.
    virtual void finish(std::string_view text) = 0;
};

// Null when standard error is not a terminal.
std::unique_ptr<TerminalLine> openErrorTerminal();

class ProgressLine {
public:
    explicit ProgressLine(std::int64_t totalNs);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void show(const PlayProgress& p);
    // Clears the line, waiting as long as the terminal takes, so that what
    // is written next starts a line of its own; for after the run, once
    // the devices are released. Without it the line is cleared only as far
    // as the terminal takes the text at once.
    void finish();

private:
    std::string blank() const;

    std::unique_ptr<TerminalLine> terminal_;
    bool shown_ = false;
    std::int64_t lastNs_ = 0;
    std::size_t width_ = 0;
};

}  // namespace quillo::pen
