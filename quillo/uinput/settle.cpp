// The setting of a new tablet's wait before its first frame.
#include "uinput/settle.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "cmdline/quote.h"

namespace quillo::uinput {

// Reads the settle time from the environment. tabletSettleFromEnvironment takes the default when
// the variable is unset and otherwise leaves the checking to parseSettleSetting, which returns
// either the wait or a message.
std::variant<std::chrono::milliseconds, std::string> parseSettleSetting(std::string_view text) {
    long long value = -1;
    const char* end = text.data() + text.size();
    // from_chars accepts a minus sign, so without this test "-0" would pass as 0.
    const bool digitsOnly = !text.empty() && text.front() >= '0' && text.front() <= '9';
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // "60000" passes and "60001" is too long; "250ms" fails because parsing stops before the end.
    if (!digitsOnly || ec != std::errc{} || ptr != end || value > longestTabletSettle.count()) {
        return "QUILLO_UINPUT_SETTLE_MS: bad value " + cmdline::quote(text) +
               " (expected whole milliseconds from 0 to " +
               std::to_string(longestTabletSettle.count()) + ")";
    }
    return std::chrono::milliseconds(value);
}

std::chrono::milliseconds tabletSettleFromEnvironment() {
    const char* text = std::getenv("QUILLO_UINPUT_SETTLE_MS");
    if (text == nullptr) return defaultTabletSettle;
    auto parsed = parseSettleSetting(text);
    if (auto* message = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "quillo: %s\n", message->c_str());
        std::exit(2);
    }
    return std::get<std::chrono::milliseconds>(parsed);
}

}  // namespace quillo::uinput
