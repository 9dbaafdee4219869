// The schedule, the keepalive and the final lift.
#include "player.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quillo::pen {
namespace {

class Run {
public:
    Run(PenSink& pen, Clock& clock, const PlayOptions& options)
        : pen_(pen), clock_(clock), options_(options), start_(clock.now()) {}

    // Waits until `offsetNs` after the start; false when interrupted.
    bool waitUntil(std::int64_t offsetNs) {
        const Clock::TimePoint deadline = start_ + std::chrono::nanoseconds(offsetNs);
        for (;;) {
            if (options_.interrupted && options_.interrupted()) return false;
            const Clock::TimePoint now = clock_.now();
            if (now >= deadline) return true;
            clock_.pauseUntil(std::min<Clock::TimePoint>(deadline, now + interruptCheckInterval));
            if (onWait) onWait();
        }
    }

    std::int64_t sinceStartNs() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.now() - start_).count();
    }

    Error send(const PenState& state) {
        last_ = state;
        sentAny_ = true;
        return pen_.Send(state);
    }

    // Lifts the pen and takes it out of range, unless it is out already
    // (after a failed send, the pen may be anywhere).
    Error leave(bool lastSendFailed) {
        if (!sentAny_ || (!last_.InRange && !lastSendFailed)) return {};
        PenState away = last_;
        away.Pressure = 0;
        away.InRange = false;
        return pen_.Send(away);
    }

    const PenState& last() const { return last_; }

    // Told after each slice of a wait.
    std::function<void()> onWait;
    bool sentAny() const { return sentAny_; }

private:
    PenSink& pen_;
    Clock& clock_;
    const PlayOptions& options_;
    Clock::TimePoint start_;
    PenState last_;
    bool sentAny_ = false;
};

// A frame that falls behind by `heldUpNs` at once, against the frame before
// it, tells of a run that was held up; a run that falls behind little by
// little (more frames than the pen can send) was not.
void noteHoldUp(PlayResult& result, std::int64_t latenessNs, std::int64_t& lastLatenessNs) {
    if (latenessNs - lastLatenessNs >= heldUpNs) {
        result.resumedLateNs = std::max(result.resumedLateNs, latenessNs);
    }
    lastLatenessNs = latenessNs;
}

}  // namespace

Lateness summarize(std::vector<std::int64_t> latenessNs) {
    if (latenessNs.empty()) return {};
    std::sort(latenessNs.begin(), latenessNs.end());
    const double sum = std::accumulate(latenessNs.begin(), latenessNs.end(), 0.0);
    const auto rank =
        static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(latenessNs.size())));
    return {std::llround(sum / static_cast<double>(latenessNs.size())),
            latenessNs[std::max<std::size_t>(rank, 1) - 1], latenessNs.back()};
}

PlayResult play(const PenSequence& samples, PenSink& pen, Clock& clock,
                const PlayOptions& options) {
    PlayResult result;
    Run run(pen, clock, options);
    std::vector<std::int64_t> lateness;
    lateness.reserve(samples.size());
    std::int64_t lastSentNs = 0;
    std::int64_t lastLatenessNs = 0;
    const std::int64_t totalNs = samples.empty() ? 0 : samples.back().tNs;
    const auto report = [&] {
        if (options.progress) {
            options.progress({result.samplesSent, samples.size(), run.sinceStartNs(), totalNs});
        }
    };
    run.onWait = report;

    for (const PenSample& sample : samples) {
        // A pen out of range has nothing more to say until it comes back.
        const bool away = run.sentAny() ? !run.last().InRange : true;
        if (away && !sample.state.InRange) continue;
        while (options.keepaliveNs > 0 && run.sentAny() && run.last().InRange &&
               sample.tNs - lastSentNs > options.keepaliveNs) {
            lastSentNs += options.keepaliveNs;
            if (!run.waitUntil(lastSentNs)) {
                result.interrupted = true;
                break;
            }
            noteHoldUp(result, run.sinceStartNs() - lastSentNs, lastLatenessNs);
            result.error = run.send(run.last());
            if (result.error) break;
            ++result.keepalivesSent;
        }
        if (result.interrupted || result.error) break;
        if (!run.waitUntil(sample.tNs)) {
            result.interrupted = true;
            break;
        }
        lateness.push_back(run.sinceStartNs() - sample.tNs);
        noteHoldUp(result, lateness.back(), lastLatenessNs);
        result.error = run.send(sample.state);
        if (result.error) break;
        ++result.samplesSent;
        lastSentNs = sample.tNs;
        report();
    }
    result.liftError = run.leave(static_cast<bool>(result.error));
    result.elapsedNs = run.sinceStartNs();
    result.lateness = summarize(std::move(lateness));
    return result;
}

}  // namespace quillo::pen
