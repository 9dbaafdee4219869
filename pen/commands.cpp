// The commands: each reads and checks all its input first, then (unless it
// is a dry run) creates the pen or the touch device (or both), plays and
// reports.
#include "commands.h"

#include <cerrno>
#include <charconv>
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
#include "command_line.h"
#include "player.h"
#include "pointer_events_reader.h"
#include "progress_line.h"
#include "quillo/backend.h"
#include "quillo/quillo.h"
#include "report.h"
#include "strokes.h"
#include "system.h"
#include "webdriver_actions_reader.h"

namespace quillo::pen {
namespace {

// Turns a parsed command line into pen or touch samples and then prints or plays them. runPen
// picks the branch: play reads a recording, while draw, touch and tap build samples from points,
// and these four hand their samples to perform. A check returns an optional Refusal, empty when
// the input passed, and refuse makes it one line on standard error plus an exit status. perform
// relies on its order: scale the times, check the target, make the devices, play, release them,
// then write the result. Status 3 is kept for output that could not be written.
constexpr int statusOutputFailed = 3;

// The result that could not be written is said on standard error instead.
void reportUnwritten(const std::error_code& written) {
    cmdline::writeError(
        "quillo-pen: cannot write the result to standard output: " + written.message() + "\n");
}

// Writes a command's result; a failed write is its status.
int writeResult(const std::string& text) {
    // The error_code counts as true only when it holds an error, so this branch is the failed
    // write.
    if (const std::error_code written = cmdline::writeOut(text)) {
        reportUnwritten(written);
        return statusOutputFailed;
    }
    return statusDone;
}

// A line on what a refused injection means, where its cause is known; the
// library's own text stays as it is above it.
std::string explained(const Error& err) {
    // The prefix ends at the opening bracket, so "injectSyntheticPointerInput: failed(5)" leaves
    // "5)" to compare. A text that starts otherwise gets no explanation.
    constexpr std::string_view injection = "injectSyntheticPointerInput: failed(";
    if (!err.Text().starts_with(injection)) return "";
    // This is asked before the code is looked at, so the secure desktop explains the failure
    // whatever number came with it.
    if (inputOnSecureDesktop()) {
        return "quillo-pen: the secure desktop (the lock screen or an elevation prompt) has the "
               "input, and injected input cannot reach it; unlock or answer the prompt, then run "
               "again\n";
    }
    // The whole rest is compared, closing bracket included, so a code followed by more text
    // matches neither case and adds nothing.
    const std::string_view code = std::string_view(err.Text()).substr(injection.size());
    if (code == "5)") {
        return "quillo-pen: error 5 is access denied: the window under the pen belongs to a "
               "program running with higher rights; run quillo-pen with the same rights (for "
               "example elevated)\n";
    }
    if (code == "87)") {
        return "quillo-pen: error 87 is an invalid parameter: the system refused the frame's "
               "flags or timing\n";
    }
    return "";
}

// A failure before anything is sent, with its exit status.
struct Refusal {
    // Most refusals concern input; createDevices sets statusFailed itself, because there the
    // machine failed.
    int status = statusBadInput;
    std::string message;
};

// Where a whole number of "X,Y" overflows a pixel position, as ": the
// number at column N is out of range"; empty when neither does.
std::string overflowColumn(std::string_view text) {
    // The limit is the largest 32-bit signed value, the same bound parsePoints gives to
    // parsePoint.
    constexpr double limit = 2147483647.0;
    // Takes the text comma by comma. In "5,99999999999" the part "5" passes, then start is 2 and
    // the second part is above the limit, so column 3 is named. After the last part start becomes
    // size + 1, which ends the loop.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(start, end - start);
        double value = 0;
        // from_chars leaves value untouched when the number is too large for a double, so the
        // error code has to be tested as well as the size.
        const auto [stop, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        // Only signs and digits count as whole. "1e12" parses as a number but is no whole one, so
        // it gets the plain "expected" message without a column.
        const bool whole = part.find_first_not_of("+-0123456789") == std::string_view::npos;
        if (ec != std::errc::invalid_argument && stop == part.data() + part.size() && whole &&
            !part.empty() && (ec == std::errc::result_out_of_range || std::abs(value) > limit)) {
            return ": the number at column " + std::to_string(start + 1) + " is out of range";
        }
        start = end + 1;
    }
    return "";
}

// Reads one "X,Y" and writes x and y only on success, so a refused text leaves the caller's values
// as they were. min and max must lie within 32 bits, or the casts at the end would change the
// numbers.
std::optional<Refusal> parsePoint(const std::string& text, const std::string& what, double min,
                                  double max, std::int32_t& x, std::int32_t& y) {
    std::istringstream in(text);
    long long a = 0, b = 0;
    char comma = 0;
    // The stream fails by itself on a number too large for long long. The peek refuses anything
    // left over: "10,20,30" gives 10 and 20, but the second comma is still there.
    if (!(in >> a >> comma >> b) || comma != ',' || in.peek() != EOF || a < min || a > max ||
        b < min || b > max) {
        return Refusal{statusBadInput,
                       "expected " + what + ", not " + cmdline::quote(text) + overflowColumn(text)};
    }
    x = static_cast<std::int32_t>(a);
    y = static_cast<std::int32_t>(b);
    return std::nullopt;
}

// Splits each argument at white space, so "10,20 30,40" is two points whether it comes as one
// argument or two. Points are appended as they are read, so those before a bad one are already in
// the vector when the refusal returns.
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
    // An argument of nothing but spaces yields no words, so it ends here just as an empty list
    // does.
    if (points.empty()) return Refusal{statusBadInput, "expected at least one point X,Y"};
    return std::nullopt;
}

// Why a file cannot be opened, in the system's words.
std::string openFailure(int error) {
    if (error == ENOENT) return "no such file";
    // The first letter is made lower case because the text follows a colon inside a longer
    // message: "Permission denied" becomes "permission denied".
    std::string why = std::generic_category().message(error);
    if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z') {
        why[0] = static_cast<char>(why[0] - 'A' + 'a');
    }
    return why;
}

// The recording's bytes: the file, or standard input for "-". Nothing is
// read yet.
std::optional<Refusal> openInput(const std::string& path, std::ifstream& file,
                                 std::istream*& input) {
    // On success input points at standard input or at the caller's own file object, so that object
    // must live as long as input is read.
    if (path == "-") {
        input = standardInput();
        if (input == nullptr) {
            return Refusal{statusBadInput, "cannot read standard input: it is closed"};
        }
        return std::nullopt;
    }
    // Going through u8string makes the path's bytes count as UTF-8 on each platform, not as the
    // system's narrow encoding.
    const std::filesystem::path name(std::u8string(path.begin(), path.end()));
    std::error_code ec;
    // Asked before opening, since on some systems a folder opens as a stream and fails only at the
    // first read. With ec passed, a failed query gives false instead of throwing.
    if (std::filesystem::is_directory(name, ec)) {
        return Refusal{statusBadInput, "cannot open " + cmdline::quote(path) + ": it is a folder"};
    }
    // Cleared so that a value left by an earlier call is not taken for the reason this open
    // failed.
    errno = 0;
    file.open(name, std::ios::binary);
    if (!file) {
        // A name Windows cannot even hold (a quote, a newline) names no file
        // either.
        const int error = errno == 0 || !std::filesystem::exists(name, ec) ? ENOENT : errno;
        return Refusal{statusBadInput,
                       "cannot open " + cmdline::quote(path) + ": " + openFailure(error)};
    }
    input = &file;
    return std::nullopt;
}

// Where the target's positions lie, when the target exists.
std::optional<Area> areaOf(const Target& target) {
    // The result is empty for an unknown screen or a desktop without screens. Position checks then
    // pass, and for an unknown screen perform gives the message.
    const _VScreensData set = GetScreenSet();
    Area area;
    if (target.desktop) {
        area.name = "the desktop";
        for (const _Screen& s : set.screens) {
            // Right and bottom are one past the last pixel: a screen 1280 wide at offset 1920
            // spans 1920 to 3200, and 3199 is its last column.
            area.rects.push_back({s.offsetX, s.offsetY, s.offsetX + s.width, s.offsetY + s.height});
        }
    } else {
        const auto [screen, err] = set.GetScreen(target.screen);
        if (err) return std::nullopt;
        area.name = "screen " + std::to_string(target.screen);
        // A single screen is measured from its own corner, so its offset on the desktop plays no
        // part here.
        area.rects.push_back({0, 0, screen.Width, screen.Height});
    }
    if (area.rects.empty()) return std::nullopt;
    return area;
}

// A given position the pen cannot reach.
std::optional<Refusal> outsideArea(Point p, const std::optional<Area>& area, const char* what) {
    // With no known area there is nothing to check against, so the point passes.
    if (!area || area->contains(p.x, p.y)) return std::nullopt;
    return Refusal{statusBadInput, what + std::to_string(p.x) + "," + std::to_string(p.y) +
                                       " is outside " + area->describe()};
}

// The format named by --format, or by the file's extension.
std::optional<Refusal> chooseFormat(const std::string& path, std::string& format) {
    // A format already given wins over the extension. Otherwise the caller's string is filled in
    // here, and runPen reads it later to pick the reader.
    if (!format.empty()) return std::nullopt;
    // In any case, as Windows names files.
    std::string extension =
        path == "-"
            ? ""
            : std::filesystem::path(std::u8string(path.begin(), path.end())).extension().string();
    // Only the letters A to Z are changed, which is enough for the two known extensions: ".JSONL"
    // becomes ".jsonl".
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

// What a run lifts at its end: "the pen", "the fingers" or both.
std::string liftedDevices(bool pen, bool touch) {
    if (pen && touch) return "the pen and the fingers";
    return touch ? "the fingers" : "the pen";
}

// The devices a run plays on, each made only when it has samples.
struct Devices {
    std::unique_ptr<PenSink> pen;
    std::unique_ptr<TouchSink> touch;
};

// Fills devices step by step. If the touch device fails after the pen was made, the pen stays in
// devices and the caller must release it.
std::optional<Refusal> createDevices(const PenSequence& samples, const TouchSequence& touch,
                                     const Target& target, Devices& devices) {
    if (!samples.empty()) {
        auto [pen, err] = createPen(target);
        if (err) return Refusal{statusFailed, "cannot create the pen: " + err.Text()};
        devices.pen = std::move(pen);
    }
    if (!touch.empty()) {
        // The device is made for the most fingers down at one time, with a count of 0 raised to 1.
        auto [fingers, err] = createTouch(target, std::max<std::uint32_t>(1, fingersAtOnce(touch)));
        if (err) return Refusal{statusFailed, "cannot create the touch device: " + err.Text()};
        devices.touch = std::move(fingers);
    }
    return std::nullopt;
}

// Checks the target, then prints (dry run) or plays the samples.
int perform(PenSequence samples, TouchSequence touch, const CommonOptions& o,
            const std::string& name, const SkippedLines& skipped = {}) {
    if (samples.empty() && touch.empty()) {
        cmdline::writeError("quillo-pen: " + cmdline::escapeUnprintable(name) +
                            ": no pen or touch input to play\n");
        return statusBadInput;
    }
    // Scaling comes before the dry run branch, so the printed samples carry the same times a real
    // run would use.
    scaleInTime(samples, o.speed);
    scaleInTime(touch, o.speed);
    const Target target{o.desktop, o.screen};
    // A dry run is checked too, so it also fails with status 1 on an unknown screen. The whole
    // desktop needs no lookup.
    if (!target.desktop) {
        const auto [screen, err] = GetScreenSet().GetScreen(target.screen);
        if (err) {
            cmdline::writeError("quillo-pen: no screen " + std::to_string(target.screen) + ": " +
                                err.Text() + "\n");
            return statusFailed;
        }
    }
    if (o.dryRun) {
        // Written as it is made; the first failed write is the status.
        std::error_code written;
        // Once a write has failed, later pieces are dropped, so written keeps the first error and
        // not a later one.
        const auto write = [&written](std::string_view text) {
            if (!written) written = cmdline::writeOut(text);
        };
        if (o.json) {
            writeSamplesJson(samples, touch, target, skipped, write);
        } else {
            writeSamplesText(samples, touch, target, skipped, write);
        }
        if (written) {
            reportUnwritten(written);
            return statusOutputFailed;
        }
        return statusDone;
    }

    // The watch starts before a device can exist, so it already covers the time in which a pen or
    // finger may be down.
    watchForInterrupt();
    Devices devices;
    if (auto refusal = createDevices(samples, touch, target, devices)) {
        // The device made first lifts what it has and is released.
        devices = {};
        cmdline::writeError("quillo-pen: " + refusal->message + "\n");
        return refusal->status;
    }
    PlayResult result;
    {
        // The inner scope ends the progress line before the result or an error is written, so
        // their outputs do not mix.
        const std::int64_t endNs = endOf(samples, touch);
        ProgressLine progress(endNs);
        PlayOptions options;
        // Milliseconds become nanoseconds: the default of 50 gives 50,000,000.
        options.keepaliveNs = o.keepaliveMs * 1'000'000;
        options.interrupted = interruptRequested;
        options.progress = [&progress](const PlayProgress& p) { progress.show(p); };
        // play borrows the devices, which stay owned here. The pointer is null for a device that
        // was not made because it had no samples.
        result =
            play(samples, touch, {devices.pen.get(), devices.touch.get()}, systemClock(), options);
    }
    // Released before the result is written, so a slow or blocked output cannot keep a device in
    // use.
    devices = {};
    // Taken from the samples, since the devices are already gone at this point.
    const std::string lifted = liftedDevices(!samples.empty(), !touch.empty());
    const std::string liftedText = lifted + (touch.empty() ? " was lifted" : " were lifted");
    // The signal's name and status are fetched only for an interrupted run; otherwise stop keeps
    // its default values.
    const Interruption stop = result.interrupted ? interruption() : Interruption{};
    // The result is written even after a failed or interrupted run, ahead of the messages below.
    const std::error_code written = cmdline::writeOut(
        o.json ? resultJson(result, skipped, stop.name) : resultText(result, skipped));
    // A failed write does not return here, because a failed lift, a failed run and an interrupt
    // each decide the status first.
    if (written) reportUnwritten(written);
    // Never claim a lift that did not happen: the pen or a finger may still
    // be down.
    if (result.liftError) {
        // Only what failed to lift is named, with its error (both, when the
        // two differ).
        const std::string failed = liftedDevices(static_cast<bool>(result.penLiftError),
                                                 static_cast<bool>(result.touchLiftError));
        std::string why = result.liftError.Text();
        // Equal texts are said once. When they differ the touch text is added, which counts on
        // liftError holding the pen's.
        if (result.penLiftError && result.touchLiftError &&
            result.penLiftError.Text() != result.touchLiftError.Text()) {
            why += "; " + result.touchLiftError.Text();
        }
        // What stopped the run comes first and the lift second, so neither is lost. A run that
        // ended normally starts straight with "lifting".
        const std::string before =
            result.error ? result.error.Text() + "; lifting " + failed + " failed too: "
            : result.interrupted
                ? "interrupted by " + stop.name + "; lifting " + failed + " failed: "
                : "lifting " + failed + " failed: ";
        cmdline::writeError("quillo-pen: " + before + why + "\n" +
                            explained(result.error ? result.error : result.liftError));
        return statusFailed;
    }
    // Reached only without a lift error, which is what lets the message say that the devices were
    // lifted.
    if (result.error) {
        cmdline::writeError("quillo-pen: " + result.error.Text() + "; " + liftedText + "\n" +
                            explained(result.error));
        return statusFailed;
    }
    if (result.interrupted) {
        cmdline::writeError("quillo-pen: interrupted by " + stop.name + "; " + liftedText + "\n");
        return stop.status;
    }
    return written ? statusOutputFailed : statusDone;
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
    CommandLine line;
    const CommandLineOutcome parsed = parseCommandLine(args, line);
    if (!parsed.run) {
        // Help and the version go through the same path as a bad command line. A status from the
        // parser wins; otherwise a failed write of the text gives 3.
        cmdline::writeError(parsed.err);
        const int written = writeResult(parsed.out);
        return parsed.status != statusDone ? parsed.status : written;
    }
    CommonOptions& common = line.common;
    const std::string& file = line.file;
    // Not const, because chooseFormat fills it in when no format was given; style is changed later
    // in the same way by the tilt.
    std::string& format = line.format;
    const std::vector<std::string>& pointArgs = line.pointArgs;
    PenStyle& style = line.style;
    const std::string& tilt = line.tilt;
    const std::optional<double>& durationMs = line.durationMs;

    if (!common.backend.empty()) {
        // Done before any branch, since screens too asks the library and should see the chosen
        // backend.
        if (Error err = SelectBackend(common.backend)) return refuse({statusBadInput, err.Text()});
    }

    // Moves are cut in the input's own time, which --speed then scales: at
    // this rate they come out at --rate.
    const double inputRateHz = common.rateHz / common.speed;

    if (line.command == Command::Screens) {
        const _VScreensData set = GetScreenSet();
        return writeResult(line.screensJson ? screensJson(set) : screensText(set));
    }

    if (line.command == Command::Play) {
        // Standard input is not read before its format is known.
        if (file == "-") {
            if (auto refusal = chooseFormat(file, format)) return refuse(*refusal);
        }
        // Declared out here because input may point to it and the reader uses it further down.
        std::ifstream opened;
        std::istream* input = nullptr;
        // A file is opened before its format is settled, so a missing file without a known
        // extension is reported as missing and not as of unknown format.
        if (auto refusal = openInput(file, opened, input)) return refuse(*refusal);
        if (auto refusal = chooseFormat(file, format)) return refuse(*refusal);
        const std::string name = file == "-" ? "stdin" : file;
        ReadOptions options;
        // With --rate 240 and --speed 2 this is 120 a second in the recording's time; played twice
        // as fast, that comes out at 240.
        options.rateHz = inputRateHz;
        options.area = areaOf({common.desktop, common.screen});
        if (memoryIsLimited()) options.parseThreads = 1;
        ReadResult read;
        try {
            read = format == "jsonl" ? readPointerEvents(*input, name, options)
                                     : readWebDriverActions(*input, name, options);
        } catch (const std::bad_alloc&) {
            return refuse({statusBadInput, name + ": not enough memory for its samples (up to " +
                                               std::to_string(maxSamples) + " are taken)"});
        } catch (const std::ios_base::failure& e) {
            // A code in the iostream category is not a system error number, so only other
            // categories are put into the system's words.
            const bool systemError = e.code().category() != std::iostream_category();
            return refuse({statusBadInput,
                           "cannot read " + cmdline::quote(file) + ": " +
                               (systemError ? openFailure(e.code().value()) : "a read failed")});
        }
        if (read.error) return refuse({statusBadInput, read.error.Text()});
        // Handled apart from reading, because here the samples were already read and the message
        // has to say that playing them ran short.
        try {
            return perform(std::move(read.samples), std::move(read.touch), common, name,
                           read.skipped);
        } catch (const std::bad_alloc&) {
            return refuse({statusBadInput, name + ": not enough memory to play it"});
        }
    }

    if (line.command == Command::Draw) {
        std::vector<Point> points;
        if (auto refusal = parsePoints(pointArgs, points)) return refuse(*refusal);
        if (!tilt.empty()) {
            // The tilt shares the point reader with bounds of -90 and 90, so "100,0" is refused.
            // Without --tilt the style keeps its values.
            if (auto refusal = parsePoint(tilt, "--tilt X,Y in whole degrees from -90 to 90", -90,
                                          90, style.tiltX, style.tiltY)) {
                return refuse(*refusal);
            }
        }
        const std::int64_t durationNs =
            durationMs ? std::llround(*durationMs * 1e6) : naturalDurationNs(points);
        // Estimates the samples before any are built, so an overlong stroke takes no memory. Two
        // seconds at 240 Hz with 3 points come to 480 + 3 = 483. The sum is done in doubles, where
        // a large product cannot wrap round.
        if (durationNs >= maxRunNs || static_cast<double>(durationNs) * inputRateHz / 1e9 +
                                              static_cast<double>(points.size()) >
                                          static_cast<double>(maxSamples)) {
            return refuse({statusBadInput, "the stroke is too long: more than " +
                                               std::to_string(maxSamples) + " samples"});
        }
        const std::optional<Area> area = areaOf({common.desktop, common.screen});
        // The given points are checked before the stroke is built, so a bad one is named as it was
        // typed.
        for (const Point& p : points) {
            if (auto refusal = outsideArea(p, area, "draw: point ")) return refuse(*refusal);
        }
        PenSequence stroke = drawStroke(points, style, durationNs, inputRateHz);
        // Between screens of the desktop a straight stroke can pass where no
        // screen is.
        for (const PenSample& sample : stroke) {
            if (auto refusal = outsideArea({sample.state.X, sample.state.Y}, area,
                                           "draw: the stroke passes where no screen is: ")) {
                return refuse(*refusal);
            }
        }
        return perform(std::move(stroke), {}, common, "draw");
    }

    if (line.command == Command::Touch) {
        std::vector<std::vector<Point>> paths;
        for (const std::string& arg : pointArgs) {
            std::vector<Point> path;
            // Each argument is read alone, so each finger needs a point of its own. "10,10 50,10"
            // is one finger that moves; the same points as two arguments are two fingers.
            if (auto refusal = parsePoints({arg}, path)) return refuse(*refusal);
            paths.push_back(std::move(path));
        }
        if (paths.size() > maxTouchContacts) {
            return refuse({statusBadInput,
                           "touch: expected at most " + std::to_string(maxTouchContacts) +
                               " fingers (one path each), not " + std::to_string(paths.size())});
        }
        std::int64_t durationNs = 0;
        if (durationMs) {
            durationNs = std::llround(*durationMs * 1e6);
        } else {
            // Without a given duration the path with the longest natural time sets it for the
            // whole gesture.
            for (const std::vector<Point>& path : paths) {
                durationNs = std::max(durationNs, naturalDurationNs(path));
            }
        }
        // The points of all paths are summed for the estimate below. One second at 240 Hz with two
        // fingers of two points each gives (240 + 4 + 3) * 2 = 494 samples.
        double points = 0;
        for (const std::vector<Point>& path : paths) points += static_cast<double>(path.size());
        // A frame for every step and every point of any path, each holding
        // every finger.
        if (durationNs >= maxRunNs ||
            (static_cast<double>(durationNs) * inputRateHz / 1e9 + points + 3) *
                    static_cast<double>(paths.size()) >
                static_cast<double>(maxSamples)) {
            return refuse({statusBadInput, "the gesture is too long: more than " +
                                               std::to_string(maxSamples) + " samples"});
        }
        const std::optional<Area> area = areaOf({common.desktop, common.screen});
        for (const std::vector<Point>& path : paths) {
            for (const Point& p : path) {
                if (auto refusal = outsideArea(p, area, "touch: point ")) return refuse(*refusal);
            }
        }
        TouchSequence gesture = touchGesture(paths, style.pressure, durationNs, inputRateHz);
        // Between screens of the desktop a straight move can pass where no
        // screen is.
        for (const TouchSample& sample : gesture) {
            if (auto refusal = outsideArea({sample.contact.X, sample.contact.Y}, area,
                                           "touch: a finger passes where no screen is: ")) {
                return refuse(*refusal);
            }
        }
        return perform({}, std::move(gesture), common, "touch");
    }

    // Whatever the branches above did not take is handled as a tap.
    if (auto refusal = outsideArea({line.tapX, line.tapY}, areaOf({common.desktop, common.screen}),
                                   "tap: position ")) {
        return refuse(*refusal);
    }
    const std::int64_t holdNs = std::llround(line.holdMs * 1e6);
    // A finger's tap takes its pressure from the command line's style and, unlike the pen's, no
    // sampling rate.
    if (line.tapTouch) {
        return perform({}, touchTap({line.tapX, line.tapY}, style.pressure, holdNs), common, "tap");
    }
    // The pen's tap starts from a default style, and only the barrel button is carried over from
    // the command line.
    PenStyle tapStyle;
    tapStyle.barrel = line.tapBarrel;
    return perform(tap({line.tapX, line.tapY}, tapStyle, holdNs, inputRateHz), {}, common, "tap");
}

}  // namespace quillo::pen
