// draw: a stroke of the pen through points.
#include <cmath>
#include <optional>
#include <vector>

#include "commands/command_table.h"
#include "strokes.h"

namespace quillo::pen {

// Every refusal here returns before perform is called, so a bad point, tilt, duration or position
// ends the command with nothing sent.
int runDraw(CommandLine& line) {
    std::vector<Point> points;
    if (auto refusal = parsePoints(line.pointArgs, points)) return refuse(*refusal);
    if (!line.tilt.empty()) {
        if (auto refusal = parsePoint(line.tilt, "--tilt X,Y in whole degrees from -90 to 90", -90,
                                      90, line.style.tiltX, line.style.tiltY)) {
            return refuse(*refusal);
        }
    }
    // Milliseconds become whole nanoseconds: 250.5 gives 250,500,000. Without a given duration,
    // the points determine it.
    const std::int64_t durationNs =
        line.durationMs ? std::llround(*line.durationMs * 1e6) : naturalDurationNs(points);
    // Tested before drawStroke builds any samples. The product is taken in double because
    // nanoseconds times a rate could overflow 64 bits. For 2 s at an input rate of 240 with 3
    // points: 2e9 * 240 / 1e9 + 3 = 483.
    if (durationNs >= maxRunNs || static_cast<double>(durationNs) * inputRateHz(line.common) / 1e9 +
                                          static_cast<double>(points.size()) >
                                      static_cast<double>(maxSamples)) {
        // The samples' bound, as the longest --duration-ms at this rate.
        const double longestMs =
            (static_cast<double>(maxSamples) - static_cast<double>(points.size())) /
            inputRateHz(line.common) * 1e3;
        return refuse({statusBadInput, "the stroke is too long: more than " +
                                           std::to_string(maxSamples) + " samples" +
                                           longestDuration(longestMs, line.common)});
    }
    const std::optional<Area> area = areaOf({line.common.desktop, line.common.screen});
    // The given points go first, so a misplaced one is named as a point and not as part of the
    // stroke.
    for (const Point& p : points) {
        if (auto refusal = outsideArea(p, area, "draw: point ")) return refuse(*refusal);
    }
    PenSequence stroke = drawStroke(points, line.style, durationNs, inputRateHz(line.common));
    // Between screens of the desktop a straight stroke can pass where no
    // screen is.
    for (const PenSample& sample : stroke) {
        if (auto refusal = outsideArea({sample.state.X, sample.state.Y}, area,
                                       "draw: the stroke passes where no screen is: ")) {
            return refuse(*refusal);
        }
    }
    // The empty touch sequence means perform makes no touch device; it also applies --speed to the
    // stroke's times.
    return perform(std::move(stroke), {}, line.common, "draw");
}

}  // namespace quillo::pen
