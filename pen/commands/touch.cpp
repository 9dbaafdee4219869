// touch: fingers moving together along their paths.
#include <cmath>
#include <optional>
#include <vector>

#include "commands/command_table.h"
#include "strokes.h"

namespace quillo::pen {

int runTouch(CommandLine& line) {
    std::vector<std::vector<Point>> paths;
    for (const std::string& arg : line.pointArgs) {
        std::vector<Point> path;
        if (auto refusal = parsePoints({arg}, path)) return refuse(*refusal);
        paths.push_back(std::move(path));
    }
    if (paths.size() > maxTouchContacts) {
        return refuse(
            {statusBadInput, "touch: expected at most " + std::to_string(maxTouchContacts) +
                                 " fingers (one path each), not " + std::to_string(paths.size())});
    }
    std::int64_t durationNs = 0;
    if (line.durationMs) {
        durationNs = std::llround(*line.durationMs * 1e6);
    } else {
        for (const std::vector<Point>& path : paths) {
            durationNs = std::max(durationNs, naturalDurationNs(path));
        }
    }
    double points = 0;
    for (const std::vector<Point>& path : paths) points += static_cast<double>(path.size());
    // A frame for every step and every point of any path, each holding
    // every finger.
    if (durationNs >= maxRunNs ||
        (static_cast<double>(durationNs) * inputRateHz(line.common) / 1e9 + points + 3) *
                static_cast<double>(paths.size()) >
            static_cast<double>(maxSamples)) {
        const double longestMs =
            (static_cast<double>(maxSamples) / static_cast<double>(paths.size()) - points - 3) /
            inputRateHz(line.common) * 1e3;
        return refuse({statusBadInput, "the gesture is too long: more than " +
                                           std::to_string(maxSamples) + " samples" +
                                           longestDuration(longestMs, line.common)});
    }
    const std::optional<Area> area = areaOf({line.common.desktop, line.common.screen});
    for (const std::vector<Point>& path : paths) {
        for (const Point& p : path) {
            if (auto refusal = outsideArea(p, area, "touch: point ")) return refuse(*refusal);
        }
    }
    TouchSequence gesture =
        touchGesture(paths, line.style.pressure, durationNs, inputRateHz(line.common));
    // Between screens of the desktop a straight move can pass where no
    // screen is.
    for (const TouchSample& sample : gesture) {
        if (auto refusal = outsideArea({sample.contact.X, sample.contact.Y}, area,
                                       "touch: a finger passes where no screen is: ")) {
            return refuse(*refusal);
        }
    }
    return perform({}, std::move(gesture), line.common, "touch");
}

}  // namespace quillo::pen
