// The simulated desktop's settings. The first input byte picks the setting,
// the rest is its text. A text is either read whole, and then to the values
// it spells, or refused with one clear line that names the variable and
// quotes the first bad entry; nothing is silently dropped or defaulted.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cmdline/quote.h"
#include "fuzz_check.h"
#include "simulated/simulated_desktop.h"
#include "windows/platform_function_table.h"

namespace {

using quillo::sim::Display;

// An empty text has no parts, but a separator at either end or two in a row gives an empty part:
// "a;" splits into "a" and "". Callers therefore accept an unset list, yet refuse a trailing
// separator. The parts are views into the caller's text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    if (text.empty()) return parts;
    for (;;) {
        const auto at = text.find(separator);
        // On the last part `at` is npos, so substr takes all that is left; the push has to come
        // before the return or that part would be lost.
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// Reads "[-]digits" from the front of `text` up to `stop` (or its end),
// within [low, high]; the reading position moves past it.
std::optional<std::int64_t> readDecimal(std::string_view& text, std::optional<char> stop, bool sign,
                                        std::int64_t low, std::int64_t high) {
    bool negative = false;
    // Where no sign is allowed the '-' stays in place, no digit is found and the text is refused.
    // A lone "-" is refused as well, while "-0" reads as 0.
    if (sign && !text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    std::size_t digits = 0;
    __int128 value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        value = value * 10 + (text[digits] - '0');
        // Holding the value at 2^40 keeps any number of digits from overflowing, and it still lies
        // outside the widest range asked for, which ends at 2^32 - 1. The loop goes on counting,
        // so the whole run of digits is consumed.
        if (value > (static_cast<__int128>(1) << 40)) value = static_cast<__int128>(1) << 40;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    text.remove_prefix(digits);
    // The stop character must follow the digits directly and is consumed with them; without one,
    // anything left over makes the text bad, so "12 " is refused.
    if (stop) {
        if (text.empty() || text[0] != *stop) return std::nullopt;
        text.remove_prefix(1);
    } else if (!text.empty()) {
        return std::nullopt;
    }
    if (negative) value = -value;
    // The range is tested after the sign is applied, because the lower bound reaches one further
    // than the upper: -2147483648 is a valid position, 2147483648 is not.
    if (value < low || value > high) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

std::optional<Display> readDisplay(std::string_view entry) {
    Display d;
    if (!entry.empty() && entry[0] == '~') {
        d.attached = false;
        entry.remove_prefix(1);
    }
    constexpr std::int64_t sizeMax = 4294967295, posMin = -2147483648LL, posMax = 2147483647;
    // A display of no pixel is refused: it has nowhere for the pen to be.
    const auto w = readDecimal(entry, 'x', false, 1, sizeMax);
    // The four reads share `entry` and each moves it on, so each runs only if the one before
    // succeeded. "~1920x1080@-5,0" gives a detached display of 1920 by 1080 at -5,0.
    const auto h = w ? readDecimal(entry, '@', false, 1, sizeMax) : std::nullopt;
    const auto x = h ? readDecimal(entry, ',', true, posMin, posMax) : std::nullopt;
    const auto y = x ? readDecimal(entry, std::nullopt, true, posMin, posMax) : std::nullopt;
    if (!y) return std::nullopt;
    d.width = static_cast<std::uint32_t>(*w);
    d.height = static_cast<std::uint32_t>(*h);
    d.x = static_cast<std::int32_t>(*x);
    d.y = static_cast<std::int32_t>(*y);
    return d;
}

void checkMessage(const std::string& message, const std::string& start) {
    // The quoted entry must be followed directly by " (", so a message that quotes more or less
    // than the bad entry fails here.
    fuzz::check(message.starts_with(start + " ("), "the message quotes the bad entry", message);
    for (const char c : message) {
        // Without the cast, a byte of 0x80 or more would be negative where char is signed and
        // would fail the test below; only control characters and DEL are meant to.
        const auto byte = static_cast<unsigned char>(c);
        fuzz::check(byte >= 0x20 && byte != 0x7F, "the message is one clean line", message);
    }
}

void checkDisplays(std::string_view text) {
    const auto parsed = quillo::sim::parseDisplays(text);
    std::vector<Display> expected;
    // Entries are judged in order and the first bad one ends the check, since that is the one the
    // message has to quote. An empty text has no entries and must parse to an empty list.
    for (const std::string_view entry : split(text, ';')) {
        const std::optional<Display> d = readDisplay(entry);
        if (!d) {
            fuzz::check(std::holds_alternative<std::string>(parsed), "a bad display is refused");
            checkMessage(std::get<std::string>(parsed),
                         "QUILLO_SIM_DISPLAYS: bad entry " + cmdline::quote(entry));
            return;
        }
        expected.push_back(*d);
    }
    fuzz::check(std::holds_alternative<std::vector<Display>>(parsed), "good displays are read");
    fuzz::check(std::get<std::vector<Display>>(parsed) == expected,
                "the displays are the ones written");
}

// The number-valued settings (an error code, a count of injections, a time
// in microseconds) read the same way: a decimal number of 0 to 4294967295,
// or a refusal.
void checkNumber(std::string_view variable, std::string_view text,
                 const std::variant<std::uint32_t, std::string>& parsed) {
    // readDecimal moves the view it is given, so it works on a copy; the message below needs the
    // whole text.
    std::string_view rest = text;
    const auto number = readDecimal(rest, std::nullopt, false, 0, 4294967295);
    if (!number) {
        fuzz::check(std::holds_alternative<std::string>(parsed), "a bad number is refused");
        checkMessage(std::get<std::string>(parsed),
                     std::string(variable) + ": bad value " + cmdline::quote(text));
        return;
    }
    fuzz::check(std::holds_alternative<std::uint32_t>(parsed), "a good number is read");
    fuzz::check(std::get<std::uint32_t>(parsed) == *number, "the number is the one written");
}

void checkMissing(std::string_view text) {
// Turns each row of the platform function table into its name as a string, so the accepted names
// follow the table without a second list to maintain.
#define QUILLO_FUZZ_FUNCTION_NAME(name, module, result, parameters) #name,
    static const std::set<std::string, std::less<>> known = {
        QUILLO_PLATFORM_FUNCTIONS(QUILLO_FUZZ_FUNCTION_NAME)};
#undef QUILLO_FUZZ_FUNCTION_NAME
    const auto parsed = quillo::sim::parseMissing(text);
    std::set<std::string> expected;
    for (const std::string_view name : split(text, ',')) {
        if (!known.contains(name)) {
            fuzz::check(std::holds_alternative<std::string>(parsed), "an unknown name is refused");
            checkMessage(std::get<std::string>(parsed),
                         "QUILLO_SIM_MISSING: bad entry " + cmdline::quote(name));
            return;
        }
        // A repeated name is accepted and collapses in the set: "A,A" with a known A expects just
        // one entry, in contrast to displays, where duplicates are kept.
        expected.emplace(name);
    }
    fuzz::check(std::holds_alternative<std::set<std::string>>(parsed), "known names are read");
    fuzz::check(std::get<std::set<std::string>>(parsed) == expected,
                "the names are the ones written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // An input of one byte leaves an empty text, which is valid for the two lists but refused as a
    // number.
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    // The remainder spreads all byte values over the five settings: 7 leads to case 2, and a
    // remainder of 4 falls to the default.
    switch (data[0] % 5) {
        case 0:
            checkDisplays(text);
            break;
        case 1:
            checkNumber("QUILLO_SIM_INJECT_ERROR", text,
                        quillo::sim::parseErrorCode("QUILLO_SIM_INJECT_ERROR", text));
            break;
        case 2:
            checkMissing(text);
            break;
        case 3:
            checkNumber("QUILLO_SIM_INJECT_ERROR_AFTER", text,
                        quillo::sim::parseCount("QUILLO_SIM_INJECT_ERROR_AFTER", text));
            break;
        default:
            checkNumber("QUILLO_SIM_NOT_READY_US", text,
                        quillo::sim::parseMicroseconds("QUILLO_SIM_NOT_READY_US", text));
            break;
    }
    return 0;
}
