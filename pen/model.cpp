// Helpers of the pen model shared by the readers, the stroke builders and
// the player.
#include "model.h"

#include <algorithm>
#include <cmath>

namespace quillo::pen {

std::uint32_t contactPressure(double fraction) {
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(clamped * 1024.0)));
}

bool sameState(const PenState& a, const PenState& b) {
    return a.X == b.X && a.Y == b.Y && a.Pressure == b.Pressure && a.TiltX == b.TiltX &&
           a.TiltY == b.TiltY && a.Rotation == b.Rotation && a.Barrel == b.Barrel &&
           a.Eraser == b.Eraser && a.InRange == b.InRange && a.Canceled == b.Canceled;
}

PenSequence scaledInTime(const PenSequence& samples, double speed) {
    PenSequence result = samples;
    for (PenSample& sample : result) {
        sample.tNs = std::llround(static_cast<double>(sample.tNs) / speed);
    }
    return result;
}

}  // namespace quillo::pen
