// Strokes and taps built as timed pen states.
#include "strokes.h"

#include <cmath>

#include "path.h"

namespace quillo::pen {
namespace {

double length(Point a, Point b) {
    return std::hypot(static_cast<double>(b.x) - a.x, static_cast<double>(b.y) - a.y);
}

PenState held(Point at, const PenStyle& style, bool touching) {
    PenState state;
    state.X = at.x;
    state.Y = at.y;
    state.Pressure = touching ? contactPressure(style.pressure) : 0;
    state.TiltX = style.tiltX;
    state.TiltY = style.tiltY;
    state.Rotation = style.twist % 360;
    state.Barrel = style.barrel;
    state.Eraser = style.eraser;
    return state;
}

std::int64_t samplePeriodNs(double rateHz) { return std::llround(1e9 / rateHz); }

// Appends the lift at `at` and, one sample period later, the leave.
void appendLiftAndLeave(PenSequence& samples, Point at, const PenStyle& style, std::int64_t tNs,
                        double rateHz) {
    samples.push_back({tNs, held(at, style, false), false});
    PenState away = held(at, style, false);
    away.InRange = false;
    samples.push_back({tNs + samplePeriodNs(rateHz), away, false});
}

}  // namespace

std::int64_t naturalDurationNs(const std::vector<Point>& points) {
    double total = 0;
    for (std::size_t i = 1; i < points.size(); ++i) total += length(points[i - 1], points[i]);
    return std::llround(total / naturalSpeedPixelsPerSecond * 1e9);
}

PenSequence drawStroke(const std::vector<Point>& points, const PenStyle& style,
                       std::optional<std::int64_t> durationNs, double rateHz) {
    const std::int64_t totalNs = durationNs.value_or(naturalDurationNs(points));
    double pathLength = 0;
    for (std::size_t i = 1; i < points.size(); ++i) pathLength += length(points[i - 1], points[i]);

    PenSequence samples;
    const std::int64_t downNs = samplePeriodNs(rateHz);
    samples.push_back({0, held(points.front(), style, false), false});
    samples.push_back({downNs, held(points.front(), style, true), false});
    double travelled = 0;
    std::int64_t segmentStartNs = downNs;
    for (std::size_t i = 1; i < points.size(); ++i) {
        travelled += length(points[i - 1], points[i]);
        // Segments of a path of no length share the time equally.
        const double share =
            pathLength > 0 ? travelled / pathLength : static_cast<double>(i) / (points.size() - 1);
        const std::int64_t segmentEndNs =
            downNs + std::llround(static_cast<double>(totalNs) * share);
        appendMove(samples, held(points[i - 1], style, true), held(points[i], style, true),
                   segmentStartNs, segmentEndNs - segmentStartNs, rateHz);
        segmentStartNs = segmentEndNs;
    }
    appendLiftAndLeave(samples, points.back(), style, downNs + totalNs + samplePeriodNs(rateHz),
                       rateHz);
    return samples;
}

PenSequence tap(Point at, const PenStyle& style, std::int64_t holdNs, double rateHz) {
    PenSequence samples;
    const std::int64_t downNs = samplePeriodNs(rateHz);
    samples.push_back({0, held(at, style, false), false});
    samples.push_back({downNs, held(at, style, true), false});
    appendLiftAndLeave(samples, at, style, downNs + holdNs, rateHz);
    return samples;
}

namespace {

// Where a finger is at `share` (0..1) of its path's length.
Point alongPath(const std::vector<Point>& path, double share) {
    double total = 0;
    for (std::size_t i = 1; i < path.size(); ++i) total += length(path[i - 1], path[i]);
    if (total == 0 || share <= 0) return path.front();
    double left = share * total;
    for (std::size_t i = 1; i < path.size(); ++i) {
        const double segment = length(path[i - 1], path[i]);
        if (left <= segment && segment > 0) {
            const double f = left / segment;
            return {static_cast<std::int32_t>(std::lround(
                        path[i - 1].x + (static_cast<double>(path[i].x) - path[i - 1].x) * f)),
                    static_cast<std::int32_t>(std::lround(
                        path[i - 1].y + (static_cast<double>(path[i].y) - path[i - 1].y) * f))};
        }
        left -= segment;
    }
    return path.back();
}

TouchContact fingerAt(std::uint32_t id, Point at, double pressure) {
    TouchContact contact;
    contact.Id = id;
    contact.X = at.x;
    contact.Y = at.y;
    contact.Pressure = contactPressure(pressure);
    return contact;
}

}  // namespace

TouchSequence touchGesture(const std::vector<std::vector<Point>>& paths, double pressure,
                           std::int64_t durationNs, double rateHz) {
    TouchSequence samples;
    const auto fingers = static_cast<std::uint32_t>(paths.size());
    for (std::uint32_t f = 0; f < fingers; ++f) {
        samples.push_back({0, fingerAt(f, paths[f].front(), pressure), false, false});
    }
    if (durationNs > 0) {
        const std::int64_t count = stepsOfMove(durationNs, rateHz);
        for (std::int64_t k = 1; k <= count; ++k) {
            const double share = static_cast<double>(k) / static_cast<double>(count);
            const std::int64_t tNs = std::llround(static_cast<double>(durationNs) * share);
            for (std::uint32_t f = 0; f < fingers; ++f) {
                samples.push_back(
                    {tNs, fingerAt(f, alongPath(paths[f], share), pressure), false, k < count});
            }
        }
    }
    const std::int64_t liftNs = durationNs + samplePeriodNs(rateHz);
    for (std::uint32_t f = 0; f < fingers; ++f) {
        samples.push_back({liftNs, fingerAt(f, paths[f].back(), pressure), true, false});
    }
    return samples;
}

TouchSequence touchTap(Point at, double pressure, std::int64_t holdNs) {
    return {{0, fingerAt(0, at, pressure), false, false},
            {holdNs, fingerAt(0, at, pressure), true, false}};
}

}  // namespace quillo::pen
