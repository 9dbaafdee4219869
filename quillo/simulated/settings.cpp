// Parsing of the simulated desktop's environment settings.
#include <algorithm>
#include <charconv>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "cmdline/quote.h"
#include "simulated/simulated_desktop.h"
#include "simulated/simulated_functions.h"

namespace quillo::sim {
namespace {

// Turns the text of the simulated desktop's settings into values, or into an error string that
// quotes the offending text. Lists are cut by entries into views of the caller's text, and each
// entry is then checked by readDisplay or isPlatformFunction; single numbers go through
// parseUint32. The first bad entry ends a parse, so a caller gets the whole list or an error,
// never a part. Nothing here keeps state between calls.
#define QUILLO_SIM_FUNCTION_NAME(name, module, result, parameters) #name,
// Built from the same macro list as the functions themselves, so a name added there is accepted by
// parseMissing and shown in its error without a change here.
constexpr std::string_view platformFunctionNames[] = {
    QUILLO_SIM_FUNCTIONS(QUILLO_SIM_FUNCTION_NAME)};
#undef QUILLO_SIM_FUNCTION_NAME

bool isPlatformFunction(std::string_view name) {
    // Compares whole names, case and spaces included.
    return std::find(std::begin(platformFunctionNames), std::end(platformFunctionNames), name) !=
           std::end(platformFunctionNames);
}

// "A, B, ...": the names as the settings error lists them.
std::string platformFunctionList() {
    std::string list;
    for (const std::string_view name : platformFunctionNames) {
        if (!list.empty()) list += ", ";
        list += name;
    }
    return list;
}

// Reads a whole decimal number of type T from `text`; false when `text` is
// not exactly such a number or does not fit T.
template <class T>
bool readNumber(std::string_view text, T& value) {
    // from_chars takes a minus only for signed types, so "-1" is refused for a width but read for
    // a position.
    if (text.empty() || text.front() == '+') return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Both tests are needed: "12a" parses without an error code but stops before the end, and by
    // then value already holds 12.
    return ec == std::errc{} && ptr == end;
}

// Splits "WIDTHxHEIGHT@X,Y" into its four numbers.
bool readDisplay(std::string_view entry, Display& display) {
    // Removed before the searches below, so their offsets count from the width.
    if (!entry.empty() && entry.front() == '~') {
        display.attached = false;
        entry.remove_prefix(1);
    }
    // For "1920x1080@-1920,0" these are 4, 9 and 15, which cuts out 1920, 1080, -1920 and 0. A
    // second comma stays in the last piece, where readNumber refuses it.
    const auto cross = entry.find('x');
    const auto at = entry.find('@');
    const auto comma = entry.find(',');
    // The order also keeps the lengths computed below from wrapping around, as they would for
    // "100@50x1,2".
    if (cross == std::string_view::npos || at == std::string_view::npos ||
        comma == std::string_view::npos || !(cross < at && at < comma)) {
        return false;
    }
    // A display has at least one pixel each way.
    return readNumber(entry.substr(0, cross), display.width) && display.width > 0 &&
           readNumber(entry.substr(cross + 1, at - cross - 1), display.height) &&
           display.height > 0 && readNumber(entry.substr(at + 1, comma - at - 1), display.x) &&
           readNumber(entry.substr(comma + 1), display.y);
}

// The entries of a separated list; an empty text is no entry at all.
std::vector<std::string_view> entries(std::string_view text, char separator) {
    std::vector<std::string_view> result;
    if (text.empty()) return result;
    for (std::size_t start = 0;;) {
        const auto end = text.find(separator, start);
        // On the last entry end is npos, and substr clamps the huge length to the rest of the
        // text. Empty pieces are kept: "a;;b" gives three entries and "a;" gives two, so a stray
        // separator reaches the callers as a bad entry.
        result.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return result;
        start = end + 1;
    }
}

// A setting that holds one unsigned 32-bit number; `expected` names what
// it stands for in the message.
std::variant<std::uint32_t, std::string> parseUint32(std::string_view variable,
                                                     std::string_view text,
                                                     std::string_view expected) {
    std::uint32_t value = 0;
    if (!readNumber(text, value)) {
        return std::string(variable) + ": bad value " + cmdline::quote(text) + " (expected " +
               std::string(expected) + " of 0 to 4294967295)";
    }
    return value;
}

}  // namespace

std::variant<std::vector<Display>, std::string> parseDisplays(std::string_view text) {
    // An empty text gives an empty list, not a default display.
    std::vector<Display> displays;
    for (const std::string_view entry : entries(text, ';')) {
        Display display;
        if (!readDisplay(entry, display)) {
            return "QUILLO_SIM_DISPLAYS: bad entry " + cmdline::quote(entry) +
                   " (expected WIDTHxHEIGHT@X,Y with sizes of 1 to 4294967295 and positions of "
                   "-2147483648 to 2147483647, '~' first for a detached device)";
        }
        displays.push_back(display);
    }
    return displays;
}

std::variant<std::uint32_t, std::string> parseErrorCode(std::string_view variable,
                                                        std::string_view text) {
    return parseUint32(variable, text, "an error code");
}

std::variant<std::uint32_t, std::string> parseCount(std::string_view variable,
                                                    std::string_view text) {
    return parseUint32(variable, text, "a number");
}

std::variant<std::uint32_t, std::string> parseMicroseconds(std::string_view variable,
                                                           std::string_view text) {
    return parseUint32(variable, text, "microseconds");
}

std::variant<std::set<std::string>, std::string> parseMissing(std::string_view text) {
    std::set<std::string> missing;
    for (const std::string_view name : entries(text, ',')) {
        if (!isPlatformFunction(name)) {
            return "QUILLO_SIM_MISSING: bad entry " + cmdline::quote(name) +
                   " (expected names of platform functions: " + platformFunctionList() + ")";
        }
        // A name listed twice is kept once.
        missing.emplace(name);
    }
    return missing;
}

}  // namespace quillo::sim
