// Helpers of the pen model shared by the readers, the stroke builders and
// the player.
#include "model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace quillo::pen {

// Small helpers that other code applies to pen and touch samples: they scale pressure and tilt
// into the units of the library's states, drop samples that say nothing, pack touch contacts into
// fewer bytes and unpack them, and count fingers. Counting feeds the samples in order through one
// bit mask, so it relies on the sequence being in time order, as does finding the end of a run.
std::uint32_t contactPressure(double fraction) {
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(clamped * 1024.0)));
}

bool Area::contains(double x, double y) const {
    // Right and bottom are excluded: with x from 0 to 1920, 1919.5 is inside and 1920 is not, so
    // rectangles that share an edge never both claim a point.
    return std::any_of(rects.begin(), rects.end(), [x, y](const PixelRect& r) {
        return x >= static_cast<double>(r.left) && x < static_cast<double>(r.right) &&
               y >= static_cast<double>(r.top) && y < static_cast<double>(r.bottom);
    });
}

std::string Area::describe() const {
    std::string text = name + " (";
    for (const PixelRect& r : rects) {
        if (&r != &rects.front()) text += "; ";
        text += "x " + std::to_string(r.left) + " to " + std::to_string(r.right - 1) + ", y " +
                std::to_string(r.top) + " to " + std::to_string(r.bottom - 1);
    }
    return text + ")";
}

void dropSilentPenSamples(PenSequence& samples) {
    bool inRange = false;  // the pen starts out of range
    // The flag lives outside the lambda so that copies of the predicate share it. The first sample
    // that leaves range is kept: in, out, out, in becomes in, out, in.
    std::erase_if(samples, [&inRange](const PenSample& sample) {
        if (!inRange && !sample.state.InRange) return true;
        inRange = sample.state.InRange;
        return false;
    });
}

bool sameState(const PenState& a, const PenState& b) {
    return a.X == b.X && a.Y == b.Y && a.Pressure == b.Pressure && a.TiltX == b.TiltX &&
           a.TiltY == b.TiltY && a.Rotation == b.Rotation && a.Barrel == b.Barrel &&
           a.Eraser == b.Eraser && a.InRange == b.InRange && a.Canceled == b.Canceled;
}

// Values are limited before they are narrowed, or they would wrap: a pressure of 70000 becomes
// 1024, not 4464. An orientation of 725 becomes 5.
TouchSample::Contact::Contact(const TouchContact& c)
    : X(c.X),
      Y(c.Y),
      Width(c.Width),
      Height(c.Height),
      Pressure(static_cast<std::uint16_t>(std::min<std::uint32_t>(c.Pressure, 1024))),
      Orientation(static_cast<std::uint16_t>(c.Orientation % 360)),
      Id(static_cast<std::uint8_t>(std::min<std::uint32_t>(c.Id, 255))),
      Canceled(c.Canceled) {}

TouchSample::Contact::operator TouchContact() const {
    TouchContact c;
    c.Id = Id;
    c.X = X;
    c.Y = Y;
    c.Pressure = Pressure;
    c.Width = Width;
    c.Height = Height;
    c.Orientation = Orientation;
    c.Canceled = Canceled;
    return c;
}

bool FingersDown::apply(const TouchSample& sample) {
    const std::uint32_t bit = std::uint32_t{1} << (sample.contact.Id % 32);
    // This must be read before the mask changes on the next line. A sample that ends a finger
    // never counts as coming down.
    const bool comesDown = !sample.ends && (down_ & bit) == 0;
    down_ = sample.ends ? down_ & ~bit : down_ | bit;
    return comesDown;
}

std::uint32_t FingersDown::count() const {
    return static_cast<std::uint32_t>(std::popcount(down_));
}

FingerTally tally(const TouchSequence& touch) {
    FingersDown down;
    FingerTally counted;
    for (const TouchSample& sample : touch) {
        // Finger 0 down, finger 1 down, 0 ends, 0 down again gives 3 fingers and 2 at once: a
        // reused number counts anew.
        if (down.apply(sample)) ++counted.fingers;
        counted.atOnce = std::max(counted.atOnce, down.count());
    }
    return counted;
}

std::int64_t endOf(const PenSequence& samples, const TouchSequence& touch) {
    return std::max(samples.empty() ? 0 : samples.back().tNs, touch.empty() ? 0 : touch.back().tNs);
}

namespace {

std::int32_t rounded(double value) { return static_cast<std::int32_t>(std::lround(value)); }

}  // namespace

// A pen lying flat (altitude 0) is tilted fully towards its azimuth: on an
// axis only that axis's tilt is ±90, between two axes both are.
void tiltFromAngles(double altitude, double azimuth, std::int32_t& tiltX, std::int32_t& tiltY) {
    constexpr double pi = std::numbers::pi;
    // The general formula fails here: the computed cosine of pi/2 is slightly off zero, and with a
    // zero sine atan2 would turn that into 90 degrees instead of 0.
    if (altitude == 0) {
        tiltX = azimuth == pi / 2 || azimuth == 3 * pi / 2 ? 0
                : azimuth < pi / 2 || azimuth > 3 * pi / 2 ? 90
                                                           : -90;
        tiltY = azimuth == 0 || azimuth == pi || azimuth == 2 * pi ? 0 : azimuth < pi ? 90 : -90;
        return;
    }
    const double toDegrees = 180.0 / pi;
    // Altitude pi/4 with azimuth 0 gives tilts of 45 and 0; an upright pen gives 0 and 0.
    tiltX =
        rounded(std::atan2(std::cos(azimuth) * std::cos(altitude), std::sin(altitude)) * toDegrees);
    tiltY =
        rounded(std::atan2(std::sin(azimuth) * std::cos(altitude), std::sin(altitude)) * toDegrees);
}

}  // namespace quillo::pen
