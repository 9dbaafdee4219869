// Each step's events matched with what arrived after it: by device and
// phase, then by the pointer already seen for that finger, then in the
// order they came; what arrived beyond that is an extra event unless it only
// tells what was known (a pointer entering or leaving, the same move
// twice). The cause is read from the facts first (the system refused, the
// secure desktop, a remote session, another window), then from the
// pattern of what differs (every misplaced position off by one scale).
#include "check/comparison.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>

namespace quillo::pen::check {
namespace {

// A lift and a cancel stand in for each other, so that one arriving for the other becomes a single
// differing row instead of a missing event plus an extra one.
bool phaseFits(Phase expected, Phase arrived) {
    return expected == arrived || (expected == Phase::Cancel && arrived == Phase::Up) ||
           (expected == Phase::Up && arrived == Phase::Cancel);
}

std::int32_t distance(const Observation& a, const Observation& b) {
    return std::abs(a.x - b.x) + std::abs(a.y - b.y);
}

std::string pair(std::int32_t a, std::int32_t b) {
    return std::to_string(a) + "," + std::to_string(b);
}

// The pen's buttons as the platform's pointer flags give them: the first
// while the tip touches, the second instead while the barrel is held in
// contact, none while it hovers.
std::uint32_t penButtons(const Observation& e) {
    if (!e.touching()) return 0;
    return e.barrel ? 2U : 1U;
}

std::string buttonsName(std::uint32_t buttons) {
    switch (buttons) {
        case 0:
            return "none";
        case 1:
            return "first";
        case 2:
            return "second";
        default:
            return "first and second";
    }
}

// What differs between an event and the one that arrived for it.
void differences(const Observation& e, const Observation& a, bool cancelAsLift, Row& row) {
    auto& out = row.differences;
    // match() lets through no phase mismatch but lift against cancel, so these two texts cover it.
    // `cancelAsLift` excuses a lift that arrived for an expected cancel; a cancel that arrived for
    // a lift is still reported.
    if (e.phase != a.phase && !(cancelAsLift && e.phase == Phase::Cancel)) {
        out.push_back(
            std::string(a.phase == Phase::Up ? "lifted, not cancelled" : "cancelled, not lifted"));
    }
    // One pixel of rounding is allowed on each axis: for x sent as 100, 101 passes and 102 is
    // reported as off by 2. A leaving pointer's position is not compared. The flag is what judge()
    // and commonScale() later go by.
    if (e.phase != Phase::Leave && (std::abs(a.x - e.x) > 1 || std::abs(a.y - e.y) > 1)) {
        out.push_back("at " + pair(a.x, a.y) + ", off by " + pair(a.x - e.x, a.y - e.y));
        row.misplaced = true;
    }
    // For a finger the comparison ends here, with phase and position; what follows is compared for
    // the pen alone.
    if (e.device != Device::Pen) return;
    const bool axes = e.phase == Phase::Hover || e.touching();
    // Widening to 64 bits keeps the subtraction from wrapping when the arrived pressure is the
    // smaller one. A difference of one unit is accepted, so 511 to 513 all pass for 512.
    if (e.touching() && std::abs(static_cast<std::int64_t>(a.pressure) - e.pressure) > 1) {
        out.push_back("pressure " + std::to_string(a.pressure) + ", not " +
                      std::to_string(e.pressure));
    }
    if (axes && (a.tiltX != e.tiltX || a.tiltY != e.tiltY)) {
        out.push_back("tilt " + pair(a.tiltX, a.tiltY) + ", not " + pair(e.tiltX, e.tiltY));
    }
    if (axes && a.rotation != e.rotation) {
        out.push_back("rotation " + std::to_string(a.rotation) + ", not " +
                      std::to_string(e.rotation));
    }
    if (axes && a.barrel != e.barrel) {
        out.push_back(a.barrel ? "the barrel held" : "the barrel not held");
    }
    // Buttons are compared only if the arrived event carries them; an event without them is not
    // counted as differing.
    if (axes && a.buttons && *a.buttons != penButtons(e)) {
        out.push_back("button " + buttonsName(*a.buttons) + ", not " + buttonsName(penButtons(e)));
    }
    if (e.phase != Phase::Leave && a.eraser != e.eraser) {
        out.push_back(a.eraser ? "the eraser, not the tip" : "the tip, not the eraser");
    }
}

// The script's fingers (and the pen) and the system's pointer each holds
// while it is down or in range.
class PointerIds {
public:
    // Gives nothing until check() has seen a first event for this finger or pen, and again nothing
    // once that contact has ended.
    std::optional<std::uint32_t> of(const Observation& e) const {
        const auto found = ids_.find({e.device, e.pointer});
        if (found == ids_.end()) return std::nullopt;
        return found->second;
    }

    void check(const Observation& e, const Observation& a, Row& row) {
        const std::pair<Device, std::uint32_t> key{e.device, e.pointer};
        const auto held = ids_.find(key);
        if (held != ids_.end() && held->second != a.pointer) {
            row.differences.push_back("pointer id " + std::to_string(a.pointer) + ", was " +
                                      std::to_string(held->second));
        }
        // Two contacts of the same device held at once must have different ids. A pen and a finger
        // are not compared with each other.
        for (const auto& [other, id] : ids_) {
            if (other != key && other.first == e.device && id == a.pointer) {
                row.differences.push_back("pointer id " + std::to_string(id) +
                                          ", the same as finger " + std::to_string(other.second));
            }
        }
        // A pen keeps its pointer after lifting, while it still hovers, so its id is dropped only
        // when it leaves. A finger's contact ends with its lift or cancel, and its next touch may
        // bring a new id.
        const bool ends = e.device == Device::Pen
                              ? e.phase == Phase::Leave
                              : e.phase == Phase::Up || e.phase == Phase::Cancel;
        // A pointer that changed keeps the id it began with, so that one
        // change is told once.
        if (ends) {
            ids_.erase(key);
        } else if (held == ids_.end()) {
            ids_[key] = a.pointer;
        }
    }

private:
    std::map<std::pair<Device, std::uint32_t>, std::uint32_t> ids_;
};

// The arrived event that stands for `e`, among those not taken yet.
std::optional<std::size_t> match(const Observation& e, const std::vector<Observation>& arrived,
                                 const std::vector<bool>& taken, const PointerIds& ids) {
    std::optional<std::size_t> best;
    const std::optional<std::uint32_t> id = ids.of(e);
    for (std::size_t i = 0; i < arrived.size(); ++i) {
        const Observation& a = arrived[i];
        // Events already taken are skipped, so two expected events of the same device and phase
        // cannot both claim one arrival.
        if (taken[i] || a.device != e.device || !phaseFits(e.phase, a.phase)) continue;
        // The pointer's own event first; else the first in the order they
        // came, which is the order of the frame's contacts.
        if (!best || (id && a.pointer == *id && arrived[*best].pointer != *id)) best = i;
    }
    return best;
}

// Whether an event nobody asked for only says what was known already.
bool harmless(const Observation& a, const std::vector<Observation>& arrived,
              const std::vector<bool>& taken) {
    if (a.phase == Phase::Hover || a.phase == Phase::Leave) return true;
    if (a.phase != Phase::Move) return false;
    // A move counts as a repeat only beside an event that was matched, so two unexpected moves
    // cannot excuse each other. From 100,100 a move to 101,101 is at distance 2 and harmless;
    // 102,101 is at distance 3 and becomes an extra row.
    for (std::size_t i = 0; i < arrived.size(); ++i) {
        const Observation& other = arrived[i];
        if (taken[i] && other.device == a.device && other.pointer == a.pointer &&
            distance(other, a) <= 2) {
            return true;
        }
    }
    return false;
}

// The one factor, among the screens' scales and their inverses, that every
// misplaced position is off by, relative to the screen's origin; 0 if none.
double commonScale(const std::vector<Row>& rows, const CheckFacts& facts) {
    // Candidates are the ratio of each pair of scales, then each scale and its inverse. Those
    // within 1 % of 1 are dropped, since they would explain no shift. Scales 1 and 1.5 give 0.67
    // and 1.5, some of them twice, which does no harm because the first that fits is returned.
    std::vector<double> factors;
    for (const double s : facts.scales) {
        for (const double t : facts.scales) {
            if (t > 0 && std::abs(s / t - 1) > 0.01) factors.push_back(s / t);
        }
        if (s > 0 && std::abs(s - 1) > 0.01) {
            factors.push_back(s);
            factors.push_back(1 / s);
        }
    }
    for (const double k : factors) {
        // The origin is added to both positions before scaling. With origin 1920, factor 1.5 and
        // 100 sent, 2020 * 1.5 = 3030, so 1110 is expected to arrive. The tolerance grows with the
        // factor, because a rounding error in the sent position is scaled too; here it is 3
        // pixels.
        const auto fits = [&](std::int32_t arrived, std::int32_t sent, std::int32_t origin) {
            return std::abs((arrived + origin) - k * (sent + origin)) <= 1.5 + k;
        };
        // `any` keeps a factor from being accepted when no row is misplaced, as `all` would then
        // still be true.
        bool all = true, any = false;
        for (const Row& row : rows) {
            // The flag is set only by differences(), which runs on matched rows, so the rows that
            // pass here hold both a sent and an arrived event.
            if (!row.misplaced) continue;
            any = true;
            all = all && fits(row.arrived->x, row.sent->x, facts.originX) &&
                  fits(row.arrived->y, row.sent->y, facts.originY);
        }
        if (any && all) return k;
    }
    return 0;
}

std::string percent(double scale) { return std::to_string(std::lround(scale * 100)) + " %"; }

// The likely cause, from the facts and from what differs.
void judge(const std::vector<StepArrival>& arrivals, const CheckFacts& facts, CheckResult& out) {
    // The first cause that applies wins, so the order of the tests below is part of the result:
    // moving one changes which advice is given when several apply.
    const CheckResult& result = out;
    // An error from the device comes before those of the steps; among the steps, the first one
    // that reports an error is kept.
    std::string refusal = facts.deviceError;
    for (const StepArrival& arrival : arrivals) {
        if (refusal.empty() && !arrival.sendError.empty()) refusal = arrival.sendError;
    }
    const auto set = [&out](Cause cause, std::string text) {
        out.cause = cause;
        out.causeText = std::move(text);
    };
    // This test and the next go by the wording of the error text, so rewording those messages
    // where they are made changes the cause found here. The closing bracket in "failed(5)" keeps
    // codes such as 50 from matching; 5 is the Windows code for access denied.
    if (refusal.find("is not available") != std::string::npos) {
        return set(Cause::NoInjection,
                   "no synthetic pointer injection on this system (Windows older than 10 version "
                   "1809, or Wine): quillo cannot drive a pen or fingers here (" +
                       refusal + ")");
    }
    if (refusal.find("failed(5)") != std::string::npos) {
        return set(Cause::AccessDenied,
                   "access denied: a window of a program with higher rights (run as "
                   "administrator) is in front; run quillo-pen with the same rights, or close "
                   "that window");
    }
    // Both halves are needed: an extra event leaves the count of events as sent complete, and only
    // the look through the rows notices it.
    const bool allAsSent = result.asSent == result.expected &&
                           std::none_of(result.rows.begin(), result.rows.end(),
                                        [](const Row& r) { return r.verdict != Verdict::AsSent; });
    if (refusal.empty() && allAsSent) return set(Cause::None, "");
    // Tested after the passing case, so a run whose events all arrived as sent passes even with
    // this flag set, and before the general refusal, which would give less useful advice.
    if (facts.secureDesktop) {
        return set(Cause::SecureDesktop,
                   "the secure desktop (the lock screen or an elevation prompt) has the input, "
                   "and injected input cannot reach it; unlock or answer the prompt, then run "
                   "again");
    }
    if (!refusal.empty()) {
        return set(Cause::Refused, "the system refused: " + refusal);
    }
    if (!facts.missingReaders.empty()) {
        return set(Cause::NoReading,
                   "this system lacks " + facts.missingReaders +
                       ", which the check reads pointer messages with (Windows older than 8, or "
                       "Wine), so it cannot see what arrived");
    }
    // Extra rows hold an arrived event too, so a single unexpected arrival is enough to rule out
    // the remote session as the cause.
    const bool nothingArrived = std::none_of(result.rows.begin(), result.rows.end(),
                                             [](const Row& r) { return r.arrived.has_value(); });
    if (nothingArrived && facts.remoteSession) {
        return set(Cause::RemoteSession,
                   "a remote session that is minimised or disconnected takes no input; keep the "
                   "remote desktop's window open, not minimised, while quillo runs");
    }
    // Rows that were never sent do not count as missing, so they alone do not put the blame on
    // another window.
    const bool missing = std::any_of(result.rows.begin(), result.rows.end(),
                                     [](const Row& r) { return r.verdict == Verdict::Missing; });
    if (missing && facts.otherWindow) {
        return set(Cause::OtherWindow,
                   "another window takes the input: the check's window was not in front where "
                   "the pen and the fingers went; close or move what covers it, and leave the "
                   "mouse and keyboard alone while the check runs");
    }
    const bool misplaced = std::any_of(result.rows.begin(), result.rows.end(),
                                       [](const Row& r) { return r.misplaced; });
    // A known mapping is preferred to a DPI scale, because a tablet mapped onto another area can
    // also shift positions by a constant factor.
    if (misplaced && !facts.mapping.empty()) {
        return set(Cause::TabletMapping,
                   "positions are off: the tablet is mapped onto another area than the "
                   "display's (" +
                       facts.mapping +
                       "); set QUILLO_UINPUT_SCREEN to the area the display maps the tablet "
                       "onto, or unset it");
    }
    if (misplaced) {
        // When no single factor explains every misplaced row, control falls through to the unknown
        // cause at the end.
        if (const double k = commonScale(result.rows, facts); k > 0) {
            out.scale = k;
            return set(Cause::DpiScale,
                       "positions are off by a DPI scale of " + percent(k) +
                           ": a program unaware of the display's scaling sent or read them; "
                           "run quillo-pen.exe as shipped (its manifest declares per-monitor "
                           "DPI awareness), and check the DPI settings of its properties "
                           "(Compatibility, Change high DPI settings)");
        }
    }
    set(Cause::Unknown,
        "something did not arrive as sent, for no cause the check knows; please attach this "
        "output (or --json) to a bug report");
}

const char* verdictName(Verdict v) {
    switch (v) {
        case Verdict::AsSent:
            return "as sent";
        case Verdict::Differs:
            return "differs";
        case Verdict::Missing:
            return "missing";
        case Verdict::Extra:
            return "extra";
        case Verdict::NotSent:
            return "not sent";
    }
    return "";
}

// These names appear in both the summary line and the JSON, so a changed name changes what readers
// of either output see.
const char* causeName(Cause c) {
    switch (c) {
        case Cause::None:
            return "none";
        case Cause::NoInjection:
            return "no-injection";
        case Cause::AccessDenied:
            return "access-denied";
        case Cause::SecureDesktop:
            return "secure-desktop";
        case Cause::RemoteSession:
            return "remote-session";
        case Cause::OtherWindow:
            return "other-window";
        case Cause::DpiScale:
            return "dpi-scale";
        case Cause::TabletMapping:
            return "tablet-mapping";
        case Cause::NoReading:
            return "no-pointer-functions";
        case Cause::Refused:
            return "refused";
        case Cause::Unknown:
            return "unknown";
    }
    return "";
}

// A differing row shows just its differences, which already say that it differs. Other verdicts
// lead with their name and add any detail, as in "not sent; refused: ...".
std::string verdictText(const Row& row) {
    if (row.verdict != Verdict::Differs) {
        std::string text = verdictName(row.verdict);
        for (const std::string& d : row.differences) text += "; " + d;
        return text;
    }
    std::string text;
    for (const std::string& d : row.differences) text += (text.empty() ? "" : "; ") + d;
    return text;
}

nlohmann::ordered_json observationJson(const std::optional<Observation>& o) {
    // A missing side of a row becomes JSON null, so the "sent" and "arrived" keys are present in
    // every row.
    if (!o) return nullptr;
    return {{"device", deviceName(o->device)},
            {"phase", phaseName(o->phase)},
            {"pointer", o->pointer},
            {"x", o->x},
            {"y", o->y},
            {"pressure", o->pressure},
            {"tiltX", o->tiltX},
            {"tiltY", o->tiltY},
            {"rotation", o->rotation},
            {"barrel", o->barrel},
            {"eraser", o->eraser}};
}

std::string summaryLine(const CheckResult& result) {
    std::string line = "summary: " + std::to_string(result.asSent) + " of " +
                       std::to_string(result.expected) + " events arrived as sent";
    // Extras are counted apart because they change neither number before them: "3 of 3 events
    // arrived as sent, 1 extra" is still a failed check.
    const auto extras = std::count_if(result.rows.begin(), result.rows.end(),
                                      [](const Row& r) { return r.verdict == Verdict::Extra; });
    if (extras > 0) line += ", " + std::to_string(extras) + " extra";
    line += result.cause == Cause::None
                ? ": the check passed"
                : std::string(": the check failed (") + causeName(result.cause) + ")";
    return line;
}

}  // namespace

// A looser test than compare(): it asks only whether each expected event has an arrival of its own
// with a fitting device and phase, whatever its position or pointer id. Taking the first fit is
// enough, since phases that fit one event fit the same others. With nothing expected it is true at
// once.
bool covered(std::span<const Observation> expected, std::span<const Observation> arrived) {
    std::vector<bool> taken(arrived.size(), false);
    for (const Observation& e : expected) {
        bool found = false;
        for (std::size_t i = 0; i < arrived.size() && !found; ++i) {
            if (!taken[i] && arrived[i].device == e.device &&
                phaseFits(e.phase, arrived[i].phase)) {
                taken[i] = found = true;
            }
        }
        if (!found) return false;
    }
    return true;
}

CheckResult compare(const std::vector<ScriptStep>& script, const std::vector<StepArrival>& arrivals,
                    const CheckFacts& facts) {
    CheckResult result;
    result.expected = expectedEvents(script);
    // Kept across all steps, since a finger that goes down in one step must still have the same id
    // when it moves or lifts in a later one.
    PointerIds ids;
    for (std::size_t s = 0; s < script.size(); ++s) {
        const ScriptStep& step = script[s];
        static const StepArrival notSent;
        // Fewer arrivals than steps are accepted; a step beyond the last one is compared with a
        // default-made arrival. It is static because the reference has to stay valid through the
        // loop body.
        const StepArrival& arrival = s < arrivals.size() ? arrivals[s] : notSent;
        std::vector<bool> taken(arrival.arrived.size(), false);
        for (const Observation& e : step.expected) {
            Row row{s + 1, step.what, e, std::nullopt, Verdict::AsSent, {}, false};
            // Noted before the verdict is chosen, so an event that arrived exactly as expected
            // still counts as differing if its step reported an error.
            if (!arrival.sendError.empty()) {
                row.differences.push_back("refused: " + arrival.sendError);
            }
            if (!arrival.sent) {
                row.verdict = Verdict::NotSent;
            } else if (const auto found = match(e, arrival.arrived, taken, ids)) {
                taken[*found] = true;
                row.arrived = arrival.arrived[*found];
                differences(e, *row.arrived, facts.cancelAsLift, row);
                // Must follow match(), which reads the ids held before this event, and precede the
                // verdict, which depends on the differences added here.
                ids.check(e, *row.arrived, row);
                row.verdict = row.differences.empty() ? Verdict::AsSent : Verdict::Differs;
            } else {
                row.verdict = Verdict::Missing;
            }
            if (row.verdict == Verdict::AsSent) ++result.asSent;
            result.rows.push_back(std::move(row));
        }
        // Runs once all expected events of the step are matched, because harmless() compares with
        // the taken ones and would otherwise miss matches still to come.
        for (std::size_t i = 0; i < arrival.arrived.size(); ++i) {
            if (taken[i] || harmless(arrival.arrived[i], arrival.arrived, taken)) continue;
            result.rows.push_back(
                {s + 1, step.what, std::nullopt, arrival.arrived[i], Verdict::Extra, {}, false});
        }
    }
    // Comes last, as it reads the finished rows and the count of events as sent.
    judge(arrivals, facts, result);
    return result;
}

std::string checkText(const CheckResult& result, const CheckFacts& facts) {
    // The headings go in as the first line, so they count towards the column widths like any other
    // row.
    std::vector<std::array<std::string, 5>> lines{{"step", "what", "sent", "arrived", "verdict"}};
    for (const Row& row : result.rows) {
        lines.push_back({std::to_string(row.step), row.what, row.sent ? describe(*row.sent) : "-",
                         row.arrived ? describe(*row.arrived) : "-", verdictText(row)});
    }
    // Four widths for five columns: the verdict is last and is written without padding, so lines
    // do not end in blanks.
    std::array<std::size_t, 4> width{};
    for (const auto& line : lines) {
        for (std::size_t c = 0; c < width.size(); ++c) {
            width[c] = std::max(width[c], line[c].size());
        }
    }
    std::string out =
        "quillo-pen check on the " + facts.backend + " back end: " + facts.area + "\n";
    for (const auto& line : lines) {
        for (std::size_t c = 0; c < width.size(); ++c) {
            // Every cell is filled to its column's width plus a gap of two: in a column 7 wide,
            // "-" is followed by 8 spaces.
            out += line[c] + std::string(width[c] - line[c].size() + 2, ' ');
        }
        out += line[4] + "\n";
    }
    out += "system:\n";
    for (const auto& [name, value] : facts.system) {
        out += "  ";
        out += name;
        out += ": ";
        out += value;
        out += '\n';
    }
    out += summaryLine(result) + "\n";
    if (result.cause != Cause::None) out += "cause: " + result.causeText + "\n";
    return out;
}

std::string checkJson(const CheckResult& result, const CheckFacts& facts) {
    // Made an array explicitly, because a default JSON value is null and a result without rows
    // should print as [].
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const Row& row : result.rows) {
        rows.push_back({{"step", row.step},
                        {"what", row.what},
                        {"sent", observationJson(row.sent)},
                        {"arrived", observationJson(row.arrived)},
                        {"verdict", verdictName(row.verdict)},
                        {"differences", row.differences}});
    }
    nlohmann::ordered_json system = nlohmann::ordered_json::object();
    for (const auto& [name, value] : facts.system) system[name] = value;
    // Stays null when the check passed. The scale is added for the DPI cause alone, the only one
    // for which judge() sets it.
    nlohmann::ordered_json cause = nullptr;
    if (result.cause != Cause::None) {
        cause = {{"name", causeName(result.cause)}, {"text", result.causeText}};
        if (result.cause == Cause::DpiScale) cause["scale"] = result.scale;
    }
    const nlohmann::ordered_json out = {{"backend", facts.backend},
                                        {"area", facts.area},
                                        {"status", result.status()},
                                        {"expected", result.expected},
                                        {"asSent", result.asSent},
                                        {"rows", rows},
                                        {"system", system},
                                        {"summary", summaryLine(result)},
                                        {"cause", cause}};
    // An indent of -1 puts the whole result on one line. Invalid UTF-8 in a text is replaced
    // rather than left to throw, so a stray byte in an error message or a system value does not
    // cost the report.
    return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace quillo::pen::check
