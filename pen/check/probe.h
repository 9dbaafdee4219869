// The platform's side of the check: where the script is performed, and
// what arrives there, read back as the system delivers it (a window's
// pointer messages on Windows, the kernel's events of the uinput devices
// on Linux).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "check/comparison.h"
#include "check/observation.h"

namespace quillo::pen::check {

class Probe {
public:
    virtual ~Probe() = default;

    // The area's top-left corner in flat desktop pixels, where a pen and a
    // touch device spanning the desktop reach it.
    virtual std::int32_t originX() const = 0;
    virtual std::int32_t originY() const = 0;

    // Called once the pen and the touch device exist, before the first
    // step; a text says what could not be opened to read them.
    virtual std::optional<std::string> devicesReady() { return std::nullopt; }

    // What has arrived since the last call, read for up to `waitMs` and no
    // longer than until `enough` holds for it (then briefly on, for events
    // that follow close behind).
    using Enough = std::function<bool(const std::vector<Observation>&)>;
    virtual std::vector<Observation> collect(const Enough& enough, int waitMs) = 0;

    // What the system tells, gathered once the script has run.
    virtual CheckFacts facts() = 0;
};

// Why a back end other than the probe's platform cannot be checked.
inline std::string uncheckable(const std::string& backend) {
    return "check: the " + backend +
           " back end delivers nothing anywhere that could be read back, so there is nothing "
           "real to check; run check on Windows, or on Linux with --backend uinput";
}

// The probe for the back end in use, or a text that says why that back end
// cannot be checked.
std::variant<std::unique_ptr<Probe>, std::string> openProbe(const std::string& backend);

}  // namespace quillo::pen::check
