// A New Session's capabilities processed as WebDriver says: "alwaysMatch"
// merged with each of "firstMatch", each validated, the first that this
// endpoint matches taken.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "serve/errors.h"

namespace quillo::pen::serve {

// What the endpoint is, for matching, and where positions land unless the
// capabilities say.
struct Endpoint {
    std::string platformName;  // "linux", "windows"
    std::string version;       // quillo-pen's
    std::int64_t screen = 0;
    bool desktop = false;
};

// The session's timeouts in milliseconds (null: none for script).
struct Timeouts {
    std::optional<std::int64_t> script = 30'000;
    std::int64_t pageLoad = 300'000;
    std::int64_t implicit = 0;

    nlohmann::json toJson() const;
};

// Reads a timeouts object over `into`; the message when it is not one.
std::optional<std::string> readTimeouts(const nlohmann::json& value, Timeouts& into);

struct MatchedCapabilities {
    std::string answer;  // the capabilities the New Session answer carries, as JSON
    Timeouts timeouts;
    // Where positions land: the endpoint's, or quillo's own capabilities'.
    std::int64_t screen = 0;
    bool desktop = false;
};

struct CapabilitiesOutcome {
    std::optional<MatchedCapabilities> matched;
    ErrorCode code = ErrorCode::SessionNotCreated;
    std::string message;
};

// `body` is the New Session request's body.
CapabilitiesOutcome processCapabilities(const nlohmann::json& body, const Endpoint& endpoint);

}  // namespace quillo::pen::serve
