// The one model every reader produces and the player consumes: the pen's
// state at given times from the start of a run.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quillo/error.h"
#include "quillo/quillo.h"

namespace quillo::pen {

// Pressure in the pen state's (and a touch contact's) units for a contact
// of 0..1; a contact is never lighter than 1.
std::uint32_t contactPressure(double fraction);

struct PenSample {
    std::int64_t tNs = 0;  // from the start of the run
    PenState state;
    bool interpolated = false;  // made up between two given states, not given itself
};

// Limits that keep a run's arithmetic and memory within bounds.
inline constexpr std::int64_t maxRunNs = 100LL * 24 * 3600 * 1'000'000'000;  // 100 days
inline constexpr std::size_t maxSamples = 4'000'000;

// Samples in time order (times never decrease).
using PenSequence = std::vector<PenSample>;

// One finger of touch input from a time on. A finger's samples run from
// the one that brings it down to the one that ends it (`ends`: lifted where
// `contact` is, or cancelled when `contact.Canceled`); `contact.Id` names
// the finger while it is down: the lowest number, from 0, that no other
// finger down holds. Samples of one time form one frame, in their order.
struct TouchSample {
    // A finger's contact as the library's, kept in fewer bytes: a recording
    // may hold millions of samples, and they should cost no more than the
    // pen's. It never hovers (the library's `Touching`).
    struct Contact {
        std::int32_t X = 0, Y = 0;
        std::uint32_t Width = 0, Height = 0;
        std::uint16_t Pressure = 512;   // 0..1024
        std::uint16_t Orientation = 0;  // 0..359
        std::uint8_t Id = 0;            // below maxTouchContacts
        bool Canceled = false;

        Contact() = default;
        // Pressure and orientation are taken within their ranges.
        Contact(const TouchContact& c);  // NOLINT(google-explicit-constructor): the same contact
        operator TouchContact() const;   // NOLINT(google-explicit-constructor)
    };

    std::int64_t tNs = 0;
    Contact contact;
    bool ends = false;
    bool interpolated = false;  // made up between two given states, not given itself
};
static_assert(sizeof(TouchSample) <= sizeof(PenSample));

// Touch samples in time order (times never decrease).
using TouchSequence = std::vector<TouchSample>;

// The numbers of the fingers down: a finger coming down takes the lowest
// free one, and gives it back when it ends.
class FingerIds {
public:
    // The lowest number no finger down holds; maxTouchContacts when all
    // are held (the readers refuse a finger more first).
    std::uint32_t take() {
        std::uint32_t id = 0;
        while (id < maxTouchContacts && held_[id]) ++id;
        if (id < maxTouchContacts) held_[id] = true;
        return id;
    }
    void release(std::uint32_t id) {
        if (id < maxTouchContacts) held_[id] = false;
    }
    // A finger already down holds its number.
    void hold(std::uint32_t id) {
        if (id < maxTouchContacts) held_[id] = true;
    }

private:
    std::array<bool, maxTouchContacts> held_{};
};

// The fingers down as the samples go, one at a time.
class FingersDown {
public:
    // Whether `sample` brings its finger down (its first sample since the
    // finger was last up).
    bool apply(const TouchSample& sample);
    std::uint32_t count() const;

private:
    std::uint32_t down_ = 0;  // bit n: finger n is down
};

// The fingers of a sequence: how many come down in all, and the most down
// at once (a touch device needs that many contacts).
struct FingerTally {
    std::size_t fingers = 0;
    std::uint32_t atOnce = 0;
};
FingerTally tally(const TouchSequence& touch);
inline std::uint32_t fingersAtOnce(const TouchSequence& touch) { return tally(touch).atOnce; }

// When the last sample of the pen or of a finger is due.
std::int64_t endOf(const PenSequence& samples, const TouchSequence& touch);

// Pixels from `left`, `top` up to but not including `right`, `bottom`.
struct PixelRect {
    std::int64_t left = 0, top = 0, right = 0, bottom = 0;
};

// Where the pen can be placed: one screen, or every screen of the desktop.
struct Area {
    std::string name;  // "screen 0", "the desktop"
    std::vector<PixelRect> rects;

    bool contains(double x, double y) const;
    // "screen 0 (x 0 to 1919, y 0 to 1079)"
    std::string describe() const;
};

// What a reader needs beyond its text.
struct ReadOptions {
    double rateHz = 240;       // timed moves are cut into samples at this rate
    std::optional<Area> area;  // positions outside it are refused
    // Threads that parse lines beside the reading one; 0: as many as help.
    // Under a memory limit threads cost more than they give (each wants an
    // arena of its own), so there the caller asks for 1.
    unsigned parseThreads = 0;
};

// Lines of a recording that carry nothing to play, by why.
struct SkippedLines {
    std::size_t mouse = 0;       // a mouse's events (the page's own buttons)
    std::size_t noChange = 0;    // events that change no pointer's state
    std::size_t rawUpdates = 0;  // pointerrawupdate where pointermove reports the same
    // Events of a Linux recording's devices that are neither the pen tablet
    // nor the touchscreen played (keyboards, mice, touchpads, a second tablet).
    std::size_t otherDevices = 0;
    // Events of the devices played that have nothing to play (MSC_SERIAL,
    // ABS_DISTANCE, BTN_STYLUS2, a touchscreen's single-touch axes), and the
    // lines of a libinput recording's own events and HID reports.
    std::size_t unplayedEvents = 0;
    std::size_t total() const {
        return mouse + noChange + rawUpdates + otherDevices + unplayedEvents;
    }
};

// What a reader returns: the pen's samples and the fingers', or one message
// and no samples. `maxSamples` bounds both together.
struct ReadResult {
    PenSequence samples;
    Error error;
    SkippedLines skipped;
    TouchSequence touch;
    // Where the samples came from and how they were mapped, a line each
    // ("pen: device 0 \"Wacom Intuos Pro M Pen\" ..."), for the dry run.
    std::vector<std::string> sources = {};
    // When the input ends, if later than its last sample (a body that ends
    // in a pause, or holds the pen down for a later release); 0 otherwise.
    std::int64_t endNs = 0;
};

// Drops the samples of a pen that is out of range and stays out, which
// the player skips (it has nothing to say until it comes back), so that a
// dry run lists only what a run sends.
void dropSilentPenSamples(PenSequence& samples);

// The whole pen state compared field by field (the library's record has no
// comparison of its own).
bool sameState(const PenState& a, const PenState& b);

// Times divided by `speed` (> 0), rounded to the nanosecond, in place.
template <typename Sequence>
void scaleInTime(Sequence& samples, double speed) {
    if (speed == 1) return;
    for (auto& sample : samples) {
        sample.tNs = std::llround(static_cast<double>(sample.tNs) / speed);
    }
}

// Tilt in whole degrees for altitude and azimuth angles (radians), as the
// Pointer Events rules convert them.
void tiltFromAngles(double altitude, double azimuth, std::int32_t& tiltX, std::int32_t& tiltY);

}  // namespace quillo::pen
