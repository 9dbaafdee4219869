// What the progress line says and how often: ten times a second at most.
#include "run/progress_line.h"

#include <algorithm>
#include <cstdio>

namespace quillo::pen {

// For a run of two seconds or less terminal_ stays null and show() returns at once. So shown_ is
// true only with a terminal, which the destructor and finish() rely on.
ProgressLine::ProgressLine(std::int64_t totalNs)
    : terminal_(totalNs > 2'000'000'000 ? openErrorTerminal() : nullptr) {}

ProgressLine::~ProgressLine() {
    if (shown_) terminal_->offer(blank());
}

std::string ProgressLine::blank() const {
    // The first return goes to the line's start, the spaces cover the widest text, the last return
    // brings the cursor back.
    std::string text(width_ + 2, ' ');
    text.front() = text.back() = '\r';
    return text;
}

void ProgressLine::finish() {
    if (!shown_) return;
    terminal_->finish(blank());
    // Keeps the destructor from blanking again over what was written since.
    shown_ = false;
}

void ProgressLine::show(const PlayProgress& p) {
    if (!terminal_ || (shown_ && p.elapsedNs - lastNs_ < 100'000'000)) return;
    lastNs_ = p.elapsedNs;
    char text[128];
    std::snprintf(text, sizeof text, "quillo-pen: %.1f s of %.1f s, %zu of %zu samples",
                  static_cast<double>(p.elapsedNs) / 1e9, static_cast<double>(p.totalNs) / 1e9,
                  p.samplesSent, p.samplesTotal);
    std::string line = "\r";
    line.append(text);
    width_ = std::max(width_, line.size() - 1);
    terminal_->offer(line);
    shown_ = true;
}

}  // namespace quillo::pen
