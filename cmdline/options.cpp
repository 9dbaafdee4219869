// The option parser: syntax, stop rules, messages and the usage listing.
#include "cmdline/options.h"

#include <utility>

#include "cmdline/integer.h"
#include "cmdline/quote.h"

namespace cmdline {

OptionSet::OptionSet(std::string programPath) : programPath_(std::move(programPath)) {}

const std::int64_t& OptionSet::addInt(std::string name, std::int64_t defaultValue,
                                      std::string help) {
    // Registering a name again replaces its default, help and value in the same map node.
    // References handed out earlier stay valid, because std::map does not move its nodes when
    // others are added.
    auto [it, inserted] = options_.insert_or_assign(
        std::move(name), IntOption{defaultValue, std::move(help), defaultValue});
    return it->second.value;
}

std::string OptionSet::usage() const {
    // Lists the registered defaults, not the current values, so the text is the same before and
    // after a parse.
    std::string text = "Usage of " + programPath_ + ":\n";
    for (const auto& [name, option] : options_) {
        text += "  -" + name + " int\n    \t" + option.help + " (default " +
                std::to_string(option.defaultValue) + ")\n";
    }
    return text;
}

// Values are stored as they are read, so a failure leaves earlier options changed: "-fps 60
// -duration x" fails with fps already 60. An option given twice keeps the last value.
OptionSet::Result OptionSet::parse(const std::vector<std::string>& args) {
    Result result;
    const auto fail = [&](const std::string& message) {
        result.outcome = Outcome::Failed;
        result.diagnostics = message + "\n" + usage();
        return result;
    };

    std::size_t next = 0;
    while (next < args.size()) {
        const std::string& arg = args[next];
        // A lone dash or anything that does not start with one ends the options.
        if (arg.size() < 2 || arg[0] != '-') break;
        std::size_t dashes = 1;
        if (arg[1] == '-') {
            dashes = 2;
            if (arg.size() == 2) {  // "--" ends the options and is dropped
                ++next;
                break;
            }
        }
        std::string_view name = std::string_view(arg).substr(dashes);
        // Rejects forms such as "---fps" and "-=5".
        if (name.empty() || name[0] == '-' || name[0] == '=') {
            return fail("bad flag syntax: " + escapeUnprintable(arg));
        }
        // Steps past the option first, so that next already points at a separate value or at the
        // first remaining argument.
        ++next;

        std::string_view value;
        bool hasValue = false;
        // Splits at the first equals sign. "-fps=" gives an empty value, which parseInteger
        // reports as a syntax error.
        if (const auto equals = name.find('='); equals != std::string_view::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            hasValue = true;
        }

        const auto option = options_.find(name);
        if (option == options_.end()) {
            // Checked only after the lookup fails, so a registered option named help or h takes
            // precedence.
            if (name == "help" || name == "h") {
                result.outcome = Outcome::HelpRequested;
                result.diagnostics = usage();
                return result;
            }
            return fail("flag provided but not defined: -" + escapeUnprintable(name));
        }
        if (!hasValue) {
            if (next == args.size()) {
                return fail("flag needs an argument: -" + escapeUnprintable(name));
            }
            // The next argument is taken whatever it looks like, so "-fps -5" reads -5 as the
            // value.
            value = args[next++];
        }
        const ParsedInteger parsed = parseInteger(value);
        if (parsed.error != IntegerError::None) {
            return fail(
                "invalid value " + quote(value) + " for flag -" + std::string(name) + ": " +
                (parsed.error == IntegerError::Syntax ? "parse error" : "value out of range"));
        }
        option->second.value = parsed.value;
    }
    result.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(next), args.end());
    return result;
}

}  // namespace cmdline
