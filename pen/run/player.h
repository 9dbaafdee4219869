// Plays timed pen states on a pen and timed fingers on a touch device, on
// one absolute schedule: each sample at its time from the start; a still pen
// or still fingers are sent again so that the platform keeps the
// interaction; the pen is always lifted and out of range, and every finger
// lifted, at the end, whether the run completes, fails or is interrupted.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "model.h"

namespace quillo::pen {

// Where the frames go: the real pen, or a test's recorder.
class PenSink {
public:
    virtual ~PenSink() = default;
    virtual Error Send(const PenState& state) = 0;
};

// Where the touch frames go: the real touch device, or a test's recorder.
// A frame holds every finger down; a finger absent from it is lifted.
class TouchSink {
public:
    virtual ~TouchSink() = default;
    virtual Error Send(std::span<const TouchContact> contacts) = 0;
};

// The time source and the wait.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    virtual TimePoint now() = 0;
    virtual void pauseUntil(TimePoint deadline) = 0;
};

struct PlayProgress {
    std::size_t samplesSent = 0;
    std::size_t samplesTotal = 0;
    std::int64_t elapsedNs = 0;
    std::int64_t totalNs = 0;
};

struct PlayOptions {
    // A still pen in range, or still fingers, are sent again after this
    // long; 0 never.
    std::int64_t keepaliveNs = 50'000'000;
    // Asked between waits; true ends the run.
    std::function<bool()> interrupted;
    // Told after each sample and during waits.
    std::function<void(const PlayProgress&)> progress;
};

// How late samples went out against their times.
struct Lateness {
    std::int64_t meanNs = 0;
    std::int64_t p99Ns = 0;
    std::int64_t maxNs = 0;
};

struct PlayResult {
    // Samples of the sequences sent (the pen's and the fingers'); keepalives,
    // the final lifts and samples of a pen that is out of range already are
    // not counted.
    std::size_t samplesSent = 0;
    std::size_t keepalivesSent = 0;
    Lateness lateness;
    // From the start to the last frame.
    std::int64_t elapsedNs = 0;
    // The run was held up (the process stopped, the machine suspended) and
    // went on this late, sending what was due at once; 0 when it was not.
    std::int64_t resumedLateNs = 0;
    Error error;      // the failed send, if one failed
    Error liftError;  // the final lifts, if they failed: the pen or a finger may be down
    // Which lift failed, each with its error.
    Error penLiftError, touchLiftError;
    bool interrupted = false;
};

// A frame this much later than the one before it means the run was held
// up, not merely slow.
inline constexpr std::int64_t heldUpNs = 250'000'000;

// The longest single wait between two looks at `interrupted`.
inline constexpr std::chrono::milliseconds interruptCheckInterval{20};

// Where a run's frames go; a device whose sequence is empty may be null.
struct Sinks {
    PenSink* pen = nullptr;
    TouchSink* touch = nullptr;
};

// At one time the pen's sample goes before the fingers' frame.
PlayResult play(const PenSequence& samples, const TouchSequence& touch, Sinks sinks, Clock& clock,
                const PlayOptions& options);

inline PlayResult play(const PenSequence& samples, PenSink& pen, Clock& clock,
                       const PlayOptions& options) {
    return play(samples, {}, {&pen, nullptr}, clock, options);
}

// Mean, 99th percentile and maximum of lateness figures.
Lateness summarize(std::vector<std::int64_t> latenessNs);

}  // namespace quillo::pen
