// The WebDriver commands quillo-pen serves, and the one table of routes
// (method, path template, command) requests are matched against.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "serve/errors.h"

namespace quillo::pen::serve {

enum class CommandName : unsigned char {
    NewSession,
    DeleteSession,
    Status,
    GetTimeouts,
    SetTimeouts,
    GetWindowHandle,
    GetWindowHandles,
    GetWindowRect,
    PerformActions,
    ReleaseActions,
};

struct Route {
    std::string_view method;
    // Segments of the path; "{sessionId}" matches any one segment.
    std::string_view path;
    CommandName command;
};

std::span<const Route> routes();

// A request matched: its command and the session id of its path (empty
// when the path has none).
struct Matched {
    CommandName command = CommandName::Status;
    std::string sessionId;
};

// The route of `method` and `path`; "unknown command" for a path no route
// has, "unknown method" for a path whose routes take other methods.
struct Routing {
    std::optional<Matched> matched;
    std::optional<Reply> refused;
};
Routing route(std::string_view method, std::string_view path);

}  // namespace quillo::pen::serve
