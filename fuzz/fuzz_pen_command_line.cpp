// quillo-pen's command line read into values. The input is the argument
// vector, arguments separated by NUL bytes. Every outcome is a command whose
// every number is finite and within its option's range, help or the version
// on standard output, or a refusal: status 2 and one escaped message.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_line.h"
#include "fuzz_arguments.h"
#include "fuzz_check.h"

namespace {

using quillo::pen::Command;
using quillo::pen::CommandLine;

// Both ends count as inside: a rate of 2000 passes and 2000.5 fails. NaN and the infinities fail
// whatever the bounds.
bool within(double value, double min, double max) {
    return std::isfinite(value) && value >= min && value <= max;
}

// Holds only for a line whose outcome says to run. The first property that fails aborts the
// process, so later ones are not reached.
void checkCommand(const CommandLine& line) {
    const auto& o = line.common;
    fuzz::check(line.command != Command::None, "a command to run is named");
    fuzz::check(within(o.rateHz, 1, 2000), "--rate within 1 to 2000");
    fuzz::check(within(o.speed, 0.01, 100), "--speed within 0.01 to 100");
    fuzz::check(o.keepaliveMs >= 0 && o.keepaliveMs <= 60'000, "--keepalive-ms within range");
    fuzz::check(o.screen >= 0, "--screen from 0");
    fuzz::check(within(line.style.pressure, 0, 1), "--pressure within 0 to 1");
    fuzz::check(line.style.twist <= 359, "--twist within 0 to 359");
    // An unset duration passes; the test before the || also keeps the dereference from reaching an
    // empty value.
    fuzz::check(!line.durationMs || within(*line.durationMs, 0, 1e9), "--duration-ms in range");
    fuzz::check(within(line.holdMs, 0, 1e9), "--hold-ms within 0 to 1e9");
    fuzz::check(line.tapX != INT32_MIN && line.tapY != INT32_MIN, "tap positions in range");
}

void checkRefusal(const std::string& err) {
    fuzz::check(err.starts_with("quillo-pen: ") && err.ends_with("\n"),
                "a refusal is quillo-pen's message", err);
    for (const char c : err) {
        // Without the cast, a UTF-8 byte such as 0xC3 would be -61 where char is signed, and would
        // fail as a control character.
        fuzz::check(c == '\n' || static_cast<unsigned char>(c) >= 0x20, "a refusal is escaped",
                    err);
    }
}

}  // namespace

// Splits the input at NUL bytes, parses it once and checks the outcome by kind; a broken property
// aborts, so returning 0 means that all the checks reached held.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> args =
        fuzz::decodeArguments(std::string_view(reinterpret_cast<const char*>(data), size));
    CommandLine line;
    const quillo::pen::CommandLineOutcome outcome = quillo::pen::parseCommandLine(args, line);
    // The run flag is tested first: the status is compared only for outcomes that run nothing, and
    // the parsed line is examined only here.
    if (outcome.run) {
        fuzz::check(outcome.out.empty() && outcome.err.empty(), "a command runs silently");
        checkCommand(line);
    } else if (outcome.status == quillo::pen::statusDone) {
        fuzz::check(!outcome.out.empty() && outcome.err.empty(), "help or the version is shown");
    } else {
        fuzz::check(outcome.status == quillo::pen::statusBadInput, "a refusal has status 2");
        fuzz::check(outcome.out.empty(), "a refusal prints nothing on standard output");
        checkRefusal(outcome.err);
    }
    return 0;
}
