// The routes, as the WebDriver text lists them for these commands.
#include "serve/routes.h"

#include <vector>

namespace quillo::pen::serve {
namespace {

constexpr Route routeTable[] = {
    {"POST", "/session", CommandName::NewSession},
    {"DELETE", "/session/{sessionId}", CommandName::DeleteSession},
    {"GET", "/status", CommandName::Status},
    {"GET", "/session/{sessionId}/timeouts", CommandName::GetTimeouts},
    {"POST", "/session/{sessionId}/timeouts", CommandName::SetTimeouts},
    {"GET", "/session/{sessionId}/window", CommandName::GetWindowHandle},
    {"GET", "/session/{sessionId}/window/handles", CommandName::GetWindowHandles},
    {"GET", "/session/{sessionId}/window/rect", CommandName::GetWindowRect},
    {"POST", "/session/{sessionId}/actions", CommandName::PerformActions},
    {"DELETE", "/session/{sessionId}/actions", CommandName::ReleaseActions},
};

constexpr std::string_view sessionSegment = "{sessionId}";

std::vector<std::string_view> segments(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        if (path.front() == '/') {
            path.remove_prefix(1);
            continue;
        }
        const std::size_t end = std::min(path.find('/'), path.size());
        parts.push_back(path.substr(0, end));
        path.remove_prefix(end);
    }
    return parts;
}

// Whether `path` fits the template, and the session id it holds.
bool fits(std::string_view templ, const std::vector<std::string_view>& parts,
          std::string& sessionId) {
    const std::vector<std::string_view> wanted = segments(templ);
    if (wanted.size() != parts.size()) return false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (wanted[i] == sessionSegment) {
            sessionId = std::string(parts[i]);
        } else if (wanted[i] != parts[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::span<const Route> routes() { return routeTable; }

Routing route(std::string_view method, std::string_view path) {
    const std::size_t query = path.find('?');
    if (query != std::string_view::npos) path = path.substr(0, query);
    const std::vector<std::string_view> parts = segments(path);
    bool pathKnown = false;
    for (const Route& r : routeTable) {
        std::string sessionId;
        if (!fits(r.path, parts, sessionId)) continue;
        pathKnown = true;
        if (r.method == method) return {Matched{r.command, std::move(sessionId)}, std::nullopt};
    }
    if (pathKnown) {
        return {std::nullopt,
                failure(ErrorCode::UnknownMethod,
                        std::string(method) + " is not a method of " + std::string(path))};
    }
    return {std::nullopt,
            failure(ErrorCode::UnknownCommand, std::string(method) + " " + std::string(path) +
                                                   " is not a command quillo-pen serves")};
}

}  // namespace quillo::pen::serve
