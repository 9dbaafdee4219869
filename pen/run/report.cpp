// Text for people, JSON for scripts.
#include "run/report.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace quillo::pen {
namespace {

using json = nlohmann::ordered_json;

// "1 sample", "2 samples".
std::string counted(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Three decimals, so down to the microsecond: 1'234'567 ns gives "1.235".
std::string milliseconds(std::int64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ns) / 1e6);
    return text;
}

std::string seconds(std::int64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ns) / 1e9);
    return text;
}

// One line of JSON; text that is not UTF-8 is shown with replacement marks.
std::string line(const json& value) {
    // The indent of -1 keeps the whole value on one line, so the newline added here is the only
    // one and a script can read line by line.
    return value.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string targetText(const Target& target) {
    return target.desktop ? "the desktop" : "screen " + std::to_string(target.screen);
}

json targetJson(const Target& target) {
    return target.desktop ? json{{"desktop", true}} : json{{"screen", target.screen}};
}

// Aligns to the right. Text already wider than the column is kept whole, and the size test comes
// before the subtraction because an unsigned difference would wrap round to a huge count.
std::string padded(const std::string& text, std::size_t width) {
    return std::string(text.size() < width ? width - text.size() : 0, ' ') + text;
}

// The order of the steps matters: "canceled" replaces the words gathered so far, barrel and eraser
// included, while "interpolated" is added after it and so survives. An interpolated eraser sample
// in range with pressure 0 reads "hover eraser interpolated"; the same sample cancelled reads
// "canceled interpolated".
std::string stateWords(const PenSample& sample) {
    const PenState& s = sample.state;
    std::string words = !s.InRange ? "out" : s.Pressure > 0 ? "contact" : "hover";
    if (s.Barrel) words += " barrel";
    if (s.Eraser) words += " eraser";
    if (s.Canceled) words = "canceled";
    if (sample.interpolated) words += " interpolated";
    return words;
}

}  // namespace

std::string screensText(const _VScreensData& screens) {
    std::string text;
    for (std::size_t i = 0; i < screens.screens.size(); ++i) {
        const _Screen& s = screens.screens[i];
        const auto [data, err] = screens.GetScreen(static_cast<std::int64_t>(i));
        text += std::to_string(i) + "  " + data.Uid + "  " + std::to_string(s.width) + "x" +
                std::to_string(s.height) + " at " + std::to_string(s.offsetX) + "," +
                std::to_string(s.offsetY) + "\n";
    }
    // Each screen adds a row, so the text is empty only when the set is.
    if (text.empty()) text = "no screen\n";
    return text;
}

// With no screens the list stays an empty array, so "screens" is there in either case and a script
// need not test for it.
std::string screensJson(const _VScreensData& screens) {
    json list = json::array();
    for (std::size_t i = 0; i < screens.screens.size(); ++i) {
        const _Screen& s = screens.screens[i];
        const auto [data, err] = screens.GetScreen(static_cast<std::int64_t>(i));
        list.push_back({{"index", i},
                        {"id", data.Uid},
                        {"width", s.width},
                        {"height", s.height},
                        {"x", s.offsetX},
                        {"y", s.offsetY}});
    }
    return line(json{{"screens", list}});
}

namespace {

// Text gathered and handed on in pieces of about this size.
class Chunked {
public:
    // The 512 bytes beyond the limit leave room for the row that crosses it: the text is below the
    // limit before each add, so a row of up to 512 bytes fits without a new allocation.
    explicit Chunked(const Write& write) : write_(write) { text_.reserve(limit + 512); }
    // Hands on the last piece, which is mostly shorter than the limit. The writers below depend on
    // it, also where they return early, and so never call flush() themselves.
    ~Chunked() { flush(); }
    // A copy would hold the same pending text and write it a second time.
    Chunked(const Chunked&) = delete;
    Chunked& operator=(const Chunked&) = delete;

    // The size is looked at only after the whole text is in, so a piece may run past the limit but
    // a row is never split between two pieces.
    void add(std::string_view text) {
        text_ += text;
        if (text_.size() >= limit) flush();
    }
    void flush() {
        // An empty piece is never handed on, so a flush with nothing pending does not call the
        // writer.
        if (!text_.empty()) write_(text_);
        text_.clear();
    }

private:
    static constexpr std::size_t limit = 1 << 16;
    // Held by reference: the caller's function must outlive this object.
    const Write& write_;
    std::string text_;
};

// "skipped 1 line of the mouse", "skipped 3 lines: 2 of the mouse, 1 of
// ...": the reasons are counted only when there are several.
std::string skippedText(const SkippedLines& skipped) {
    // Empty rather than a sentence about zero lines, so that callers can join the result to their
    // text without a test.
    if (skipped.total() == 0) return "";
    const std::pair<std::size_t, const char*> reasons[] = {
        {skipped.mouse, "of the mouse"},
        {skipped.noChange, "of events that change no pointer's state"},
        {skipped.rawUpdates, "of pointerrawupdate beside pointermove"},
        {skipped.otherDevices, "of devices that are not played"},
        {skipped.unplayedEvents, "of events with nothing to play"}};
    std::string text = "skipped " + counted(skipped.total(), "line", "lines");
    std::string list;
    std::size_t given = 0;
    // Builds the list with its counts and, in `given`, finds how many reasons apply. With 2 lines
    // of the mouse and 1 without change, `given` is 2 and the list is " 2 of the mouse, 1 of
    // events that change no pointer's state".
    for (const auto& [count, why] : reasons) {
        if (count == 0) continue;
        list += (given++ == 0 ? " " : ", ") + std::to_string(count) + " " + why;
    }
    // With a single reason its count would only repeat the total, so the list is dropped and the
    // bare reason follows.
    if (given == 1) {
        for (const auto& [count, why] : reasons) {
            if (count != 0) text += std::string(" ") + why;
        }
    } else {
        text += ":" + list;
    }
    return text + "\n";
}

// The Linux recordings' counts only where they have any: a PointerEvents
// file's report keeps its members.
json skippedJson(const SkippedLines& skipped) {
    // These four are written even at zero, so a reader of "skipped" can count on them. The callers
    // leave out the whole object when nothing was skipped.
    json counts{{"lines", skipped.total()},
                {"mouse", skipped.mouse},
                {"no_change", skipped.noChange},
                {"raw_updates", skipped.rawUpdates}};
    if (skipped.otherDevices > 0) counts["other_devices"] = skipped.otherDevices;
    if (skipped.unplayedEvents > 0) counts["unplayed_events"] = skipped.unplayedEvents;
    return counts;
}

// The number of characters of `value` in decimal.
std::size_t digits(std::int64_t value) {
    // A negative number starts at 2, for its sign and first digit. For -120 the rest goes 120, 12,
    // 1 and adds two more, which makes 4.
    std::size_t count = value < 0 ? 2 : 1;
    // The negation is done in unsigned arithmetic because the lowest 64-bit value has no positive
    // counterpart in the signed type.
    for (std::uint64_t rest = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                        : static_cast<std::uint64_t>(value);
         rest >= 10; rest /= 10) {
        ++count;
    }
    return count;
}

const char* boolean(bool value) { return value ? "true" : "false"; }

}  // namespace

namespace {

// A table whose columns fit their heading or their widest value, plus a
// space: the first column is the time in milliseconds, the rest whole
// numbers, then the words of the row.
template <std::size_t N, typename Sample, typename Values, typename Words>
void writeTable(Chunked& out, const std::vector<Sample>& samples,
                const std::array<const char*, N>& headings, std::array<std::size_t, N> width,
                const Values& values, Words words) {
    // The first of two passes, which only measures: the widths must be known before the heading is
    // written. `values` is therefore called twice for each sample and must give the same row both
    // times.
    for (const Sample& sample : samples) {
        const std::array<std::int64_t, N> row = values(sample);
        // The five characters beyond the whole milliseconds are the point, three decimals and a
        // space: 123'456'789'000 ns has 6 whole digits, needs 11 and so widens a column that
        // started at 10.
        width[0] = std::max(width[0], digits(row[0] / 1'000'000) + 5);
        for (std::size_t i = 1; i < N; ++i) width[i] = std::max(width[i], digits(row[i]) + 1);
    }
    std::string text;
    for (std::size_t i = 0; i < N; ++i) text += padded(headings[i], width[i]);
    out.add(text + "  state\n");
    for (const Sample& sample : samples) {
        const std::array<std::int64_t, N> row = values(sample);
        text = padded(milliseconds(row[0]), width[0]);
        for (std::size_t i = 1; i < N; ++i) text += padded(std::to_string(row[i]), width[i]);
        // `words` is called just once for each sample and in their order, so it may carry state
        // from row to row, as FingerWords does. Calling it in the measuring pass too would upset
        // that.
        out.add(text + "  " + words(sample) + "\n");
    }
}

// What a finger's sample does: "down", "move", "lift" or "canceled".
class FingerWords {
public:
    const char* operator()(const TouchSample& sample) {
        // Must run before the test for an ending sample, so that down_ is told of lifts as well.
        // For the same reason one object serves one sequence, from its first sample on, with one
        // call for each sample.
        const bool comesDown = down_.apply(sample);
        if (sample.ends) return sample.contact.Canceled ? "canceled" : "lift";
        return comesDown ? "down" : "move";
    }

private:
    FingersDown down_;
};

// "120 samples", "40 touch samples of 2 fingers", "... of 3 fingers, at most
// 2 at once", "120 pen samples and ...".
std::string samplesCounted(const PenSequence& samples, const TouchSequence& touch) {
    // Without touch there is nothing to tell apart, so the samples are not called pen samples.
    if (touch.empty()) return counted(samples.size(), "sample", "samples");
    const FingerTally fingers = tally(touch);
    std::string text = counted(touch.size(), "touch sample", "touch samples") + " of " +
                       std::to_string(fingers.fingers) +
                       (fingers.fingers == 1 ? " finger" : " fingers");
    // Said only when it adds something: if all the fingers were down together, the two numbers are
    // equal.
    if (fingers.atOnce != fingers.fingers) {
        text += ", at most " + std::to_string(fingers.atOnce) + " at once";
    }
    if (samples.empty()) return text;
    return counted(samples.size(), "pen sample", "pen samples") + " and " + text;
}

}  // namespace

void writeSamplesText(const PenSequence& samples, const TouchSequence& touch, const Target& target,
                      const SkippedLines& skipped, const Write& write,
                      const std::vector<std::string>& sources, std::int64_t endNs) {
    Chunked out(write);
    // `endNs` can lengthen the duration beyond the samples' own end but never shorten it. The JSON
    // takes the same maximum, so both forms agree.
    const std::int64_t duration = std::max(endNs, endOf(samples, touch));
    out.add(samplesCounted(samples, touch) + " over " + seconds(duration) + " s on " +
            targetText(target) + "; nothing sent (dry run)\n" + skippedText(skipped));
    for (const std::string& source : sources) out.add(source + "\n");
    // The pen's table is left out only when there is touch and no pen sample. With neither, its
    // heading is still printed.
    if (!samples.empty() || touch.empty()) {
        // The column count is given by hand because it cannot be deduced from braced lists.
        // Headings, starting widths and the row's values go by position, so a new column needs an
        // entry in all three and a new count. Each starting width holds at least its heading and a
        // space, as 6 for "tiltX", since writeTable measures only the values.
        writeTable<7>(
            out, samples, {"t_ms", "x", "y", "pressure", "tiltX", "tiltY", "twist"},
            {10, 8, 8, 9, 6, 6, 6},
            [](const PenSample& sample) {
                const PenState& s = sample.state;
                return std::array<std::int64_t, 7>{sample.tNs, s.X,     s.Y,       s.Pressure,
                                                   s.TiltX,    s.TiltY, s.Rotation};
            },
            stateWords);
    }
    if (touch.empty()) return;
    writeTable<8>(
        out, touch, {"t_ms", "finger", "x", "y", "pressure", "width", "height", "orientation"},
        {10, 7, 8, 8, 9, 6, 7, 12},
        [](const TouchSample& sample) {
            const TouchContact& c = sample.contact;
            return std::array<std::int64_t, 8>{sample.tNs, c.Id,    c.X,      c.Y,
                                               c.Pressure, c.Width, c.Height, c.Orientation};
        },
        // The moves made up between two given samples are told.
        [words = FingerWords()](const TouchSample& sample) mutable {
            // The lambda is mutable and owns its FingerWords, so the fingers down are followed
            // through this table alone.
            const std::string word = words(sample);
            return sample.interpolated ? word + " interpolated" : word;
        });
}

void writeSamplesJson(const PenSequence& samples, const TouchSequence& touch, const Target& target,
                      const SkippedLines& skipped, const Write& write,
                      const std::vector<std::string>& sources, std::int64_t endNs) {
    Chunked out(write);
    // The document is put together by hand, not as one json value, so that the samples can go out
    // in pieces and a long sequence is never held as text in full. Commas and brackets are thus
    // this function's own care.
    std::string head = R"({"dry_run":true,"target":)" + targetJson(target).dump() +
                       R"(,"duration_ns":)" +
                       std::to_string(std::max(endNs, endOf(samples, touch)));
    if (skipped.total() > 0) head += R"(,"skipped":)" + skippedJson(skipped).dump();
    if (!sources.empty()) head += R"(,"sources":)" + json(sources).dump();
    out.add(head + R"(,"samples":[)");
    char text[320];
    for (const PenSample& sample : samples) {
        const PenState& s = sample.state;
        // The pointer test puts a comma before each sample but the first. The member "canceled"
        // carries its own comma and appears only when true; the other members are in each sample.
        const int length = std::snprintf(
            text, sizeof text,
            R"(%s{"t_ns":%lld,"x":%d,"y":%d,"pressure":%u,"tilt_x":%d,"tilt_y":%d,)"
            R"("rotation":%u,"barrel":%s,"eraser":%s,"in_range":%s,%s"interpolated":%s})",
            &sample == samples.data() ? "" : ",", static_cast<long long>(sample.tNs), s.X, s.Y,
            s.Pressure, s.TiltX, s.TiltY, s.Rotation, boolean(s.Barrel), boolean(s.Eraser),
            boolean(s.InRange), s.Canceled ? R"("canceled":true,)" : "",
            boolean(sample.interpolated));
        // snprintf returns the length the whole text needs, even when the buffer is smaller, so
        // `text` must stay larger than the longest sample when members are added. A negative
        // return, its sign of failure, adds nothing.
        out.add(std::string_view(text, static_cast<std::size_t>(std::max(length, 0))));
    }
    // Closes the array and the document here, so a run of the pen alone has no "fingers",
    // "fingers_at_once" or "touch".
    if (touch.empty()) {
        out.add("]}\n");
        return;
    }
    const FingerTally fingers = tally(touch);
    // Closes the array of pen samples first. That array is there, empty, even when only fingers
    // play.
    out.add(R"(],"fingers":)" + std::to_string(fingers.fingers) + R"(,"fingers_at_once":)" +
            std::to_string(fingers.atOnce) + R"(,"touch":[)");
    // A fresh one, which has seen no sample yet; the loop calls it once for each sample, as an
    // argument of snprintf.
    FingerWords words;
    for (const TouchSample& sample : touch) {
        const TouchContact& c = sample.contact;
        const int length = std::snprintf(
            text, sizeof text,
            R"(%s{"t_ns":%lld,"finger":%u,"x":%d,"y":%d,"pressure":%u,"width":%u,"height":%u,)"
            R"("orientation":%u,"state":"%s","interpolated":%s})",
            &sample == touch.data() ? "" : ",", static_cast<long long>(sample.tNs), c.Id, c.X, c.Y,
            c.Pressure, c.Width, c.Height, c.Orientation, words(sample),
            boolean(sample.interpolated));
        out.add(std::string_view(text, static_cast<std::size_t>(std::max(length, 0))));
    }
    out.add("]}\n");
}

namespace {

// "priority: SCHED_FIFO 20 through CAP_SYS_NICE; waits on nanosleep", or
// "priority: normal; refused SCHED_FIFO 20: ...; RealtimeKit: ...".
std::string priorityText(const PriorityGrant& priority) {
    std::string text = "priority: ";
    if (priority.asked == PriorityWish::Normal) {
        text += "normal, as asked";
    } else {
        // An empty `granted` stands for normal priority, and `through` is used only beside a
        // grant.
        text +=
            priority.granted.empty() ? "normal" : priority.granted + " through " + priority.through;
        // The first refusal follows "; refused " and the later ones a plain "; ", so the word
        // appears once however many there are, and not at all when there are none.
        const char* separator = "; refused ";
        for (const std::string& refusal : priority.refused) {
            text += separator + refusal;
            separator = "; ";
        }
    }
    return text + "; waits on " + priority.timer + "\n";
}

json priorityJson(const PriorityGrant& priority) {
    // "asked" and "granted" are both written in either case, so a script can compare them: "high"
    // beside "normal" tells that the wish was not met. "through" and "refused" appear only when
    // they hold something.
    json value{{"asked", priority.asked == PriorityWish::Normal ? "normal" : "high"},
               {"granted", priority.granted.empty() ? "normal" : priority.granted}};
    if (!priority.through.empty()) value["through"] = priority.through;
    if (!priority.refused.empty()) value["refused"] = priority.refused;
    value["timer"] = priority.timer;
    return value;
}

}  // namespace

std::string resultText(const PlayResult& result, const SkippedLines& skipped,
                       const PriorityGrant* priority) {
    // The text carries the figures only. A failed send, a failed lift and an interruption are not
    // in it; resultJson reports those. The delay of a resumed run is cut to whole milliseconds:
    // 1'250'900'000 ns reads 1250. A null `priority` leaves out the second line.
    return skippedText(skipped) + "sent " + counted(result.samplesSent, "sample", "samples") +
           " and " + counted(result.keepalivesSent, "keepalive frame", "keepalive frames") +
           " in " + seconds(result.elapsedNs) + " s; lateness mean " +
           milliseconds(result.lateness.meanNs) + " ms, 99th percentile " +
           milliseconds(result.lateness.p99Ns) + " ms, max " + milliseconds(result.lateness.maxNs) +
           " ms" +
           (result.resumedLateNs > 0
                ? "; resumed " + std::to_string(result.resumedLateNs / 1'000'000) +
                      " ms late (the run was held up and sent what was due at once)"
                : "") +
           "\n" + (priority != nullptr ? priorityText(*priority) : "");
}

std::string resultJson(const PlayResult& result, const SkippedLines& skipped,
                       const std::string& interruptedBy, const PriorityGrant* priority) {
    // These members are in each report, zeros included. Those added below appear only when they
    // apply, so a script tests for their presence: no "error" means that no send failed during the
    // run.
    json report{{"samples_sent", result.samplesSent},
                {"keepalives_sent", result.keepalivesSent},
                {"duration_ns", result.elapsedNs},
                {"lateness_ns",
                 {{"mean", result.lateness.meanNs},
                  {"p99", result.lateness.p99Ns},
                  {"max", result.lateness.maxNs}}}};
    if (result.error) report["error"] = result.error.Text();
    if (result.liftError) report["liftError"] = result.liftError.Text();
    if (result.resumedLateNs > 0) report["resumed_late_ns"] = result.resumedLateNs;
    if (result.interrupted) {
        report["interrupted"] = true;
        // Written only inside an interrupted run, and only when the caller names what ended it, so
        // "interrupted" can stand without "signal" but not the reverse.
        if (!interruptedBy.empty()) report["signal"] = interruptedBy;
    }
    if (skipped.total() > 0) report["skipped"] = skippedJson(skipped);
    if (priority != nullptr) report["priority"] = priorityJson(*priority);
    return line(report);
}

}  // namespace quillo::pen
