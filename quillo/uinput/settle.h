// How long a new tablet waits before its first frame. A new input device
// reaches its readers asynchronously: udev tags it, then the X server's or
// the compositor's libinput opens its event node, and frames sent before a
// reader opens the node never reach that reader.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <variant>

namespace quillo::uinput {

// The X server in the test machine (software emulation, one processor)
// opened a new tablet for reading up to 1.3 s after it was made, and up to
// 1.6 s with the rest of the test suite running beside it: most of it goes
// to libinput's reading of libwacom's tablet database.
inline constexpr std::chrono::milliseconds defaultTabletSettle{2500};
inline constexpr std::chrono::milliseconds longestTabletSettle{60000};

// The wait in QUILLO_UINPUT_SETTLE_MS, whole milliseconds from 0 (no wait)
// to 60000; or a message naming the setting and the entry.
std::variant<std::chrono::milliseconds, std::string> parseSettleSetting(std::string_view text);

// QUILLO_UINPUT_SETTLE_MS when set, else the default. A malformed setting
// ends the process with its message and status 2.
std::chrono::milliseconds tabletSettleFromEnvironment();

}  // namespace quillo::uinput
