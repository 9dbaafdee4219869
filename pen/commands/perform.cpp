// The dry run's listing, or the run on devices made for it, and what the
// run came to, said so that no lift is claimed that did not happen.
#include "commands/perform.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string_view>
#include <system_error>

#include "cmdline/console.h"
#include "cmdline/quote.h"
#include "commands/arguments.h"
#include "quillo/quillo.h"
#include "run/player.h"
#include "run/progress_line.h"
#include "run/report.h"
#include "system/priority.h"
#include "system/system.h"

namespace quillo::pen {
namespace {

// A text for standard output; a stream closed when the program started
// takes nothing (the null device holds its place).
std::error_code writeOutput(std::string_view text) {
    if (text.empty()) return {};
    if (standardOutputClosed()) return std::make_error_code(std::errc::bad_file_descriptor);
    return cmdline::writeOut(text);
}

// The result that could not be written is said on standard error instead.
void reportUnwritten(const std::error_code& written) {
    const std::string why =
        standardOutputClosed() ? std::string("it is closed") : written.message();
    cmdline::writeError("quillo-pen: cannot write the result to standard output: " + why + "\n");
}

// A line on what a refused injection means, where its cause is known; the
// library's own text stays as it is above it.
std::string explained(const Error& err) {
    constexpr std::string_view injection = "injectSyntheticPointerInput: failed(";
    if (!err.Text().starts_with(injection)) return "";
    if (inputOnSecureDesktop()) {
        return "quillo-pen: the secure desktop (the lock screen or an elevation prompt) has the "
               "input, and injected input cannot reach it; unlock or answer the prompt, then run "
               "again\n";
    }
    const std::string_view code = std::string_view(err.Text()).substr(injection.size());
    if (code == "5)") {
        return "quillo-pen: error 5 is access denied: the window under the pen belongs to a "
               "program running with higher rights; run quillo-pen with the same rights (for "
               "example elevated)\n";
    }
    if (code == "87)") {
        return "quillo-pen: error 87 is an invalid parameter: the system refused the frame's "
               "flags or timing\n";
    }
    return "";
}

std::string speedText(double speed) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", speed);
    return text;
}

// What a run lifts at its end: "the pen", "the fingers" or both.
std::string liftedDevices(bool pen, bool touch) {
    if (pen && touch) return "the pen and the fingers";
    return touch ? "the fingers" : "the pen";
}

// The player's newest progress, handed from the sending thread to the one
// that shows it without a lock: a figure newer than the others beside it
// only shows for a tenth of a second.
class LatestProgress {
public:
    void store(const PlayProgress& p) {
        sent_.store(p.samplesSent, std::memory_order_relaxed);
        total_.store(p.samplesTotal, std::memory_order_relaxed);
        elapsedNs_.store(p.elapsedNs, std::memory_order_relaxed);
        totalNs_.store(p.totalNs, std::memory_order_relaxed);
        told_.store(true, std::memory_order_release);
    }
    bool told() const { return told_.load(std::memory_order_acquire); }
    PlayProgress load() const {
        return {sent_.load(std::memory_order_relaxed), total_.load(std::memory_order_relaxed),
                elapsedNs_.load(std::memory_order_relaxed),
                totalNs_.load(std::memory_order_relaxed)};
    }

private:
    std::atomic<std::size_t> sent_{0}, total_{0};
    std::atomic<std::int64_t> elapsedNs_{0}, totalNs_{0};
    std::atomic<bool> told_{false};
};

// The devices a run plays on, each made only when it has samples.
struct Devices {
    std::unique_ptr<PenSink> pen;
    std::unique_ptr<TouchSink> touch;
};

std::optional<Refusal> createDevices(const PenSequence& samples, const TouchSequence& touch,
                                     const Target& target, Devices& devices) {
    if (!samples.empty()) {
        auto [pen, err] = createPen(target);
        if (err) return Refusal{statusFailed, "cannot create the pen: " + err.Text()};
        devices.pen = std::move(pen);
    }
    if (!touch.empty()) {
        auto [fingers, err] = createTouch(target, std::max<std::uint32_t>(1, fingersAtOnce(touch)));
        if (err) return Refusal{statusFailed, "cannot create the touch device: " + err.Text()};
        devices.touch = std::move(fingers);
    }
    return std::nullopt;
}

}  // namespace

int writeResult(const std::string& text) {
    if (const std::error_code written = writeOutput(text)) {
        reportUnwritten(written);
        return statusOutputFailed;
    }
    return statusDone;
}

int perform(PenSequence samples, TouchSequence touch, const CommonOptions& o,
            const std::string& name, const SkippedLines& skipped,
            const std::vector<std::string>& sources, std::int64_t endNs) {
    dropSilentPenSamples(samples);
    if (samples.empty() && touch.empty()) {
        cmdline::writeError("quillo-pen: " + cmdline::escapeUnprintable(name) +
                            ": no pen or touch input to play\n");
        return statusBadInput;
    }
    scaleInTime(samples, o.speed);
    scaleInTime(touch, o.speed);
    endNs = std::llround(static_cast<double>(endNs) / o.speed);
    // The bound on a run's length holds for the run as played, after
    // --speed has stretched or shrunk it.
    if (std::max(endNs, endOf(samples, touch)) >= maxRunNs) {
        char days[32];
        std::snprintf(days, sizeof days, "%.1f",
                      static_cast<double>(std::max(endNs, endOf(samples, touch))) / 86'400e9);
        cmdline::writeError("quillo-pen: " + cmdline::escapeUnprintable(name) +
                            ": expected the run to last less than 100 days, not " + days +
                            " days at --speed " + speedText(o.speed) + "\n");
        return statusBadInput;
    }
    const Target target{o.desktop, o.screen};
    if (!target.desktop) {
        const auto [screen, err] = GetScreenSet().GetScreen(target.screen);
        if (err) {
            cmdline::writeError("quillo-pen: no screen " + std::to_string(target.screen) + ": " +
                                err.Text() + "\n");
            return statusFailed;
        }
    }
    if (o.dryRun) {
        // Written as it is made; the first failed write is the status.
        std::error_code written;
        const auto write = [&written](std::string_view text) {
            if (!written) written = writeOutput(text);
        };
        if (o.json) {
            writeSamplesJson(samples, touch, target, skipped, write, sources, endNs);
        } else {
            writeSamplesText(samples, touch, target, skipped, write, sources, endNs);
        }
        if (written) {
            reportUnwritten(written);
            return statusOutputFailed;
        }
        return statusDone;
    }

    watchForInterrupt();
    Devices devices;
    if (auto refusal = createDevices(samples, touch, target, devices)) {
        // The device made first lifts what it has and is released.
        devices = {};
        cmdline::writeError("quillo-pen: " + refusal->message + "\n");
        return refusal->status;
    }
    PlayResult result;
    PriorityGrant priority;
    ProgressLine progress(std::max(endNs, endOf(samples, touch)));
    {
        // The frames go out on a thread of their own, raised; this one shows
        // the progress at its own priority.
        LatestProgress latest;
        PlayOptions options;
        options.endNs = endNs;
        options.keepaliveNs = o.keepaliveMs * 1'000'000;
        options.interrupted = interruptRequested;
        options.progress = [&latest](const PlayProgress& p) { latest.store(p); };
        priority = sendRaised(
            o.normalPriority ? PriorityWish::Normal : PriorityWish::High,
            [&] {
                result = play(samples, touch, {devices.pen.get(), devices.touch.get()},
                              systemClock(), options);
            },
            [&] {
                if (latest.told()) progress.show(latest.load());
            });
    }
    devices = {};
    // Released first: a stopped terminal may hold the clearing for long.
    progress.finish();
    const std::string lifted = liftedDevices(!samples.empty(), !touch.empty());
    const std::string liftedText = lifted + (touch.empty() ? " was lifted" : " were lifted");
    const Interruption stop = result.interrupted ? interruption() : Interruption{};
    const std::error_code written =
        writeOutput(o.json ? resultJson(result, skipped, stop.name, &priority)
                           : resultText(result, skipped, &priority));
    if (written) reportUnwritten(written);
    // Never claim a lift that did not happen: the pen or a finger may still
    // be down.
    if (result.liftError) {
        // Only what failed to lift is named, with its error (both, when the
        // two differ).
        const std::string failed = liftedDevices(static_cast<bool>(result.penLiftError),
                                                 static_cast<bool>(result.touchLiftError));
        std::string why = result.liftError.Text();
        if (result.penLiftError && result.touchLiftError &&
            result.penLiftError.Text() != result.touchLiftError.Text()) {
            why += "; " + result.touchLiftError.Text();
        }
        const std::string before =
            result.error ? result.error.Text() + "; lifting " + failed + " failed too: "
            : result.interrupted
                ? "interrupted by " + stop.name + "; lifting " + failed + " failed: "
                : "lifting " + failed + " failed: ";
        cmdline::writeError("quillo-pen: " + before + why + "\n" +
                            explained(result.error ? result.error : result.liftError));
        return statusFailed;
    }
    if (result.error) {
        cmdline::writeError("quillo-pen: " + result.error.Text() + "; " + liftedText + "\n" +
                            explained(result.error));
        return statusFailed;
    }
    if (result.interrupted) {
        cmdline::writeError("quillo-pen: interrupted by " + stop.name + "; " + liftedText + "\n");
        return stop.status;
    }
    return written ? statusOutputFailed : statusDone;
}

}  // namespace quillo::pen
