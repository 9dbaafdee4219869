// The whole command-line parse of the demo's options. The input is the
// argument vector, arguments separated by NUL bytes. Every outcome is a
// parse with nothing to say, a help request showing the usage listing, or
// one message line followed by the exact usage listing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/options.h"
#include "cmdline/quote.h"
#include "fuzz_arguments.h"
#include "fuzz_check.h"

namespace {

using cmdline::OptionSet;

const std::string usage =
    "Usage of quillo-demo:\n"
    "  -duration int\n"
    "    \tduration in seconds (default 1)\n"
    "  -fps int\n"
    "    \tframes per second (default 240)\n";

bool isOption(std::string_view name) { return name == "fps" || name == "duration"; }

// Whether some argument spells an option whose name, as messages show it,
// is `shown`: one or two dashes, the name, then the end or "=".
bool namedBySomeArgument(const std::vector<std::string>& args, std::string_view shown) {
    for (const std::string_view arg : args) {
        for (const std::string_view dashes : {"-", "--"}) {
            if (!arg.starts_with(dashes)) continue;
            const std::string_view rest = arg.substr(dashes.size());
            const std::string_view name = rest.substr(0, rest.find('='));
            if (cmdline::escapeUnprintable(name) == shown) return true;
        }
    }
    return false;
}

// The message about a refused value, for one of the values the arguments hold.
bool isInvalidValueMessage(const std::vector<std::string>& args, std::string_view message) {
    for (const std::string_view option : {"fps", "duration"}) {
        for (const std::string_view reason : {"parse error", "value out of range"}) {
            const std::string tail =
                " for flag -" + std::string(option) + ": " + std::string(reason);
            if (!message.ends_with(tail)) continue;
            for (const std::string_view arg : args) {
                std::vector<std::string_view> values = {arg};
                if (const auto equals = arg.find('='); equals != std::string_view::npos) {
                    values.push_back(arg.substr(equals + 1));
                }
                for (const std::string_view value : values) {
                    if (message == "invalid value " + cmdline::quote(value) + tail) return true;
                }
            }
        }
    }
    return false;
}

// One line naming what went wrong. The value of an option is quoted; a name
// or a whole argument stands as given where it is printable and is escaped
// elsewhere, so the message is always one line.
bool isFailureMessage(const std::vector<std::string>& args, std::string_view message) {
    constexpr std::string_view undefined = "flag provided but not defined: -";
    constexpr std::string_view needsArgument = "flag needs an argument: -";
    constexpr std::string_view badSyntax = "bad flag syntax: ";
    if (message.find('\n') != std::string_view::npos) return false;
    if (message.starts_with(undefined)) {
        const std::string_view name = message.substr(undefined.size());
        return !name.empty() && !isOption(name) && name != "h" && name != "help" &&
               namedBySomeArgument(args, name);
    }
    if (message.starts_with(needsArgument)) {
        const std::string_view name = message.substr(needsArgument.size());
        return isOption(name) && !args.empty() &&
               (args.back() == "-" + std::string(name) || args.back() == "--" + std::string(name));
    }
    if (message.starts_with(badSyntax)) {
        const std::string_view shown = message.substr(badSyntax.size());
        for (const std::string_view given : args) {
            if (cmdline::escapeUnprintable(given) == shown)
                return given.starts_with("---") || given.starts_with("-=") ||
                       given.starts_with("--=");
        }
        return false;
    }
    return isInvalidValueMessage(args, message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> args =
        fuzz::decodeArguments(std::string_view(reinterpret_cast<const char*>(data), size));
    OptionSet options("quillo-demo");
    (void)options.addInt("fps", 240, "frames per second");
    (void)options.addInt("duration", 1, "duration in seconds");
    const OptionSet::Result result = options.parse(args);

    switch (result.outcome) {
        case OptionSet::Outcome::Parsed: {
            fuzz::check(result.diagnostics.empty(), "a parse has nothing to say");
            fuzz::check(result.rest.size() <= args.size(), "the rest is part of the arguments");
            const auto restStart = args.end() - static_cast<std::ptrdiff_t>(result.rest.size());
            fuzz::check(std::equal(result.rest.begin(), result.rest.end(), restStart),
                        "the rest is the arguments after the options");
            break;
        }
        case OptionSet::Outcome::HelpRequested:
            fuzz::check(result.diagnostics == usage, "help shows the usage listing alone");
            break;
        case OptionSet::Outcome::Failed: {
            const std::string& shown = result.diagnostics;
            fuzz::check(shown.size() > usage.size() + 1 && shown.ends_with("\n" + usage),
                        "a failure ends with the exact usage listing", shown);
            const std::string_view message =
                std::string_view(shown).substr(0, shown.size() - usage.size() - 1);
            fuzz::check(isFailureMessage(args, message), "a failure says what went wrong once",
                        shown);
            break;
        }
    }
    return 0;
}
