// What every reader outcome must be: one message and no samples, or samples
// in time order whose every field is within the pen's ranges, and fingers
// within a touch device's.
#pragma once

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

#include "model.h"

namespace quillo::pen {

// No bounds, one screen, and two screens that leave a gap in their box.
inline std::array<std::optional<Area>, 3> fuzzedAreas() {
    return {std::nullopt, Area{"screen 0", {{0, 0, 1920, 1080}}},
            Area{"the desktop", {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}}}};
}

// `area`: where every sample must lie.
inline void checkOutcome(const ReadResult& read, const std::string& name,
                         const std::optional<Area>& area = std::nullopt) {
    if (read.error) {
        const std::string& text = read.error.Text();
        if (!read.samples.empty() || !read.touch.empty() || text.rfind(name, 0) != 0 ||
            text.find('\n') != std::string::npos) {
            std::abort();
        }
        return;
    }
    std::int64_t last = 0;
    for (const PenSample& sample : read.samples) {
        const PenState& s = sample.state;
        if (sample.tNs < last || sample.tNs > maxRunNs || s.Pressure > 1024 || s.TiltX < -90 ||
            s.TiltX > 90 || s.TiltY < -90 || s.TiltY > 90 || s.Rotation >= 360 ||
            (!s.InRange && s.Pressure != 0) || (s.Canceled && s.InRange) ||
            (area && !area->contains(s.X, s.Y))) {
            std::abort();
        }
        last = sample.tNs;
    }
    last = 0;
    for (const TouchSample& sample : read.touch) {
        const TouchContact& c = sample.contact;
        if (sample.tNs < last || sample.tNs > maxRunNs || c.Id >= maxTouchContacts ||
            c.Pressure > 1024 || c.Orientation >= 360 || (c.Canceled && !sample.ends) ||
            (area && !area->contains(c.X, c.Y))) {
            std::abort();
        }
        last = sample.tNs;
    }
    if (fingersAtOnce(read.touch) > maxTouchContacts) std::abort();
    if (read.samples.size() + read.touch.size() > maxSamples) std::abort();
}

}  // namespace quillo::pen
