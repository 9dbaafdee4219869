// The check's judgement, the same on every system: what arrived after each
// step of the script set against what the step should make arrive, each
// event's verdict, and the likely cause when anything did not arrive as
// sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "check/observation.h"
#include "check/script.h"

namespace quillo::pen::check {

// What happened to one step: whether it was sent, the library's error if
// sending failed, and every event read back after it.
struct StepArrival {
    bool sent = false;
    std::string sendError;
    std::vector<Observation> arrived;
};

// What the system around the check tells, as far as the check's platform
// can see it.
struct CheckFacts {
    std::string backend;  // "windows", "uinput"
    std::string area;     // "a window of 400 x 300 at 80,80 (screen pixels)"
    // Shown as they are: "Windows" "10.0.22631", "DPI awareness" ...
    std::vector<std::pair<std::string, std::string>> system;
    std::string deviceError;  // creating the pen or the touch device failed
    bool secureDesktop = false;
    bool remoteSession = false;
    // Another window lay over the area or held the foreground.
    bool otherWindow = false;
    // The area's top-left corner in the screen coordinates the system
    // reports positions in, and each screen's scale (1 for 100 %).
    std::int32_t originX = 0, originY = 0;
    std::vector<double> scales;
    // Set when the tablet spans another area than the display maps it onto:
    // what each spans.
    std::string mapping;
    // A cancelled finger is made as a lift here (the uinput touchscreen's
    // QUILLO_UINPUT_TOUCH_CANCEL=lift), so a lift stands for it.
    bool cancelAsLift = false;
    // The functions the check reads what arrived with that the system
    // lacks, named.
    std::string missingReaders;
};

enum class Verdict { AsSent, Differs, Missing, Extra, NotSent };

struct Row {
    std::size_t step = 0;  // from 1
    std::string what;
    std::optional<Observation> sent;
    std::optional<Observation> arrived;
    Verdict verdict = Verdict::AsSent;
    // "at 200,300, 100,150 off", "pressure 127, not 128": what differs.
    std::vector<std::string> differences;
    bool misplaced = false;
};

enum class Cause {
    None,
    NoInjection,
    AccessDenied,
    SecureDesktop,
    RemoteSession,
    OtherWindow,
    DpiScale,
    TabletMapping,
    NoReading,
    Refused,
    Unknown,
};

struct CheckResult {
    std::vector<Row> rows;
    std::size_t expected = 0;  // events the script expects
    std::size_t asSent = 0;    // of those, arrived as sent
    Cause cause = Cause::None;
    std::string causeText;  // the cause and what to do about it
    double scale = 0;       // for Cause::DpiScale: the factor positions are off by
    int status() const { return cause == Cause::None ? 0 : 1; }
};

// Whether every event `expected` has one of its device and phase among
// `arrived`: the point where reading what a step made arrive may stop.
bool covered(std::span<const Observation> expected, std::span<const Observation> arrived);

// The verdict of every event and of the whole run. `arrivals` holds one
// entry per step of `script`; a missing entry is a step never sent.
CheckResult compare(const std::vector<ScriptStep>& script, const std::vector<StepArrival>& arrivals,
                    const CheckFacts& facts);

// The table, the system's facts, one summary line and the cause.
std::string checkText(const CheckResult& result, const CheckFacts& facts);

// The same as one JSON object.
std::string checkJson(const CheckResult& result, const CheckFacts& facts);

}  // namespace quillo::pen::check
