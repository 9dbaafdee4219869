// The capabilities: validated by their table of keys, merged, matched
// against a desktop's pen and touch (no browser), and answered as the
// WebDriver text lists them, without "webSocketUrl", so that clients keep
// to the classic protocol.
#include "serve/capabilities.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace quillo::pen::serve {
namespace {

using nlohmann::json;

constexpr std::int64_t maxSafeInteger = 9'007'199'254'740'991;  // 2^53 - 1

bool isTimeout(const json& v) {
    return v.is_number_integer() && v.get<std::int64_t>() >= 0 &&
           v.get<std::int64_t>() <= maxSafeInteger;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

struct Invalid {
    std::string message;
};

// One capability checked by its key; the message when it is not valid.
std::optional<std::string> validateEntry(const std::string& name, const json& value) {
    const auto expect = [&](bool ok, const char* what) -> std::optional<std::string> {
        if (ok) return std::nullopt;
        return "capability \"" + name + "\": expected " + what;
    };
    if (name == "acceptInsecureCerts" || name == "strictFileInteractability" ||
        name == "setWindowRect" || name == "webSocketUrl") {
        return expect(value.is_boolean(), "true or false");
    }
    if (name == "browserName" || name == "browserVersion" || name == "platformName") {
        return expect(value.is_string(), "a string");
    }
    if (name == "pageLoadStrategy") {
        return expect(value == "none" || value == "eager" || value == "normal",
                      "\"none\", \"eager\" or \"normal\"");
    }
    if (name == "proxy") return expect(value.is_object(), "an object");
    if (name == "unhandledPromptBehavior") {
        return expect(value.is_string() || value.is_object(), "a string or an object");
    }
    if (name == "timeouts") {
        Timeouts unused;
        if (auto message = readTimeouts(value, unused))
            return "capability \"timeouts\": " + *message;
        return std::nullopt;
    }
    if (name == "quillo:screen") {
        return expect(value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
                          value.get<std::int64_t>() <= INT32_MAX,
                      "a screen number from 0");
    }
    if (name == "quillo:desktop") return expect(value.is_boolean(), "true or false");
    if (name.find(':') != std::string::npos) return std::nullopt;  // another's extension
    return "\"" + name + "\" is not a capability (an extension's name holds a colon)";
}

// A capabilities object validated, its null entries left out.
std::optional<json> validated(const json& caps, std::string& message) {
    if (!caps.is_object()) {
        message = "expected the capabilities to be objects";
        return std::nullopt;
    }
    json out = json::object();
    for (const auto& [name, value] : caps.items()) {
        if (value.is_null()) continue;
        if (auto m = validateEntry(name, value)) {
            message = *m;
            return std::nullopt;
        }
        out[name] = value;
    }
    if (out.contains("quillo:screen") && out.value("quillo:desktop", false)) {
        message = "capabilities \"quillo:screen\" and \"quillo:desktop\": expected one of them";
        return std::nullopt;
    }
    return out;
}

// Why this endpoint does not match the capabilities; empty when it does.
std::string mismatch(const json& caps, const Endpoint& endpoint) {
    if (caps.contains("browserName") && caps["browserName"] != "quillo") {
        return "quillo drives the desktop's pen and touch, not a browser: \"browserName\" " +
               caps["browserName"].dump() + " is not matched (leave it out)";
    }
    if (caps.contains("browserVersion") && caps["browserVersion"] != endpoint.version) {
        return "\"browserVersion\" " + caps["browserVersion"].dump() +
               " is not matched (quillo-pen is " + endpoint.version + ")";
    }
    if (caps.contains("platformName") &&
        lower(caps["platformName"].get<std::string>()) != endpoint.platformName) {
        return "\"platformName\" " + caps["platformName"].dump() + " is not matched (this is " +
               endpoint.platformName + ")";
    }
    if (caps.value("webSocketUrl", false)) {
        return "\"webSocketUrl\" is not matched: quillo-pen serves the classic protocol, not "
               "WebDriver BiDi";
    }
    if (caps.value("setWindowRect", false)) {
        return "\"setWindowRect\" is not matched: the screen's size is not quillo-pen's to set";
    }
    if (caps.contains("proxy") && !caps["proxy"].empty()) {
        const json& type = caps["proxy"].value("proxyType", json());
        if (type != "direct" && type != "system") {
            return "\"proxy\" is not matched: quillo-pen makes no connections";
        }
    }
    return "";
}

}  // namespace

json Timeouts::toJson() const {
    return {{"script", script ? nlohmann::json(*script) : nlohmann::json(nullptr)},
            {"pageLoad", pageLoad},
            {"implicit", implicit}};
}

std::optional<std::string> readTimeouts(const nlohmann::json& value, Timeouts& into) {
    if (!value.is_object()) return "expected an object of timeouts";
    Timeouts next = into;
    for (const auto& [name, v] : value.items()) {
        if (name == "script") {
            if (v.is_null()) {
                next.script.reset();
                continue;
            }
            if (!isTimeout(v)) return "\"script\": expected null or milliseconds from 0";
            next.script = v.get<std::int64_t>();
        } else if (name == "pageLoad" || name == "implicit") {
            if (!isTimeout(v)) return "\"" + name + "\": expected milliseconds from 0";
            (name == "pageLoad" ? next.pageLoad : next.implicit) = v.get<std::int64_t>();
        }
        // Other members are not timeouts, and WebDriver leaves them.
    }
    into = next;
    return std::nullopt;
}

CapabilitiesOutcome processCapabilities(const nlohmann::json& body, const Endpoint& endpoint) {
    CapabilitiesOutcome out;
    const auto invalid = [&out](std::string message) {
        out.code = ErrorCode::InvalidArgument;
        out.message = std::move(message);
        return out;
    };
    if (!body.is_object() || !body.contains("capabilities") || !body["capabilities"].is_object()) {
        return invalid("expected an object with a \"capabilities\" object");
    }
    const json& request = body["capabilities"];
    std::string message;
    const json alwaysInput = request.value("alwaysMatch", json::object());
    const auto always = validated(alwaysInput, message);
    if (!always) return invalid("\"alwaysMatch\": " + message);
    const json firstInput = request.value("firstMatch", json::array({json::object()}));
    if (!firstInput.is_array() || firstInput.empty()) {
        return invalid("\"firstMatch\": expected a list of at least one capabilities object");
    }
    std::vector<json> merged;
    for (std::size_t i = 0; i < firstInput.size(); ++i) {
        const auto first = validated(firstInput[i], message);
        if (!first) return invalid("\"firstMatch\"[" + std::to_string(i) + "]: " + message);
        json one = *always;
        for (const auto& [name, value] : first->items()) {
            if (one.contains(name)) {
                return invalid("\"firstMatch\"[" + std::to_string(i) + "]: \"" + name +
                               "\" is in \"alwaysMatch\" too");
            }
            one[name] = value;
        }
        merged.push_back(std::move(one));
    }
    std::string why;
    for (const json& caps : merged) {
        const std::string reason = mismatch(caps, endpoint);
        if (!reason.empty()) {
            if (why.empty()) why = reason;
            continue;
        }
        MatchedCapabilities matched;
        if (caps.contains("timeouts")) (void)readTimeouts(caps["timeouts"], matched.timeouts);
        matched.screen = endpoint.screen;
        matched.desktop = endpoint.desktop;
        if (caps.contains("quillo:screen")) {
            matched.screen = caps["quillo:screen"].get<std::int64_t>();
            matched.desktop = false;
        }
        if (caps.value("quillo:desktop", false)) matched.desktop = true;
        json answer = {
            {"browserName", "quillo"},
            {"browserVersion", endpoint.version},
            {"platformName", endpoint.platformName},
            {"acceptInsecureCerts", caps.value("acceptInsecureCerts", false)},
            {"pageLoadStrategy", caps.value("pageLoadStrategy", "normal")},
            {"proxy", json::object()},
            {"setWindowRect", false},
            {"strictFileInteractability", caps.value("strictFileInteractability", false)},
            {"timeouts", matched.timeouts.toJson()},
            {"unhandledPromptBehavior",
             caps.value("unhandledPromptBehavior", json("dismiss and notify"))}};
        for (const auto& [name, value] : caps.items()) {
            if (name.find(':') != std::string::npos) answer[name] = value;
        }
        answer["quillo:desktop"] = matched.desktop;
        if (!matched.desktop) answer["quillo:screen"] = matched.screen;
        matched.answer = answer.dump(-1, ' ', false, json::error_handler_t::replace);
        out.matched = std::move(matched);
        return out;
    }
    out.code = ErrorCode::SessionNotCreated;
    out.message = why;
    return out;
}

}  // namespace quillo::pen::serve
