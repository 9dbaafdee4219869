// check: the fixed script performed through the library over an area of
// the check's own, what arrived there read back and compared with what was
// sent, and the verdict printed.
#include <memory>
#include <variant>

#include "check/comparison.h"
#include "check/perform_script.h"
#include "check/probe.h"
#include "check/script.h"
#include "commands/command_table.h"
#include "quillo/backend.h"

namespace quillo::pen {

int runCheck(CommandLine& line) {
    auto opened = check::openProbe(BackendName());
    if (auto* why = std::get_if<std::string>(&opened)) return refuse({statusBadInput, *why});
    check::Probe& probe = *std::get<std::unique_ptr<check::Probe>>(opened);

    const Target desktop{true, 0};
    auto [pen, penError] = createPen(desktop);
    auto [touch, touchError] = createTouch(desktop, check::scriptFingers);
    std::string deviceError;
    if (penError) deviceError = "cannot create the pen: " + penError.Text();
    if (touchError && deviceError.empty()) {
        deviceError = "cannot create the touch device: " + touchError.Text();
    }
    if (pen || touch) {
        if (auto why = probe.devicesReady()) {
            pen.reset();
            touch.reset();
            return refuse({statusFailed, *why});
        }
    }
    const std::vector<check::StepArrival> arrivals =
        check::performScript(check::checkScript(), probe, pen.get(), touch.get());
    // Released before the facts are gathered: the pen is out of range and
    // every finger lifted.
    pen.reset();
    touch.reset();
    check::CheckFacts facts = probe.facts();
    facts.deviceError = deviceError;
    const check::CheckResult result = check::compare(check::checkScript(), arrivals, facts);
    const int written = writeResult(line.common.json ? check::checkJson(result, facts)
                                                     : check::checkText(result, facts));
    return written != statusDone ? written : result.status();
}

}  // namespace quillo::pen
