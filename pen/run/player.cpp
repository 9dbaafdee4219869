// The schedule, the keepalives and the final lifts.
#include "run/player.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

namespace quillo::pen {
namespace {

// The clock of one run: waits on an absolute schedule from its start.
class Run {
public:
    Run(Clock& clock, const PlayOptions& options)
        : clock_(clock), options_(options), start_(clock.now()) {}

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

    // Told after each slice of a wait.
    std::function<void()> onWait;

private:
    Clock& clock_;
    const PlayOptions& options_;
    Clock::TimePoint start_;
};

// The pen as the run last sent it.
class PenChannel {
public:
    explicit PenChannel(PenSink* sink) : sink_(sink) {}

    Error send(const PenState& state) {
        last_ = state;
        sentAny_ = true;
        return sink_->Send(state);
    }

    bool inRange() const { return sentAny_ && last_.InRange; }
    // A pen out of range has nothing more to say until it comes back.
    bool ignores(const PenState& state) const { return !inRange() && !state.InRange; }
    Error resend() { return sink_->Send(last_); }

    // Lifts the pen and takes it out of range, unless it is out already
    // (after a failed send, the pen may be anywhere).
    Error leave(bool lastSendFailed) {
        if (!sentAny_ || (!last_.InRange && !lastSendFailed)) return {};
        PenState away = last_;
        away.Pressure = 0;
        away.InRange = false;
        return sink_->Send(away);
    }

private:
    PenSink* sink_;
    PenState last_;
    bool sentAny_ = false;
};

// The fingers down, as the run last sent them, and the frames that the
// samples of one time make.
class TouchChannel {
public:
    explicit TouchChannel(TouchSink* sink) : sink_(sink) {}

    bool anyDown() const { return down_ > 0; }

    // Sends the frames of the samples from `next` that share its time, and
    // moves `next` past them: one frame for as long as each finger has one
    // sample in it, so that every sample goes out (a finger that comes down
    // and lifts at one time, or moves and lifts, or lifts and whose number a
    // new finger takes at once). A finger that lifts elsewhere than the last
    // frame had it is first brought there.
    Error sendFrame(const TouchSequence& touch, std::size_t& next) {
        const std::int64_t time = touch[next].tNs;
        bool moved = false;
        for (; next < touch.size() && touch[next].tNs == time; ++next) {
            const TouchSample& sample = touch[next];
            Finger* finger = find(sample.contact.Id);
            if (finger != nullptr && finger->inFrame) {
                if (Error err = flush(moved)) return err;
                moved = false;
                finger = find(sample.contact.Id);
            }
            if (finger == nullptr) {
                // Ending a finger that is not down changes nothing; the
                // readers allow no more fingers than the device has.
                if (sample.ends || down_ == fingers_.size()) continue;
                finger = &fingers_[down_++];
                *finger = {};
                finger->contact = sample.contact;
            } else if (sample.ends) {
                // It lifts with the pressure and size it had; a cancelled
                // finger ends where it was.
                if (sample.contact.Canceled) {
                    finger->contact.Canceled = true;
                } else if (finger->sentX != sample.contact.X || finger->sentY != sample.contact.Y) {
                    finger->contact.X = sample.contact.X;
                    finger->contact.Y = sample.contact.Y;
                    moved = true;
                }
            } else {
                finger->contact = sample.contact;
            }
            finger->ending = sample.ends;
            finger->inFrame = true;
        }
        return flush(moved);
    }

    // The still fingers again.
    Error resend() { return send(false); }

    // Lifts every finger down, unless none is (after a failed send, they
    // may be anywhere: the device lifts what it has).
    Error liftAll(bool lastSendFailed) {
        if (!sentAny_ || (!anyDown() && !lastSendFailed)) return {};
        down_ = 0;
        return sink_->Send({});
    }

private:
    struct Finger {
        TouchContact contact;
        bool ending = false;
        bool inFrame = false;               // in the frame being built
        std::int32_t sentX = 0, sentY = 0;  // where the last frame had it
    };

    Finger* find(std::uint32_t id) {
        for (std::size_t i = 0; i < down_; ++i) {
            if (fingers_[i].contact.Id == id) return &fingers_[i];
        }
        return nullptr;
    }

    // The frame of the fingers down; ending ones are left out (lifted where
    // they were) unless `withEnding` or cancelled.
    Error send(bool withEnding) {
        std::array<TouchContact, maxTouchContacts> frame;
        std::size_t count = 0;
        for (std::size_t i = 0; i < down_; ++i) {
            Finger& f = fingers_[i];
            f.inFrame = false;
            if (!f.ending || withEnding || f.contact.Canceled) {
                f.sentX = f.contact.X;
                f.sentY = f.contact.Y;
                frame[count] = f.contact;
                if (withEnding) frame[count].Canceled = false;
                ++count;
            }
        }
        sentAny_ = true;
        return sink_->Send(std::span<const TouchContact>(frame.data(), count));
    }

    // Sends the frame built so far (after the one that brings a finger that
    // ends elsewhere to its place, when `moved`), then forgets the fingers
    // it ended.
    Error flush(bool moved) {
        if (moved) {
            if (Error err = send(true)) return err;
        }
        Error err = send(false);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < down_; ++i) {
            if (!fingers_[i].ending) fingers_[kept++] = fingers_[i];
        }
        down_ = kept;
        return err;
    }

    TouchSink* sink_;
    std::array<Finger, maxTouchContacts> fingers_{};
    std::size_t down_ = 0;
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

constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();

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

PlayResult play(const PenSequence& samples, const TouchSequence& touch, Sinks sinks, Clock& clock,
                const PlayOptions& options) {
    PlayResult result;
    Run run(clock, options);
    PenChannel pen(sinks.pen);
    TouchChannel fingers(sinks.touch);
    std::vector<std::int64_t> lateness;
    lateness.reserve(samples.size() + touch.size());
    // When each device was last sent, on the schedule.
    std::int64_t penSentNs = 0, touchSentNs = 0;
    std::int64_t lastLatenessNs = 0;
    const std::int64_t totalNs = endOf(samples, touch);
    std::size_t nextPen = 0, nextTouch = 0;
    const auto report = [&] {
        if (options.progress) {
            options.progress(
                {result.samplesSent, samples.size() + touch.size(), run.sinceStartNs(), totalNs});
        }
    };
    run.onWait = report;
    bool penFailed = false, touchFailed = false;

    for (;;) {
        if (nextPen < samples.size() && pen.ignores(samples[nextPen].state)) {
            ++nextPen;
            continue;
        }
        const std::int64_t penAt = nextPen < samples.size() ? samples[nextPen].tNs : never;
        const std::int64_t touchAt = nextTouch < touch.size() ? touch[nextTouch].tNs : never;
        const std::int64_t dueAt = std::min(penAt, touchAt);
        if (dueAt == never) break;
        // Still devices are sent again, in the order they fall due, until
        // the next sample.
        while (options.keepaliveNs > 0 && !result.interrupted && !result.error) {
            const std::int64_t penKeepalive =
                pen.inRange() ? penSentNs + options.keepaliveNs : never;
            const std::int64_t touchKeepalive =
                fingers.anyDown() ? touchSentNs + options.keepaliveNs : never;
            const std::int64_t keepaliveAt = std::min(penKeepalive, touchKeepalive);
            if (keepaliveAt >= dueAt) break;
            if (!run.waitUntil(keepaliveAt)) {
                result.interrupted = true;
                break;
            }
            noteHoldUp(result, run.sinceStartNs() - keepaliveAt, lastLatenessNs);
            if (penKeepalive == keepaliveAt) {
                penSentNs = keepaliveAt;
                result.error = pen.resend();
                penFailed = static_cast<bool>(result.error);
            } else {
                touchSentNs = keepaliveAt;
                result.error = fingers.resend();
                touchFailed = static_cast<bool>(result.error);
            }
            if (!result.error) ++result.keepalivesSent;
        }
        if (result.interrupted || result.error) break;
        if (!run.waitUntil(dueAt)) {
            result.interrupted = true;
            break;
        }
        lateness.push_back(run.sinceStartNs() - dueAt);
        noteHoldUp(result, lateness.back(), lastLatenessNs);
        if (penAt == dueAt) {
            result.error = pen.send(samples[nextPen].state);
            penFailed = static_cast<bool>(result.error);
            if (result.error) break;
            ++nextPen;
            ++result.samplesSent;
            penSentNs = dueAt;
        } else {
            const std::size_t first = nextTouch;
            result.error = fingers.sendFrame(touch, nextTouch);
            touchFailed = static_cast<bool>(result.error);
            if (result.error) break;
            result.samplesSent += nextTouch - first;
            touchSentNs = dueAt;
        }
        report();
    }
    result.penLiftError = pen.leave(penFailed);
    result.touchLiftError = fingers.liftAll(touchFailed);
    result.liftError = result.penLiftError ? result.penLiftError : result.touchLiftError;
    result.elapsedNs = run.sinceStartNs();
    result.lateness = summarize(std::move(lateness));
    return result;
}

}  // namespace quillo::pen
