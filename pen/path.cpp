// Linear moves at a fixed sample rate.
#include "path.h"

#include <algorithm>
#include <cmath>

namespace quillo::pen {
namespace {

// Turns one timed move into samples appended to the caller's sequence. Each appendMove hands
// appendSteps a function that blends its two end states; appendSteps takes the count from
// stepsOfMove, appends the blends marked interpolated, then the given end state unmarked. The
// start state is not appended, so chained moves do not double their joint. Nothing is sorted, so
// `startNs` must not lie before the sequence's last sample.
std::int32_t between(std::int32_t a, std::int32_t b, double f) {
    return static_cast<std::int32_t>(std::lround(a + (static_cast<double>(b) - a) * f));
}

std::uint32_t rotationBetween(std::uint32_t a, std::uint32_t b, double f) {
    // The remainder lies in -180..180, which picks the shorter turn: 350 to 10 gives 20, and half
    // way 350 + 10 + 360 = 720 wraps to 0. Adding 360 keeps a turn down through 0 from going
    // negative.
    const double delta = std::remainder(static_cast<double>(b) - static_cast<double>(a), 360.0);
    const double angle = std::fmod(a + delta * f + 360.0, 360.0);
    // An angle such as 359.6 rounds to 360, which must become 0.
    return static_cast<std::uint32_t>(std::lround(angle)) % 360;
}

// The difference is taken in double because an unsigned one would wrap when `b` is below `a`.
std::uint32_t linear(std::uint32_t a, std::uint32_t b, double f) {
    return static_cast<std::uint32_t>(std::lround(a + (static_cast<double>(b) - a) * f));
}

PenSample sampleOf(std::int64_t tNs, const PenState& state, bool interpolated) {
    return {tNs, state, interpolated};
}

TouchSample sampleOf(std::int64_t tNs, const TouchContact& contact, bool interpolated) {
    return {tNs, contact, false, interpolated};
}

// Appends the samples of a move that ends on `to`: `at(f)` is the state at
// the share f of the way (0 < f < 1).
template <typename Sequence, typename State, typename At>
void appendSteps(Sequence& samples, const State& to, std::int64_t startNs, std::int64_t durationNs,
                 double rateHz, const At& at) {
    const std::int64_t count = stepsOfMove(durationNs, rateHz);
    for (std::int64_t k = 1; k < count; ++k) {
        const double f = static_cast<double>(k) / static_cast<double>(count);
        samples.push_back(
            sampleOf(startNs + std::llround(static_cast<double>(durationNs) * f), at(f), true));
    }
    samples.push_back(sampleOf(startNs + durationNs, to, false));
}

}  // namespace

std::int64_t stepsOfMove(std::int64_t durationNs, double rateHz) {
    // Never sparser than the rate; a hair of rounding error adds no sample.
    const double steps = std::ceil(static_cast<double>(durationNs) * rateHz / 1e9 - 1e-6);
    // A move of no duration still yields its end state. 10 ms at 240 Hz is 2.4 steps, so 3: two
    // blends and the end.
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(steps));
}

void appendMove(PenSequence& samples, const PenState& from, const PenState& to,
                std::int64_t startNs, std::int64_t durationNs, double rateHz) {
    appendSteps(samples, to, startNs, durationNs, rateHz, [&](double f) {
        PenState state = to;
        state.X = between(from.X, to.X, f);
        state.Y = between(from.Y, to.Y, f);
        // With a hover at either end, every step keeps the pressure of `to`; blending from or to 0
        // would add light touches nobody gave.
        if (from.Pressure != 0 && to.Pressure != 0) {
            state.Pressure = linear(from.Pressure, to.Pressure, f);
        }
        state.TiltX = between(from.TiltX, to.TiltX, f);
        state.TiltY = between(from.TiltY, to.TiltY, f);
        state.Rotation = rotationBetween(from.Rotation, to.Rotation, f);
        return state;
    });
}

void appendMove(TouchSequence& samples, const TouchContact& from, const TouchContact& to,
                std::int64_t startNs, std::int64_t durationNs, double rateHz) {
    appendSteps(samples, to, startNs, durationNs, rateHz, [&](double f) {
        TouchContact contact = to;
        contact.X = between(from.X, to.X, f);
        contact.Y = between(from.Y, to.Y, f);
        contact.Pressure = linear(from.Pressure, to.Pressure, f);
        contact.Width = linear(from.Width, to.Width, f);
        contact.Height = linear(from.Height, to.Height, f);
        contact.Orientation = rotationBetween(from.Orientation % 360, to.Orientation % 360, f);
        return contact;
    });
}

}  // namespace quillo::pen
