// The commands' options with CLI11; every number is taken as text and read
// here, so that a value that is not a finite number in its range is refused
// with the option's name, its range and the text as given.
#include "commands/command_line.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "cmdline/quote.h"
#include "formats/formats.h"
#include "quillo/backend.h"

#ifndef QUILLO_VERSION
#define QUILLO_VERSION "0"
#endif

namespace quillo::pen {
namespace {

// A number option as given, read once the parse is done.
struct NumberText {
    // CLI11 keeps a reference to this string and fills it during the parse, so the object must
    // stay in place until then.
    std::string text;
    CLI::Option* option = nullptr;
    // False also when the command never registered the option, which lets one reader serve
    // commands with different sets of options.
    bool given() const { return option != nullptr && option->count() > 0; }
};

// std::from_chars accepts a minus but no plus, so "+5" is passed on as "5". "+-5" is left as it is
// and then refused, as is a lone "+".
std::string_view withoutPlus(std::string_view text) {
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    return text;
}

// The number must fill the whole text, so "5ms" is refused. std::from_chars also reads "inf" and
// "nan", which the last test turns away. It ignores the locale, so the decimal separator is a
// point everywhere.
bool readDouble(std::string_view text, double& value) {
    text = withoutPlus(text);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// "1.5" stops at the point and is refused for the text left over; a number beyond 64 bits is
// refused through the error code.
bool readWhole(std::string_view text, std::int64_t& value) {
    text = withoutPlus(text);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

std::string refusal(const std::string& name, const std::string& takes, const std::string& text) {
    // A value too long to read back (hundreds of digits) is shown by its
    // start and its length.
    constexpr std::size_t shown = 24;
    // Text of up to 48 characters is quoted whole. One of 60 is shown as its first 24 characters
    // followed by "... (60 characters)".
    if (text.size() > 2 * shown) {
        return name + " takes " + takes + ", not " + cmdline::quote(text.substr(0, shown)) +
               "... (" + std::to_string(text.size()) + " characters)";
    }
    return name + " takes " + takes + ", not " + cmdline::quote(text);
}

// A finite number from `min` to `max`; else the message.
std::optional<std::string> decimalOption(const std::string& name, const std::string& takes,
                                         const std::string& text, double min, double max,
                                         double& value) {
    double read = 0;
    // Both bounds are included. A NaN would pass both comparisons, so readDouble must have refused
    // it already. `value` is untouched on refusal and keeps its default.
    if (!readDouble(text, read) || read < min || read > max) return refusal(name, takes, text);
    value = read;
    return std::nullopt;
}

// A whole number from `min` to `max`; else the message, which also answers
// a fraction.
std::optional<std::string> wholeOption(const std::string& name, const std::string& takes,
                                       const std::string& text, std::int64_t min, std::int64_t max,
                                       std::int64_t& value) {
    std::int64_t read = 0;
    // The range is checked at 64 bits, before a caller narrows the value to a smaller type.
    if (!readWhole(text, read) || read < min || read > max) return refusal(name, takes, text);
    value = read;
    return std::nullopt;
}

// The command-line library's messages, which show arguments as given, with
// each line's unprintable characters escaped.
std::string escapedLines(std::string_view text) {
    std::string out;
    // The text is cut at its newlines and they are put back unescaped, so a help or error text of
    // several lines keeps its layout. A final newline is kept without adding an empty line.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        out += cmdline::escapeUnprintable(text.substr(start, end - start));
        if (end < text.size()) out += '\n';
        start = end + 1;
    }
    return out;
}

// Must match the names given to add_subcommand in parseCommandLine. A command absent here still
// runs, but an option placed before its name gets the library's general message instead of the
// hint.
constexpr std::string_view commandNames[] = {"screens", "play",  "draw", "touch",
                                             "tap",     "serve", "check"};

// "quillo-pen --screen 1 tap 10 20": an option before the command's name.
std::optional<std::string> optionBeforeCommand(const std::vector<std::string>& args) {
    // Help and version are valid without a command, so they are left out of the hint.
    if (args.empty() || !args.front().starts_with("-") || args.front() == "-h" ||
        args.front() == "--help" || args.front() == "--version") {
        return std::nullopt;
    }
    // The first argument equal to a command's name is taken as the command. For "--screen 1 tap 10
    // 20" the hint reads "quillo-pen tap --screen ...".
    for (const std::string& arg : args) {
        for (const std::string_view name : commandNames) {
            if (arg == name) {
                return "options come after the command name: quillo-pen " + arg + " " +
                       cmdline::escapeUnprintable(args.front()) + " ...";
            }
        }
    }
    return std::nullopt;
}

// Every refusal found outside the library's own parse takes this form: not to be run, status for
// bad input, nothing for standard output.
CommandLineOutcome usageError(const std::string& message) {
    return {false, statusBadInput, "", "quillo-pen: " + cmdline::escapeUnprintable(message) + "\n"};
}

// Each command needs its own set, because an option pointer belongs to the subcommand that
// registered it. The values read from them all go into the one CommonOptions.
struct CommonTexts {
    NumberText screen, rate, speed, keepalive;
    CLI::Option* backend = nullptr;
    std::string priority;
};

// The build's back ends, from the library's table: "a (the default)",
// "a (the default) or b".
std::string backendHelp() {
    const std::vector<std::string> names = quillo::BackendNames();
    std::string text = "what the pen drives: ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The last name is joined with " or " and the others with commas, so three names read "a
        // (the default), b or c". The first name in the library's table is the one described as
        // the default.
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += names[i];
        if (i == 0) text += " (the default)";
    }
    return text;
}

// "simulated or uinput".
std::string backendChoices() {
    // Joined as in backendHelp but without marking the default, as this text completes the "takes
    // ..." of a refusal.
    const std::vector<std::string> names = quillo::BackendNames();
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += names[i];
    }
    return text;
}

CLI::Option* addBackendOption(CLI::App& command, std::string& backend) {
    return command.add_option("--backend", backend, backendHelp());
}

// A text option given empty, which names nothing.
std::optional<std::string> givenEmpty(const CLI::Option* option, const std::string& text,
                                      const std::string& takes) {
    // Tells an absent option, which keeps its default, from one given as an empty string, which is
    // refused. The text alone could not show the difference when the default is empty too.
    if (option == nullptr || option->count() == 0 || !text.empty()) return std::nullopt;
    return refusal(option->get_name(), takes, text);
}

void addPriorityOption(CLI::App& command, std::string& priority) {
    command
        .add_option("--priority", priority,
                    "high (the default): send the frames on a thread raised as far as the "
                    "system allows (a real-time class where it may); normal: ask for nothing")
        ->check(CLI::IsMember({"high", "normal"}));
}

// Registers references into `o` and `t`, so both must outlive the parse. Flags and the back end
// are written straight into `o`, while the numbers wait in `t` for readCommon.
void addCommonOptions(CLI::App& command, CommonOptions& o, CommonTexts& t) {
    t.backend = addBackendOption(command, o.backend);
    t.screen.option = command.add_option("--screen", t.screen.text,
                                         "coordinates are this screen's pixels (default 0)");
    // Screen pixels and desktop pixels are two readings of the same coordinates, so giving both is
    // refused. The screen option has to be registered first, as its pointer is used here.
    command.add_flag("--desktop", o.desktop, "coordinates are flat desktop pixels")
        ->excludes(t.screen.option);
    t.rate.option = command.add_option(
        "--rate", t.rate.text, "samples per second of interpolated moves, 1 to 2000 (default 240)");
    t.speed.option = command.add_option("--speed", t.speed.text,
                                        "time scale, 0.01 to 100: 2 plays twice as fast");
    t.keepalive.option = command.add_option(
        "--keepalive-ms", t.keepalive.text,
        "send a still pen or still fingers again after this long, 0 to 60000; 0 never "
        "(default 50)");
    command.add_flag("--dry-run", o.dryRun,
                     "read and check everything, print what would be sent, send nothing");
    command.add_flag("--json", o.json, "print the result as JSON");
    addPriorityOption(command, t.priority);
}

// Runs after a successful parse and returns the first refusal. Options not given leave the
// defaults in `o` alone, and those read before a refusal have already been stored.
std::optional<std::string> readCommon(const CommonTexts& t, CommonOptions& o) {
    if (auto m = givenEmpty(t.backend, o.backend, backendChoices())) return m;
    o.normalPriority = t.priority == "normal";
    if (t.screen.given()) {
        if (auto m = wholeOption("--screen", "a screen number from 0 (see quillo-pen screens)",
                                 t.screen.text, 0, INT32_MAX, o.screen)) {
            return m;
        }
    }
    if (t.rate.given()) {
        if (auto m = decimalOption("--rate", "samples a second from 1 to 2000", t.rate.text, 1,
                                   2000, o.rateHz)) {
            return m;
        }
    }
    if (t.speed.given()) {
        if (auto m = decimalOption("--speed", "a time scale from 0.01 to 100", t.speed.text, 0.01,
                                   100, o.speed)) {
            return m;
        }
    }
    if (t.keepalive.given()) {
        if (auto m = wholeOption("--keepalive-ms", "whole milliseconds from 0 to 60000",
                                 t.keepalive.text, 0, 60'000, o.keepaliveMs)) {
            return m;
        }
    }
    return std::nullopt;
}

// The help of --duration-ms: its range, and the bound the samples set on
// it at the default rate. The points' own samples take a little off that
// bound, so the message that refuses a longer one gives it exactly.
std::string durationHelp(const std::string& what, const std::string& perFinger,
                         const std::string& byDefault) {
    const CommonOptions defaults;
    // The bound in samples divided by samples a second gives seconds, and 1e3 turns them into
    // milliseconds; at 240 a second, every 240 samples allow 1000 ms. The cast drops the fraction.
    const auto longest =
        static_cast<long long>(static_cast<double>(maxSamples) / defaults.rateHz * 1e3);
    // A `perFinger` text does two things: it qualifies the sample count, and it adds "for one
    // finger" to the limit, since several fingers share the samples.
    return "how long " + what + " takes in milliseconds, 0 to 1e9, for at most " +
           std::to_string(maxSamples) + " samples" + perFinger + " at --rate: just under " +
           std::to_string(longest) + " at the default rate" +
           (perFinger.empty() ? "" : " for one finger") +
           ", the refusal of a longer one giving the limit (default: " + byDefault + ")";
}

// The --pressure and --duration-ms of draw and touch, when given.
std::optional<std::string> readPressureAndDuration(const NumberText& pressure,
                                                   const NumberText& duration, CommandLine& line) {
    if (pressure.given()) {
        if (auto m = decimalOption("--pressure", "a pressure from 0 to 1", pressure.text, 0, 1,
                                   line.style.pressure)) {
            return m;
        }
    }
    if (duration.given()) {
        // Read into a local first, so line.durationMs is assigned only from an accepted value.
        // When the option is absent it is not touched, which leaves the command to work out its
        // own default.
        double ms = 0;
        if (auto m = decimalOption("--duration-ms", "milliseconds from 0 to 1e9", duration.text, 0,
                                   1e9, ms)) {
            return m;
        }
        line.durationMs = ms;
    }
    return std::nullopt;
}

}  // namespace

// Works in three stages: register every command's options, parse, then check the numbers of the
// one command that was given. On a refusal `line` may be partly filled, so a caller must use it
// only when the outcome's first member is true.
CommandLineOutcome parseCommandLine(const std::vector<std::string>& args, CommandLine& line) {
    CLI::App app(
        "A command-line pen: replays recorded pen and touch input, draws strokes, "
        "gestures and taps.",
        "quillo-pen");
    app.set_version_flag("--version", "quillo-pen " QUILLO_VERSION);
    // The same options on every system: "/x" is a path, never an option.
    app.allow_windows_style_options(false);
    // Exactly one command is required, which is what lets all of them write to the same `line` and
    // makes the chain of parsed() tests below unambiguous.
    app.require_subcommand(1);

    // These locals hold the texts the parse fills, so they are declared here rather than in
    // narrower scopes that would end before app.parse.
    CommonTexts playTexts, drawTexts, touchTexts, tapTexts;
    CLI::App* screens = app.add_subcommand("screens", "list the screens and where they lie");
    screens->add_flag("--json", line.screensJson, "print the screens as JSON");
    CLI::Option* screensBackend = addBackendOption(*screens, line.common.backend);

    CLI::App* playCommand =
        app.add_subcommand("play", "replay a pen recording: " + formatDescriptions());
    playCommand->add_option("FILE", line.file, "the recording, or - for standard input")
        ->required();
    // The name is taken as plain text and looked up after the parse, so that an unknown one is
    // refused in the same wording as the numbers.
    CLI::Option* format = playCommand->add_option(
        "--format", line.format, formatChoices() + "; default: by extension, or by content");
    addCommonOptions(*playCommand, line.common, playTexts);

    NumberText pressure, twist, duration;
    CLI::App* draw = app.add_subcommand("draw", "draw a stroke through points \"X,Y X,Y ...\"");
    draw->add_option("POINTS", line.pointArgs, "the points, X,Y separated by spaces")->required();
    pressure.option =
        draw->add_option("--pressure", pressure.text, "pressure from 0 to 1 (default 0.5)");
    // Kept as text in `line`; this function refuses only an empty value and does not check the two
    // angles.
    CLI::Option* tilt =
        draw->add_option("--tilt", line.tilt, "tilt X,Y in degrees, each -90 to 90");
    twist.option = draw->add_option("--twist", twist.text, "rotation in whole degrees, 0 to 359");
    draw->add_flag("--barrel", line.style.barrel, "hold the barrel button");
    draw->add_flag("--eraser", line.style.eraser, "draw with the eraser end");
    duration.option = draw->add_option("--duration-ms", duration.text,
                                       durationHelp("the stroke", "", "250 pixels a second"));
    addCommonOptions(*draw, line.common, drawTexts);

    // Separate from draw's texts although the options have the same names, since each option
    // pointer must be asked about its own command.
    NumberText touchPressure, touchDuration;
    CLI::App* touchCommand = app.add_subcommand(
        "touch", "move fingers along paths \"X,Y X,Y ...\", one argument a finger, together");
    touchCommand
        ->add_option("PATHS", line.pointArgs,
                     "each finger's points, X,Y separated by spaces, up to 10 fingers")
        ->required();
    touchPressure.option = touchCommand->add_option("--pressure", touchPressure.text,
                                                    "pressure from 0 to 1 (default 0.5)");
    touchDuration.option =
        touchCommand->add_option("--duration-ms", touchDuration.text,
                                 durationHelp("the gesture", " (a sample a finger)",
                                              "the longest path at 250 pixels a second"));
    addCommonOptions(*touchCommand, line.common, touchTexts);

    NumberText tapX, tapY, hold;
    CLI::App* tapCommand = app.add_subcommand("tap", "touch one point and lift");
    // Positions are taken as text too, so that "1.5" or an oversized number is refused with the
    // range rather than by the library's conversion.
    tapX.option = tapCommand->add_option("X", tapX.text, "horizontal position")->required();
    tapY.option = tapCommand->add_option("Y", tapY.text, "vertical position")->required();
    hold.option = tapCommand->add_option("--hold-ms", hold.text,
                                         "how long the pen (or the finger) stays down, 0 to 1e9 "
                                         "(default 50)");
    CLI::Option* tapBarrel =
        tapCommand->add_flag("--barrel", line.tapBarrel, "hold the barrel button (a right-click)");
    // A finger has no barrel button, so the two flags cannot be combined. The barrel option is
    // registered first to have its pointer for this.
    tapCommand->add_flag("--touch", line.tapTouch, "tap with a finger, not the pen")
        ->excludes(tapBarrel);
    addCommonOptions(*tapCommand, line.common, tapTexts);

    // serve registers its common options one by one because it takes no --speed, --dry-run or
    // --json. Its speed option stays null, which readCommon treats as not given.
    CommonTexts serveTexts;
    NumberText port, sessionTimeout;
    CLI::App* serveCommand = app.add_subcommand(
        "serve",
        "serve WebDriver (W3C, over HTTP) for Selenium, WebdriverIO and Appium's "
        "clients: their pen and touch actions drive the pen and fingers");
    port.option = serveCommand->add_option(
        "--port", port.text, "the port, 0 to 65535; 0 takes a free one (default 4723)");
    serveCommand->add_option("--host", line.serve.host,
                             "the address to listen on (default 127.0.0.1; any other lets "
                             "whoever reaches it drive this desktop's pen)");
    serveCommand->add_option("--allowed-origin", line.serve.allowedOrigins,
                             "a web page's origin whose requests are served (every other "
                             "Origin is refused); may be given again");
    serveTexts.backend = addBackendOption(*serveCommand, line.common.backend);
    serveTexts.screen.option = serveCommand->add_option(
        "--screen", serveTexts.screen.text, "positions are this screen's pixels (default 0)");
    serveCommand->add_flag("--desktop", line.common.desktop, "positions are flat desktop pixels")
        ->excludes(serveTexts.screen.option);
    serveTexts.keepalive.option = serveCommand->add_option(
        "--keepalive-ms", serveTexts.keepalive.text,
        "send a still pen or still fingers again after this long, 0 to 60000; 0 never "
        "(default 50)");
    serveTexts.rate.option =
        serveCommand->add_option("--rate", serveTexts.rate.text,
                                 "samples per second of timed moves, 1 to 2000 (default 240)");
    sessionTimeout.option = serveCommand->add_option(
        "--session-timeout-s", sessionTimeout.text,
        "delete a session that has had no request for this long, 1 to 86400 (default 300)");
    addPriorityOption(*serveCommand, serveTexts.priority);
    serveCommand->add_flag("--verbose", line.serve.verbose,
                           "one line a request on standard error: method, path, status, "
                           "milliseconds");
    // check takes no numbers, only the output form and the back end, so it has no CommonTexts and
    // readCommon is not run for it.
    CLI::App* checkCommand = app.add_subcommand(
        "check", "perform a fixed script of pen and touch input and check what arrives");
    checkCommand->add_flag("--json", line.common.json, "print the result as JSON");
    addBackendOption(*checkCommand, line.common.backend);

    try {
        // CLI11's parse of a vector takes the arguments from its back, so they have to be handed
        // over in reverse order.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        std::ostringstream out, err;
        // Help and version requests also arrive as a ParseError. exit() writes their text to `out`
        // and returns 0, while real errors go to `err` with another code.
        const int code = app.exit(e, out, err);
        if (code != 0) {
            // Tried only for real errors, and before the library's own message, which would
            // complain about the option rather than about its place.
            if (auto message = optionBeforeCommand(args)) return usageError(*message);
        }
        return {false, code == 0 ? statusDone : statusBadInput, out.str(),
                err.str().empty() ? "" : "quillo-pen: " + escapedLines(err.str())};
    }

    // Null for screens and check, which have no common number options to read.
    const CommonTexts* texts = playCommand->parsed()    ? &playTexts
                               : draw->parsed()         ? &drawTexts
                               : touchCommand->parsed() ? &touchTexts
                               : tapCommand->parsed()   ? &tapTexts
                               : serveCommand->parsed() ? &serveTexts
                                                        : nullptr;
    std::optional<std::string> refused;
    // The common options are checked first and the first refusal is the one reported, hence the
    // `!refused` guards on the checks that follow.
    if (texts != nullptr) refused = readCommon(*texts, line.common);
    if (screens->parsed()) {
        line.command = Command::Screens;
        // Assigning without a guard loses nothing: `texts` is null for screens, so no refusal can
        // have been recorded yet.
        refused = givenEmpty(screensBackend, line.common.backend, backendChoices());
    } else if (serveCommand->parsed()) {
        line.command = Command::Serve;
        if (!refused && port.given()) {
            refused = wholeOption("--port", "a port from 0 to 65535", port.text, 0, 65535,
                                  line.serve.port);
        }
        if (!refused && sessionTimeout.given()) {
            refused = wholeOption("--session-timeout-s", "whole seconds from 1 to 86400",
                                  sessionTimeout.text, 1, 86400, line.serve.sessionTimeoutS);
        }
        // Looks at the value itself rather than at whether the option was given, so an empty host
        // is refused wherever it came from.
        if (!refused && line.serve.host.empty()) {
            refused = "--host takes an IP address, not \"\"";
        }
        // The option can be repeated, so each origin is looked at; one empty entry is enough to
        // refuse the command.
        for (const std::string& origin : line.serve.allowedOrigins) {
            if (!refused && origin.empty()) refused = "--allowed-origin takes an origin, not \"\"";
        }
    } else if (checkCommand->parsed()) {
        line.command = Command::Check;
    } else if (playCommand->parsed()) {
        line.command = Command::Play;
        // Asked only when the option was given, because without it the format is found from the
        // extension or the content.
        if (!refused && format->count() > 0 && formatNamed(line.format) == nullptr) {
            refused = refusal("--format", formatChoices(), line.format);
        }
    } else if (draw->parsed()) {
        line.command = Command::Draw;
        if (!refused) refused = givenEmpty(tilt, line.tilt, "X,Y in whole degrees from -90 to 90");
        if (!refused) refused = readPressureAndDuration(pressure, duration, line);
        // wholeOption writes 64 bits, so the twist goes through a local. On a refusal it stays 0,
        // and an accepted value of 0 to 359 fits the unsigned cast.
        std::int64_t degrees = 0;
        if (!refused && twist.given()) {
            refused =
                wholeOption("--twist", "whole degrees from 0 to 359", twist.text, 0, 359, degrees);
            line.style.twist = static_cast<std::uint32_t>(degrees);
        }
    } else if (touchCommand->parsed()) {
        line.command = Command::Touch;
        if (!refused) refused = readPressureAndDuration(touchPressure, touchDuration, line);
    } else {
        // Tap is whatever remains after the other commands, so a new command needs its own branch
        // above this one or it would be run as a tap.
        line.command = Command::Tap;
        // The range is symmetric and leaves out -2147483648, the same bounds parsePoints sets for
        // the points of draw and touch.
        constexpr std::int64_t limit = 2147483647;
        std::int64_t x = 0, y = 0;
        if (!refused) {
            // No given() test is needed, since X and Y are required and the parse fails without
            // them.
            refused = wholeOption("X", "a whole pixel position from -2147483647 to 2147483647",
                                  tapX.text, -limit, limit, x);
        }
        if (!refused) {
            refused = wholeOption("Y", "a whole pixel position from -2147483647 to 2147483647",
                                  tapY.text, -limit, limit, y);
        }
        // Both values lie within the limit, or are still 0 after a refusal, so the narrowing loses
        // nothing.
        line.tapX = static_cast<std::int32_t>(x);
        line.tapY = static_cast<std::int32_t>(y);
        if (!refused && hold.given()) {
            refused = decimalOption("--hold-ms", "milliseconds from 0 to 1e9", hold.text, 0, 1e9,
                                    line.holdMs);
        }
    }
    // Every branch leaves its refusal in `refused`, so this is the one place where it becomes a
    // usage error.
    if (refused) return usageError(*refused);
    return {true, statusDone, "", ""};
}

}  // namespace quillo::pen
