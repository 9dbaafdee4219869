// A small command-line option parser for integer options, in the style of
// the classic flag syntax: -name value, -name=value, --name=value.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace cmdline {

class OptionSet {
public:
    // `programPath` names the program in the usage listing.
    explicit OptionSet(std::string programPath);

    // Registers an integer option; the returned value is the default until a
    // parse sets it and stays valid as long as the set lives.
    const std::int64_t& addInt(std::string name, std::int64_t defaultValue, std::string help);

    enum class Outcome { Parsed, HelpRequested, Failed };
    struct Result {
        Outcome outcome = Outcome::Parsed;
        // What the program owes its standard error: a message line and the
        // usage listing on failure, the listing alone on a help request.
        std::string diagnostics;
        // The arguments after the options.
        std::vector<std::string> rest;
    };

    // Parses the arguments that follow the program name.
    Result parse(const std::vector<std::string>& args);

    // "Usage of PROGRAM:" and two lines per option in the order of names.
    std::string usage() const;

private:
    struct IntOption {
        std::int64_t defaultValue;
        std::string help;
        std::int64_t value;
    };

    std::string programPath_;
    std::map<std::string, IntOption, std::less<>> options_;
};

}  // namespace cmdline
