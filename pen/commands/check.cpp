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

    watchForInterrupt();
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
    const std::vector<check::StepArrival> arrivals = check::performScript(
        check::checkScript(), probe, pen.get(), touch.get(), interruptRequested);
    // Released before the facts are gathered: the pen out of range (an
    // interrupted script's pen is lifted first) and every finger lifted.
    if (pen && interruptRequested()) (void)pen->Send(PenState{.InRange = false});
    pen.reset();
    touch.reset();
    if (interruptRequested()) {
        const Interruption stop = interruption();
        return refuse(
            {stop.status, "interrupted by " + stop.name + "; the pen and the fingers were lifted"});
    }
    check::CheckFacts facts = probe.facts();
    facts.deviceError = deviceError;
    const check::CheckResult result = check::compare(check::checkScript(), arrivals, facts);
    const int written = writeResult(line.common.json ? check::checkJson(result, facts)
                                                     : check::checkText(result, facts));
    return written != statusDone ? written : result.status();
}

}  // namespace quillo::pen
