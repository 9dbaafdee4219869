// The commands: each reads and checks all its input first, then (unless it
// is a dry run) creates the pen, plays and reports.
#include "commands.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include "cmdline/console.h"
#include "cmdline/quote.h"
#include "player.h"
#include "pointer_events_reader.h"
#include "quillo/backend.h"
#include "quillo/quillo.h"
#include "report.h"
#include "strokes.h"
#include "system.h"
#include "webdriver_actions_reader.h"

#ifndef QUILLO_VERSION
#define QUILLO_VERSION "0"
#endif

namespace quillo::pen {
namespace {

constexpr int statusDone = 0, statusFailed = 1, statusBadInput = 2, statusInterrupted = 130;

// The options every command that moves the pen takes.
struct CommonOptions {
    std::int64_t screen = 0;
    bool desktop = false;
    double rateHz = 240;
    double speed = 1;
    std::int64_t keepaliveMs = 50;
    bool dryRun = false;
    bool json = false;
    std::string backend;  // empty: the one the library started with
};

// Which back end the pen and the screens come from.
void addBackendOption(CLI::App& command, std::string& backend) {
    command.add_option("--backend", backend,
                       "what the pen drives: simulated (the default) or uinput on Linux, "
                       "windows on Windows");
}

void addCommonOptions(CLI::App& command, CommonOptions& o) {
    addBackendOption(command, o.backend);
    CLI::Option* screen =
        command.add_option("--screen", o.screen, "coordinates are this screen's pixels")
            ->capture_default_str()
            ->check(CLI::NonNegativeNumber);
    command.add_flag("--desktop", o.desktop, "coordinates are flat desktop pixels")
        ->excludes(screen);
    command.add_option("--rate", o.rateHz, "samples per second of interpolated moves")
        ->capture_default_str()
        ->check(CLI::Range(1.0, 2000.0));
    command.add_option("--speed", o.speed, "time scale: 2 plays twice as fast")
        ->capture_default_str()
        ->check(CLI::Range(0.01, 100.0));
    command
        .add_option("--keepalive-ms", o.keepaliveMs,
                    "send a still pen again after this long; 0 never")
        ->capture_default_str()
        ->check(CLI::Range(0, 60'000));
    command.add_flag("--dry-run", o.dryRun,
                     "read and check everything, print what would be sent, send nothing");
    command.add_flag("--json", o.json, "print the result as JSON");
}

// A failure before anything is sent, with its exit status.
struct Refusal {
    int status = statusBadInput;
    std::string message;
};

std::optional<Refusal> parsePoint(const std::string& text, const std::string& what, double min,
                                  double max, std::int32_t& x, std::int32_t& y) {
    std::istringstream in(text);
    long long a = 0, b = 0;
    char comma = 0;
    if (!(in >> a >> comma >> b) || comma != ',' || in.peek() != EOF || a < min || a > max ||
        b < min || b > max) {
        return Refusal{statusBadInput, "expected " + what + ", not " + cmdline::quote(text)};
    }
    x = static_cast<std::int32_t>(a);
    y = static_cast<std::int32_t>(b);
    return std::nullopt;
}

std::optional<Refusal> parsePoints(const std::vector<std::string>& args,
                                   std::vector<Point>& points) {
    for (const std::string& arg : args) {
        std::istringstream words(arg);
        for (std::string word; words >> word;) {
            Point p;
            if (auto refusal = parsePoint(word, "points as X,Y in whole pixels", -2147483647.0,
                                          2147483647.0, p.x, p.y)) {
                return refusal;
            }
            points.push_back(p);
        }
    }
    if (points.empty()) return Refusal{statusBadInput, "expected at least one point X,Y"};
    return std::nullopt;
}

// Why a file cannot be opened, in the system's words.
std::string openFailure(int error) {
    if (error == ENOENT) return "no such file";
    std::string why = std::generic_category().message(error);
    if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z')
        why[0] = static_cast<char>(why[0] - 'A' + 'a');
    return why;
}

// The recording's bytes: the file, or standard input for "-". Nothing is
// read yet.
std::optional<Refusal> openInput(const std::string& path, std::ifstream& file,
                                 std::istream*& input) {
    if (path == "-") {
        input = standardInput();
        if (input == nullptr) {
            return Refusal{statusBadInput, "cannot read standard input: it is closed"};
        }
        return std::nullopt;
    }
    const std::filesystem::path name(std::u8string(path.begin(), path.end()));
    std::error_code ec;
    if (std::filesystem::is_directory(name, ec)) {
        return Refusal{statusBadInput, "cannot open " + cmdline::quote(path) + ": it is a folder"};
    }
    errno = 0;
    file.open(name, std::ios::binary);
    if (!file) {
        const int error = errno != 0 ? errno : ENOENT;
        return Refusal{statusBadInput,
                       "cannot open " + cmdline::quote(path) + ": " + openFailure(error)};
    }
    input = &file;
    return std::nullopt;
}

// Where the target's positions lie, when the target exists.
std::optional<Area> areaOf(const Target& target) {
    const _VScreensData set = GetScreenSet();
    Area area;
    if (target.desktop) {
        area.name = "the desktop";
        for (const _Screen& s : set.screens) {
            area.rects.push_back({s.offsetX, s.offsetY, s.offsetX + s.width, s.offsetY + s.height});
        }
    } else {
        const auto [screen, err] = set.GetScreen(target.screen);
        if (err) return std::nullopt;
        area.name = "screen " + std::to_string(target.screen);
        area.rects.push_back({0, 0, screen.Width, screen.Height});
    }
    if (area.rects.empty()) return std::nullopt;
    return area;
}

// A given position the pen cannot reach.
std::optional<Refusal> outsideArea(Point p, const std::optional<Area>& area, const char* what) {
    if (!area || area->contains(p.x, p.y)) return std::nullopt;
    return Refusal{statusBadInput, what + std::to_string(p.x) + "," + std::to_string(p.y) +
                                       " is outside " + area->describe()};
}

// The format named by --format, or by the file's extension.
std::optional<Refusal> chooseFormat(const std::string& path, std::string& format) {
    if (!format.empty()) return std::nullopt;
    // In any case, as Windows names files.
    std::string extension =
        path == "-"
            ? ""
            : std::filesystem::path(std::u8string(path.begin(), path.end())).extension().string();
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (extension == ".jsonl") format = "jsonl";
    if (extension == ".json") format = "json";
    if (!format.empty()) return std::nullopt;
    return Refusal{statusBadInput,
                   "cannot tell the format of " +
                       (path == "-" ? std::string("standard input") : cmdline::quote(path)) +
                       ": give --format jsonl (PointerEvents) or json (WebDriver "
                       "actions)"};
}

// The progress display: one line on a terminal, for runs longer than two
// seconds.
class ProgressLine {
public:
    explicit ProgressLine(std::int64_t totalNs)
        : enabled_(totalNs > 2'000'000'000 && errorIsTerminal()) {}
    ~ProgressLine() {
        if (shown_) cmdline::writeError("\r" + std::string(width_, ' ') + "\r");
    }

    void show(const PlayProgress& p) {
        if (!enabled_ || (shown_ && p.elapsedNs - lastNs_ < 100'000'000)) return;
        lastNs_ = p.elapsedNs;
        char text[128];
        std::snprintf(text, sizeof text, "quillo-pen: %.1f s of %.1f s, %zu of %zu samples",
                      static_cast<double>(p.elapsedNs) / 1e9, static_cast<double>(p.totalNs) / 1e9,
                      p.samplesSent, p.samplesTotal);
        const std::string line = text;
        width_ = std::max(width_, line.size());
        cmdline::writeError("\r" + line);
        shown_ = true;
    }

private:
    bool enabled_;
    bool shown_ = false;
    std::int64_t lastNs_ = 0;
    std::size_t width_ = 0;
};

// Checks the target, then prints (dry run) or plays the samples.
int perform(PenSequence samples, const CommonOptions& o, const std::string& name,
            const SkippedLines& skipped = {}) {
    if (samples.empty()) {
        cmdline::writeError("quillo-pen: " + cmdline::escapeUnprintable(name) +
                            ": no pen input to play\n");
        return statusBadInput;
    }
    scaleInTime(samples, o.speed);
    const Target target{o.desktop, o.screen};
    if (!target.desktop) {
        const auto [screen, err] = GetScreenSet().GetScreen(target.screen);
        if (err) {
            cmdline::writeError("quillo-pen: no screen " + std::to_string(target.screen) + ": " +
                                err.Text() + "\n");
            return statusFailed;
        }
    }
    if (o.dryRun) {
        const auto write = [](std::string_view text) { cmdline::writeOut(text); };
        if (o.json) {
            writeSamplesJson(samples, target, skipped, write);
        } else {
            writeSamplesText(samples, target, skipped, write);
        }
        return statusDone;
    }

    watchForInterrupt();
    auto [pen, err] = createPen(target);
    if (err) {
        cmdline::writeError("quillo-pen: cannot create the pen: " + err.Text() + "\n");
        return statusFailed;
    }
    PlayResult result;
    {
        ProgressLine progress(samples.back().tNs);
        PlayOptions options;
        options.keepaliveNs = o.keepaliveMs * 1'000'000;
        options.interrupted = interruptRequested;
        options.progress = [&progress](const PlayProgress& p) { progress.show(p); };
        result = play(samples, *pen, systemClock(), options);
    }
    pen.reset();
    cmdline::writeOut(o.json ? resultJson(result, skipped) : resultText(result, skipped));
    // Never claim a lift that did not happen: the pen may still be down.
    if (result.liftError) {
        const std::string before = result.error
                                       ? result.error.Text() + "; lifting the pen failed too: "
                                   : result.interrupted ? "interrupted; lifting the pen failed: "
                                                        : "lifting the pen failed: ";
        cmdline::writeError("quillo-pen: " + before + result.liftError.Text() + "\n");
        return statusFailed;
    }
    if (result.error) {
        cmdline::writeError("quillo-pen: " + result.error.Text() + "; the pen was lifted\n");
        return statusFailed;
    }
    if (result.interrupted) {
        cmdline::writeError("quillo-pen: interrupted; the pen was lifted\n");
        return statusInterrupted;
    }
    return statusDone;
}

// The command-line library's messages, which show arguments as given, with
// each line's unprintable characters escaped.
std::string escapedLines(std::string_view text) {
    std::string out;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        out += cmdline::escapeUnprintable(text.substr(start, end - start));
        if (end < text.size()) out += '\n';
        start = end + 1;
    }
    return out;
}

// A refusal may hold what a file or the command line gave (a name, a JSON
// path, a reader's text); its unprintable characters are escaped, so it is
// one line and inert on a terminal.
int refuse(const Refusal& refusal) {
    cmdline::writeError("quillo-pen: " + cmdline::escapeUnprintable(refusal.message) + "\n");
    return refusal.status;
}

}  // namespace

int runPen(const std::vector<std::string>& args) {
    CLI::App app("A command-line pen: replays recorded pen input, draws strokes and taps.",
                 "quillo-pen");
    app.set_version_flag("--version", "quillo-pen " QUILLO_VERSION);
    // The same options on every system: "/x" is a path, never an option.
    app.allow_windows_style_options(false);
    app.require_subcommand(1);

    bool screensJsonWanted = false;
    CLI::App* screens = app.add_subcommand("screens", "list the screens and where they lie");
    screens->add_flag("--json", screensJsonWanted, "print the screens as JSON");

    CommonOptions common;
    addBackendOption(*screens, common.backend);
    std::string file;
    std::string format;
    CLI::App* playCommand = app.add_subcommand(
        "play", "replay a pen recording: PointerEvents as JSON Lines, or WebDriver actions");
    playCommand->add_option("FILE", file, "the recording, or - for standard input")->required();
    playCommand
        ->add_option("--format", format,
                     "jsonl (PointerEvents) or json (WebDriver actions); default: by extension")
        ->check(CLI::IsMember({"jsonl", "json"}));
    addCommonOptions(*playCommand, common);

    std::vector<std::string> pointArgs;
    PenStyle style;
    std::string tilt;
    std::optional<double> durationMs;
    CLI::App* draw = app.add_subcommand("draw", "draw a stroke through points \"X,Y X,Y ...\"");
    draw->add_option("POINTS", pointArgs, "the points, X,Y separated by spaces")->required();
    draw->add_option("--pressure", style.pressure, "pressure from 0 to 1")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 1.0));
    draw->add_option("--tilt", tilt, "tilt X,Y in degrees, each -90 to 90");
    draw->add_option("--twist", style.twist, "rotation in degrees, 0 to 359")
        ->check(CLI::Range(0, 359));
    draw->add_flag("--barrel", style.barrel, "hold the barrel button");
    draw->add_flag("--eraser", style.eraser, "draw with the eraser end");
    draw->add_option("--duration-ms", durationMs,
                     "how long the stroke takes (default: 250 pixels a second)")
        ->check(CLI::Range(0.0, 1e9));
    addCommonOptions(*draw, common);

    std::int32_t tapX = 0, tapY = 0;
    double holdMs = static_cast<double>(defaultTapHoldNs) / 1e6;
    bool tapBarrel = false;
    CLI::App* tapCommand = app.add_subcommand("tap", "touch one point and lift");
    tapCommand->add_option("X", tapX, "horizontal position")->required();
    tapCommand->add_option("Y", tapY, "vertical position")->required();
    tapCommand->add_option("--hold-ms", holdMs, "how long the pen stays down")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 1e9));
    tapCommand->add_flag("--barrel", tapBarrel, "hold the barrel button (a right-click)");
    addCommonOptions(*tapCommand, common);

    try {
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        std::ostringstream out, err;
        const int code = app.exit(e, out, err);
        cmdline::writeOut(out.str());
        cmdline::writeError(err.str().empty() ? "" : "quillo-pen: " + escapedLines(err.str()));
        return code == 0 ? statusDone : statusBadInput;
    }

    if (!common.backend.empty()) {
        if (Error err = SelectBackend(common.backend)) return refuse({statusBadInput, err.Text()});
    }

    // Moves are cut in the input's own time, which --speed then scales: at
    // this rate they come out at --rate.
    const double inputRateHz = common.rateHz / common.speed;

    if (screens->parsed()) {
        const _VScreensData set = GetScreenSet();
        cmdline::writeOut(screensJsonWanted ? screensJson(set) : screensText(set));
        return statusDone;
    }

    if (playCommand->parsed()) {
        // Standard input is not read before its format is known.
        if (file == "-") {
            if (auto refusal = chooseFormat(file, format)) return refuse(*refusal);
        }
        std::ifstream opened;
        std::istream* input = nullptr;
        if (auto refusal = openInput(file, opened, input)) return refuse(*refusal);
        if (auto refusal = chooseFormat(file, format)) return refuse(*refusal);
        const std::string name = file == "-" ? "stdin" : file;
        ReadOptions options;
        options.rateHz = inputRateHz;
        options.area = areaOf({common.desktop, common.screen});
        ReadResult read;
        try {
            read = format == "jsonl" ? readPointerEvents(*input, name, options)
                                     : readWebDriverActions(*input, name, options);
        } catch (const std::bad_alloc&) {
            return refuse({statusBadInput, name + ": not enough memory for its samples (up to " +
                                               std::to_string(maxSamples) + " are taken)"});
        } catch (const std::ios_base::failure& e) {
            const bool systemError = e.code().category() != std::iostream_category();
            return refuse({statusBadInput,
                           "cannot read " + cmdline::quote(file) + ": " +
                               (systemError ? openFailure(e.code().value()) : "a read failed")});
        }
        if (read.error) return refuse({statusBadInput, read.error.Text()});
        try {
            return perform(std::move(read.samples), common, name, read.skipped);
        } catch (const std::bad_alloc&) {
            return refuse({statusBadInput, name + ": not enough memory to play it"});
        }
    }

    if (draw->parsed()) {
        std::vector<Point> points;
        if (auto refusal = parsePoints(pointArgs, points)) return refuse(*refusal);
        if (!tilt.empty()) {
            if (auto refusal = parsePoint(tilt, "--tilt X,Y in whole degrees from -90 to 90", -90,
                                          90, style.tiltX, style.tiltY)) {
                return refuse(*refusal);
            }
        }
        const std::int64_t durationNs =
            durationMs ? std::llround(*durationMs * 1e6) : naturalDurationNs(points);
        if (durationNs >= maxRunNs || static_cast<double>(durationNs) * inputRateHz / 1e9 +
                                              static_cast<double>(points.size()) >
                                          static_cast<double>(maxSamples)) {
            return refuse({statusBadInput, "the stroke is too long: more than " +
                                               std::to_string(maxSamples) + " samples"});
        }
        const std::optional<Area> area = areaOf({common.desktop, common.screen});
        for (const Point& p : points) {
            if (auto refusal = outsideArea(p, area, "draw: point ")) return refuse(*refusal);
        }
        return perform(drawStroke(points, style, durationNs, inputRateHz), common, "draw");
    }

    if (auto refusal =
            outsideArea({tapX, tapY}, areaOf({common.desktop, common.screen}), "tap: position ")) {
        return refuse(*refusal);
    }
    PenStyle tapStyle;
    tapStyle.barrel = tapBarrel;
    return perform(tap({tapX, tapY}, tapStyle, std::llround(holdMs * 1e6), inputRateHz), common,
                   "tap");
}

}  // namespace quillo::pen
