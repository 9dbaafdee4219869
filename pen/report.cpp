// Text for people, JSON for scripts.
#include "report.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace quillo::pen {
namespace {

using json = nlohmann::ordered_json;

// Builds the output for the list of screens, for a dry run and for a finished run, each once as
// readable text and once as JSON. The text forms pad or join strings and show times in
// milliseconds or seconds with three decimals, while the JSON forms keep whole nanoseconds and end
// in `line`, which puts the object on one line. Everything is returned as a string; no state is
// kept between calls, and writing it out is left to the caller.
std::string milliseconds(std::int64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ns) / 1e6);
    return text;
}

std::string seconds(std::int64_t ns) {
    // The longest 64-bit count of nanoseconds fits with room to spare: in seconds it has ten
    // digits before the point. 1,500,000,000 becomes "1.500".
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ns) / 1e9);
    return text;
}

// One line of JSON; text that is not UTF-8 is shown with replacement marks.
std::string line(const json& value) {
    // The indent of -1 keeps everything on one line. Without the replace handler, dump would throw
    // on text that is not valid UTF-8, such as a damaged device id or message.
    return value.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string targetText(const Target& target) {
    return target.desktop ? "the desktop" : "screen " + std::to_string(target.screen);
}

json targetJson(const Target& target) {
    // Just one of the two keys appears, so a reader of the JSON tells the cases apart by which key
    // is there.
    return target.desktop ? json{{"desktop", true}} : json{{"screen", target.screen}};
}

std::string padded(const std::string& text, std::size_t width) {
    // Sizes are unsigned, so the comparison must guard the subtraction. "42" in a width of 6 gets
    // four spaces in front; text wider than its column is kept whole and shifts the rest of the
    // row.
    return std::string(text.size() < width ? width - text.size() : 0, ' ') + text;
}

std::string stateWords(const PenSample& sample) {
    const PenState& s = sample.state;
    // Range is tested before pressure, so a sample out of range reads "out" even if it carries a
    // pressure.
    std::string words = !s.InRange ? "out" : s.Pressure > 0 ? "contact" : "hover";
    if (s.Barrel) words += " barrel";
    if (s.Eraser) words += " eraser";
    if (sample.interpolated) words += " interpolated";
    return words;
}

}  // namespace

std::string screensText(const _VScreensData& screens) {
    std::string text;
    for (std::size_t i = 0; i < screens.screens.size(); ++i) {
        const _Screen& s = screens.screens[i];
        // The id comes from GetScreen under the same index, the size and the offset from the list
        // entry itself.
        const auto [data, err] = screens.GetScreen(static_cast<std::int64_t>(i));
        text += std::to_string(i) + "  " + data.Uid + "  " + std::to_string(s.width) + "x" +
                std::to_string(s.height) + " at " + std::to_string(s.offsetX) + "," +
                std::to_string(s.offsetY) + "\n";
    }
    // Each screen adds a line, so the text is empty only when there are no screens.
    if (text.empty()) text = "no screen\n";
    return text;
}

std::string screensJson(const _VScreensData& screens) {
    // Starting from an explicit array makes an empty list print as [] and not as null.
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

std::string samplesText(const PenSequence& samples, const Target& target) {
    // The duration is the time of the last sample, as times count from the start of the run; an
    // empty sequence gives 0.
    std::string text = std::to_string(samples.size()) + " samples over " +
                       seconds(samples.empty() ? 0 : samples.back().tNs) + " s on " +
                       targetText(target) + "; nothing sent (dry run)\n" +
                       "      t_ms       x       y pressure tiltX tiltY twist  state\n";
    for (const PenSample& sample : samples) {
        const PenState& s = sample.state;
        // The widths 10, 8, 8, 9, 6, 6 and 6 match the heading above; changing one means changing
        // the other.
        text += padded(milliseconds(sample.tNs), 10) + padded(std::to_string(s.X), 8) +
                padded(std::to_string(s.Y), 8) + padded(std::to_string(s.Pressure), 9) +
                padded(std::to_string(s.TiltX), 6) + padded(std::to_string(s.TiltY), 6) +
                padded(std::to_string(s.Rotation), 6) + "  " + stateWords(sample) + "\n";
    }
    return text;
}

std::string samplesJson(const PenSequence& samples, const Target& target) {
    json list = json::array();
    for (const PenSample& sample : samples) {
        const PenState& s = sample.state;
        // A list of key and value pairs becomes a JSON object, and ordered_json keeps the keys in
        // the order written here.
        list.push_back({{"t_ns", sample.tNs},
                        {"x", s.X},
                        {"y", s.Y},
                        {"pressure", s.Pressure},
                        {"tilt_x", s.TiltX},
                        {"tilt_y", s.TiltY},
                        {"rotation", s.Rotation},
                        {"barrel", s.Barrel},
                        {"eraser", s.Eraser},
                        {"in_range", s.InRange},
                        {"interpolated", sample.interpolated}});
    }
    return line(json{{"dry_run", true},
                     {"target", targetJson(target)},
                     {"duration_ns", samples.empty() ? 0 : samples.back().tNs},
                     {"samples", list}});
}

std::string resultText(const PlayResult& result) {
    // The remark on a late resume appears only for a run that was held up. Its time is cut to
    // whole milliseconds, so 1,999,999 ns shows as 1.
    return "sent " + std::to_string(result.samplesSent) + " samples and " +
           std::to_string(result.keepalivesSent) + " keepalive frames in " +
           seconds(result.elapsedNs) + " s; lateness mean " + milliseconds(result.lateness.meanNs) +
           " ms, 99th percentile " + milliseconds(result.lateness.p99Ns) + " ms, max " +
           milliseconds(result.lateness.maxNs) + " ms" +
           (result.resumedLateNs > 0
                ? "; resumed " + std::to_string(result.resumedLateNs / 1'000'000) +
                      " ms late (the run was held up and sent what was due at once)"
                : "") +
           "\n";
}

std::string resultJson(const PlayResult& result, const std::string& interruptedBy) {
    json report{{"samples_sent", result.samplesSent},
                {"keepalives_sent", result.keepalivesSent},
                {"duration_ns", result.elapsedNs},
                {"lateness_ns",
                 {{"mean", result.lateness.meanNs},
                  {"p99", result.lateness.p99Ns},
                  {"max", result.lateness.maxNs}}}};
    // The keys from here on are present only when they apply, so scripts must test for them. A
    // failed send and a failed lift are reported apart, and both can appear, since the player
    // still tries to lift the pen after a send has failed.
    if (result.error) report["error"] = result.error.Text();
    if (result.liftError) report["liftError"] = result.liftError.Text();
    if (result.resumedLateNs > 0) report["resumed_late_ns"] = result.resumedLateNs;
    if (result.interrupted) {
        report["interrupted"] = true;
        // The signal's name is used only for an interrupted run, and left out when the caller has
        // none to give.
        if (!interruptedBy.empty()) report["signal"] = interruptedBy;
    }
    return line(report);
}

}  // namespace quillo::pen
