// The commands' shared reading of points, files and areas.
#include "commands/arguments.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <system_error>

#include "cmdline/console.h"
#include "cmdline/quote.h"

namespace quillo::pen {
namespace {

// Where a whole number of "X,Y" overflows a pixel position, as ": the
// number at column N is out of range"; empty when neither does.
std::string overflowColumn(std::string_view text) {
    constexpr double limit = 2147483647.0;
    // The bound includes text.size() so that an empty part after a final comma is still visited;
    // the next start then lies past the end and stops the loop.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(start, end - start);
        // Read as a double, so a number of twenty digits still has a value to compare with the
        // limit. One too large even for a double is caught by result_out_of_range.
        double value = 0;
        const auto [stop, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        // Fractions and exponents are left to the general message: "1.5" or "1e99" is not a whole
        // number, whatever its size.
        const bool whole = part.find_first_not_of("+-0123456789") == std::string_view::npos;
        if (ec != std::errc::invalid_argument && stop == part.data() + part.size() && whole &&
            !part.empty() && (ec == std::errc::result_out_of_range || std::abs(value) > limit)) {
            // Columns count from 1 over the whole text: in "10,9999999999" the second number
            // starts at index 3 and is reported at column 4.
            return ": the number at column " + std::to_string(start + 1) + " is out of range";
        }
        start = end + 1;
    }
    return "";
}

}  // namespace

int refuse(const Refusal& refusal) {
    cmdline::writeError("quillo-pen: " + cmdline::escapeUnprintable(refusal.message) + "\n");
    return refusal.status;
}

// `x` and `y` are written only on success. The bounds must themselves fit 32 bits, since the casts
// at the end rely on them.
std::optional<Refusal> parsePoint(const std::string& text, const std::string& what, double min,
                                  double max, std::int32_t& x, std::int32_t& y) {
    std::istringstream in(text);
    long long a = 0, b = 0;
    char comma = 0;
    // The peek refuses anything left after the second number, such as the "px" of "10,20px". A
    // number too large for long long fails the extraction itself.
    if (!(in >> a >> comma >> b) || comma != ',' || in.peek() != EOF || a < min || a > max ||
        b < min || b > max) {
        return Refusal{statusBadInput,
                       "expected " + what + ", not " + cmdline::quote(text) + overflowColumn(text)};
    }
    x = static_cast<std::int32_t>(a);
    y = static_cast<std::int32_t>(b);
    return std::nullopt;
}

// An argument may hold several points, so "1,2 3,4" followed by "5,6" gives three. Points read
// before a refusal stay in `points`.
std::optional<Refusal> parsePoints(const std::vector<std::string>& args,
                                   std::vector<Point>& points) {
    constexpr const char* expected = "points as X,Y in whole pixels";
    for (const std::string& arg : args) {
        std::istringstream words(arg);
        std::size_t count = 0;
        for (std::string word; words >> word; ++count) {
            Point p;
            if (auto refusal = parsePoint(word, expected, -2147483647.0, 2147483647.0, p.x, p.y)) {
                // "1 2" is two words, neither a point: the argument is named
                // beside the word.
                std::string rest;
                // True when the argument holds more than one word: either a word came before this
                // one, or another can still be read after it.
                if (count > 0 || (words >> rest)) {
                    refusal->message = std::string("expected ") + expected + ", not " +
                                       cmdline::quote(word) + " in " + cmdline::quote(arg) +
                                       overflowColumn(word);
                }
                return refusal;
            }
            points.push_back(p);
        }
    }
    // Reached with no arguments, and also when every argument is empty or blank, as such an
    // argument yields no word to refuse.
    if (points.empty()) return Refusal{statusBadInput, "expected at least one point X,Y"};
    return std::nullopt;
}

// The first letter is lowered because the text follows a colon in the message: "Permission denied"
// becomes "permission denied".
std::string openFailure(int error) {
    if (error == ENOENT) return "no such file";
    std::string why = std::generic_category().message(error);
    if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z') {
        why[0] = static_cast<char>(why[0] - 'A' + 'a');
    }
    return why;
}

// On success `input` may point at `file`, so the caller must keep `file` alive for as long as it
// reads.
std::optional<Refusal> openInput(const std::string& path, std::ifstream& file,
                                 std::istream*& input) {
    if (path == "-") {
        input = standardInput();
        if (input == nullptr) {
            return Refusal{statusBadInput, "standard input is closed"};
        }
        return std::nullopt;
    }
    // The path's bytes are taken as UTF-8; a plain narrow string would be read in the active code
    // page on Windows.
    const std::filesystem::path name(std::u8string(path.begin(), path.end()));
    std::error_code ec;
    // Asked before opening, because on some systems a folder opens for reading and fails only at
    // the first read. With the error code given, a failed query does not throw and falls through
    // to the open.
    if (std::filesystem::is_directory(name, ec)) {
        return Refusal{statusBadInput, "cannot open " + cmdline::quote(path) + ": it is a folder"};
    }
    // Cleared so that a failed open which sets no errno is not explained by an older error.
    errno = 0;
    file.open(name, std::ios::binary);
    if (!file) {
        // A name Windows cannot even hold (a quote, a newline) names no file
        // either; a path through a file ("x.jsonl/") or a loop of links says
        // what it is.
        const int error = errno == ENOTDIR || errno == ELOOP                 ? errno
                          : errno == 0 || !std::filesystem::exists(name, ec) ? ENOENT
                                                                             : errno;
        return Refusal{statusBadInput,
                       "cannot open " + cmdline::quote(path) + ": " + openFailure(error)};
    }
    input = &file;
    return std::nullopt;
}

std::string longestDuration(double longestMs, const CommonOptions& common) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g", common.rateHz);
    std::string text = "; at --rate " + std::string(rate);
    if (common.speed != 1) {
        char speed[32];
        std::snprintf(speed, sizeof speed, "%g", common.speed);
        text += " and --speed " + std::string(speed);
    }
    // Rounded down so that the suggested value never exceeds the bound: 16666666.67 is given as
    // 16666666. A negative bound is shown as 0.
    const auto whole = static_cast<long long>(std::max(0.0, std::floor(longestMs)));
    return text + ", --duration-ms up to " + std::to_string(whole);
}

std::optional<Refusal> outsideArea(Point p, const std::optional<Area>& area, const char* what) {
    // Without a known area every position is accepted.
    if (!area || area->contains(p.x, p.y)) return std::nullopt;
    return Refusal{statusBadInput, what + std::to_string(p.x) + "," + std::to_string(p.y) +
                                       " is outside " + area->describe()};
}

}  // namespace quillo::pen
