// Strokes and taps built as timed pen states.
#include "strokes.h"

#include <algorithm>
#include <cmath>

#include "path.h"

namespace quillo::pen {
namespace {

// The coordinates become doubles before the subtraction, as the difference of two 32-bit values
// can overflow their type.
double length(Point a, Point b) {
    return std::hypot(static_cast<double>(b.x) - a.x, static_cast<double>(b.y) - a.y);
}

// `InRange` and `Canceled` keep their defaults here; the leave changes the range itself. Without
// touch the pressure is 0, which makes the sample a hover.
PenState held(Point at, const PenStyle& style, bool touching) {
    PenState state;
    state.X = at.x;
    state.Y = at.y;
    state.Pressure = touching ? contactPressure(style.pressure) : 0;
    state.TiltX = style.tiltX;
    state.TiltY = style.tiltY;
    // Whole turns are dropped: 725 becomes 5.
    state.Rotation = style.twist % 360;
    state.Barrel = style.barrel;
    state.Eraser = style.eraser;
    return state;
}

// 120 Hz gives 8'333'333 ns. The rate must be above zero, since the rounding has no defined result
// for infinity.
std::int64_t samplePeriodNs(double rateHz) { return std::llround(1e9 / rateHz); }

// Appends the lift at `at` and, one sample period later, the leave.
void appendLiftAndLeave(PenSequence& samples, Point at, const PenStyle& style, std::int64_t tNs,
                        double rateHz) {
    // The lift is a hover at the same place, still in range; leaving range is a separate, later
    // sample.
    samples.push_back({tNs, held(at, style, false), false});
    PenState away = held(at, style, false);
    away.InRange = false;
    samples.push_back({tNs + samplePeriodNs(rateHz), away, false});
}

}  // namespace

// 500 pixels at 250 per second give 2'000'000'000 ns. Fewer than two points have no length and
// take no time.
std::int64_t naturalDurationNs(const std::vector<Point>& points) {
    double total = 0;
    for (std::size_t i = 1; i < points.size(); ++i) total += length(points[i - 1], points[i]);
    return std::llround(total / naturalSpeedPixelsPerSecond * 1e9);
}

PenSequence drawStroke(const std::vector<Point>& points, const PenStyle& style,
                       std::optional<std::int64_t> durationNs, double rateHz) {
    const std::int64_t totalNs = durationNs.value_or(naturalDurationNs(points));
    // The whole length is needed before the first segment can get its share of the time. It is
    // summed in the same order as `travelled` below, so the last share is exactly 1.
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
        // Each end is reckoned from the start of contact, not from the previous segment, so
        // rounding does not add up. Lengths of 100 and 300 over one second at 100 Hz, with contact
        // at 10 ms, end at 260 ms and 1010 ms.
        const std::int64_t segmentEndNs =
            downNs + std::llround(static_cast<double>(totalNs) * share);
        appendMove(samples, held(points[i - 1], style, true), held(points[i], style, true),
                   segmentStartNs, segmentEndNs - segmentStartNs, rateHz);
        segmentStartNs = segmentEndNs;
    }
    // In that example the lift falls at 1020 ms and the leave at 1030 ms.
    appendLiftAndLeave(samples, points.back(), style, downNs + totalNs + samplePeriodNs(rateHz),
                       rateHz);
    return samples;
}

PenSequence tap(Point at, const PenStyle& style, std::int64_t holdNs, double rateHz) {
    PenSequence samples;
    const std::int64_t downNs = samplePeriodNs(rateHz);
    samples.push_back({0, held(at, style, false), false});
    samples.push_back({downNs, held(at, style, true), false});
    // The lift comes right at the end of the hold, without the extra period a stroke has: at 120
    // Hz a 50 ms hold lifts at 58'333'333 ns.
    appendLiftAndLeave(samples, at, style, downNs + holdNs, rateHz);
    return samples;
}

namespace {

// One finger's path, measured once: where the finger is at a share of the
// path's length, and the shares at which it passes its points (a path of no
// length shares its time equally between them, as a stroke does).
class FingerPath {
public:
    // Only a reference to the points is kept, so they must outlive this object. Points reached
    // after 0, 30 and 100 pixels get the shares 0, 0.3 and 1; the shares never decrease, which the
    // binary searches below rely on.
    explicit FingerPath(const std::vector<Point>& points) : points_(points) {
        std::vector<double> reach{0};
        for (std::size_t i = 1; i < points.size(); ++i) {
            reach.push_back(reach.back() + length(points[i - 1], points[i]));
        }
        const double total = reach.back();
        for (std::size_t i = 0; i < points.size(); ++i) {
            shares_.push_back(total > 0 ? reach[i] / total
                              : i > 0   ? static_cast<double>(i) / (points.size() - 1)
                                        : 0);
        }
    }

    const std::vector<double>& pointShares() const { return shares_; }
    // Exact comparison of doubles works because frameShares() passes these very values on
    // unchanged.
    bool passesAPointAt(double share) const {
        return std::binary_search(shares_.begin(), shares_.end(), share);
    }

    Point at(double share) const {
        if (points_.size() == 1 || share <= 0) return points_.front();
        if (share >= 1) return points_.back();
        // The first point at or beyond the share; the one before lies short
        // of it.
        const auto i = static_cast<std::size_t>(
            std::lower_bound(shares_.begin(), shares_.end(), share) - shares_.begin());
        // Returns the given point without rounding. Past this line the share lies strictly between
        // two neighbours, so the divisor below is not zero: with shares 0.3 and 1, a share of 0.65
        // gives f = 0.5.
        if (shares_[i] == share) return points_[i];
        const double f = (share - shares_[i - 1]) / (shares_[i] - shares_[i - 1]);
        const Point a = points_[i - 1], b = points_[i];
        return {static_cast<std::int32_t>(std::lround(a.x + (static_cast<double>(b.x) - a.x) * f)),
                static_cast<std::int32_t>(std::lround(a.y + (static_cast<double>(b.y) - a.y) * f))};
    }

private:
    const std::vector<Point>& points_;
    std::vector<double> shares_;
};

// The shares of the way at which a gesture's frames fall: the rate's, and
// every finger's points, each time once (a point wins over the rate).
std::vector<double> frameShares(const std::vector<FingerPath>& fingers, std::int64_t durationNs,
                                double rateHz) {
    std::vector<double> shares;
    const std::int64_t count = stepsOfMove(durationNs, rateHz);
    for (std::int64_t k = 1; k <= count; ++k) {
        shares.push_back(static_cast<double>(k) / static_cast<double>(count));
    }
    for (const FingerPath& finger : fingers) {
        for (const double share : finger.pointShares()) {
            // Share 0 is left out because touchGesture() has already written the first points at
            // time 0.
            if (share > 0) shares.push_back(share);
        }
    }
    std::sort(shares.begin(), shares.end());
    // Must round just as touchGesture() does for its timestamps, or two frames could end up with
    // the same time.
    const auto timeOf = [durationNs](double share) {
        return std::llround(static_cast<double>(durationNs) * share);
    };
    const auto aPoint = [&fingers](double share) {
        return std::any_of(fingers.begin(), fingers.end(),
                           [share](const FingerPath& f) { return f.passesAPointAt(share); });
    };
    std::vector<double> kept;
    for (const double share : shares) {
        // Sorting has put shares of equal time side by side, so comparing with the last one kept
        // is enough. A point replaces it; a share of the rate alone is dropped.
        if (!kept.empty() && timeOf(kept.back()) == timeOf(share)) {
            if (aPoint(share)) kept.back() = share;
            continue;
        }
        kept.push_back(share);
    }
    return kept;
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
    // Without a duration there are no moves: the fingers touch their first points and lift at
    // their last ones one period later.
    if (durationNs > 0) {
        std::vector<FingerPath> measured;
        measured.reserve(paths.size());
        for (const std::vector<Point>& path : paths) measured.emplace_back(path);
        for (const double share : frameShares(measured, durationNs, rateHz)) {
            const std::int64_t tNs = std::llround(static_cast<double>(durationNs) * share);
            for (std::uint32_t f = 0; f < fingers; ++f) {
                // Share 1 is tested separately because a finger with a single point has only the
                // share 0, yet its end position is given, not made up. A frame caused by one
                // finger's point counts as interpolated for the others.
                const bool given = share == 1 || measured[f].passesAPointAt(share);
                samples.push_back(
                    {tNs, fingerAt(f, measured[f].at(share), pressure), false, !given});
            }
        }
    }
    const std::int64_t liftNs = durationNs + samplePeriodNs(rateHz);
    for (std::uint32_t f = 0; f < fingers; ++f) {
        samples.push_back({liftNs, fingerAt(f, paths[f].back(), pressure), true, false});
    }
    return samples;
}

// The lift is at the hold time itself; no sample rate is involved.
TouchSequence touchTap(Point at, double pressure, std::int64_t holdNs) {
    return {{0, fingerAt(0, at, pressure), false, false},
            {holdNs, fingerAt(0, at, pressure), true, false}};
}

}  // namespace quillo::pen
