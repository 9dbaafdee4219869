// What every reader outcome must be: one message and no samples, or samples
// in time order whose every field is within the pen's ranges.
#pragma once

#include <cstdlib>
#include <string>

#include "model.h"

namespace quillo::pen {

inline void checkOutcome(const ReadResult& read, const std::string& name) {
    if (read.error) {
        const std::string& text = read.error.Text();
        if (!read.samples.empty() || text.rfind(name, 0) != 0 ||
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
            (!s.InRange && s.Pressure != 0)) {
            std::abort();
        }
        last = sample.tNs;
    }
    if (read.samples.size() > maxSamples) std::abort();
}

}  // namespace quillo::pen
