// tap: the pen, or a finger, touching one point and lifting.
#include <cmath>
#include <optional>
#include <vector>

#include "commands/command_table.h"
#include "strokes.h"

namespace quillo::pen {

int runTap(CommandLine& line) {
    if (auto refusal =
            outsideArea({line.tapX, line.tapY}, areaOf({line.common.desktop, line.common.screen}),
                        "tap: position ")) {
        return refuse(*refusal);
    }
    const std::int64_t holdNs = std::llround(line.holdMs * 1e6);
    if (line.tapTouch) {
        return perform({}, touchTap({line.tapX, line.tapY}, line.style.pressure, holdNs),
                       line.common, "tap");
    }
    PenStyle tapStyle;
    tapStyle.barrel = line.tapBarrel;
    return perform(tap({line.tapX, line.tapY}, tapStyle, holdNs, inputRateHz(line.common)), {},
                   line.common, "tap");
}

}  // namespace quillo::pen
