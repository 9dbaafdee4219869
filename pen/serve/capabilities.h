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

// What the endpoint is, for matching.
struct Endpoint {
    std::string platformName;  // "linux", "windows"
    std::string version;       // quillo-pen's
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
    nlohmann::json answer;  // the capabilities the New Session answer carries
    Timeouts timeouts;
    // quillo's own: where positions land, when the session says.
    std::optional<std::int64_t> screen;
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
