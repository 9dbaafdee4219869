// The commands: New Session through capabilities, the session's own
// commands on it, Status beside them.
#include "serve/endpoint.h"

#include <nlohmann/json.hpp>
#include <random>

#include "quillo/quillo.h"
#include "system/system.h"

#ifndef QUILLO_VERSION
#define QUILLO_VERSION "0"
#endif

namespace quillo::pen::serve {
namespace {

using nlohmann::json;

#ifdef _WIN32
constexpr const char* platformName = "windows";
#else
constexpr const char* platformName = "linux";
#endif

std::string newSessionId() {
    std::random_device random;
    std::uniform_int_distribution<unsigned> digit(0, 15);
    std::string id;
    for (int i = 0; i < 32; ++i) id += "0123456789abcdef"[digit(random)];
    return id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" +
           id.substr(16, 4) + "-" + id.substr(20);
}

// A request's JSON body: an object; an empty body is an empty object.
std::optional<json> parseBody(const std::string& body, std::string& message) {
    if (body.empty()) return json::object();
    json parsed = json::parse(body, nullptr, false);
    if (parsed.is_discarded()) {
        message = "the body is not JSON";
        return std::nullopt;
    }
    if (!parsed.is_object()) {
        message = "expected the body to be a JSON object";
        return std::nullopt;
    }
    return parsed;
}

std::chrono::steady_clock::rep nowTicks() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

}  // namespace

WebDriverEndpoint::WebDriverEndpoint(EndpointSettings settings) : settings_(std::move(settings)) {}

WebDriverEndpoint::~WebDriverEndpoint() { (void)shutDown(); }

Reply WebDriverEndpoint::handle(const Matched& request, const std::string& body) {
    if (request.command == CommandName::Status) return status();
    const std::lock_guard lock(mutex_);
    busy_ = true;
    Reply reply =
        request.command == CommandName::NewSession ? newSession(body) : inSession(request, body);
    lastUsed_ = nowTicks();
    busy_ = false;
    return reply;
}

Reply WebDriverEndpoint::status() const {
    const bool ready = !sessionLives_;
    json value = {{"ready", ready},
                  {"message", ready ? "quillo-pen is ready for a new session"
                                    : "a session is running (one at a time)"},
                  {"build", {{"version", QUILLO_VERSION}}}};
    return success(value.dump());
}

Reply WebDriverEndpoint::newSession(const std::string& body) {
    if (session_) {
        return failure(ErrorCode::SessionNotCreated,
                       "a session is running already: quillo-pen drives one desktop, one session "
                       "at a time");
    }
    std::string message;
    const auto parsed = parseBody(body, message);
    if (!parsed) return failure(ErrorCode::InvalidArgument, message);
    SessionSettings settings = settings_.session;
    const CapabilitiesOutcome caps = processCapabilities(
        *parsed, {platformName, QUILLO_VERSION, settings.target.screen, settings.target.desktop});
    if (!caps.matched) return failure(caps.code, caps.message);
    settings.target = {caps.matched->desktop, caps.matched->screen};
    const std::optional<Area> area = areaOf(settings.target);
    if (!area) {
        const auto [screen, err] = GetScreenSet().GetScreen(settings.target.screen);
        return failure(ErrorCode::SessionNotCreated, "no screen " +
                                                         std::to_string(settings.target.screen) +
                                                         (err ? ": " + err.Text() : std::string()));
    }
    const std::string id = newSessionId();
    session_ = std::make_unique<Session>(id, settings, *area, caps.matched->timeouts);
    sessionLives_ = true;
    return success(R"({"sessionId":)" + json(id).dump() + R"(,"capabilities":)" +
                   caps.matched->answer + "}");
}

Reply WebDriverEndpoint::inSession(const Matched& request, const std::string& body) {
    if (!session_ || session_->id() != request.sessionId) {
        return failure(
            ErrorCode::InvalidSessionId,
            "no session " +
                json(request.sessionId).dump(-1, ' ', false, json::error_handler_t::replace));
    }
    switch (request.command) {
        case CommandName::DeleteSession: {
            SessionEnd end = session_->end();
            session_.reset();
            sessionLives_ = false;
            if (end.lifted.liftError) {
                return failure(ErrorCode::UnknownError,
                               "lifting failed: " + end.lifted.liftError.Text());
            }
            return success("null");
        }
        case CommandName::GetTimeouts:
            return success(session_->timeouts().toJson().dump());
        case CommandName::SetTimeouts: {
            std::string message;
            const auto parsed = parseBody(body, message);
            if (!parsed) return failure(ErrorCode::InvalidArgument, message);
            if (auto refused = readTimeouts(*parsed, session_->timeouts())) {
                return failure(ErrorCode::InvalidArgument, *refused);
            }
            return success("null");
        }
        // The one "window" is the area positions land in (WebdriverIO asks
        // for its handle as a session starts).
        case CommandName::GetWindowHandle:
            return success(json(session_->area().name).dump());
        case CommandName::GetWindowHandles:
            return success(json::array({session_->area().name}).dump());
        case CommandName::GetWindowRect: {
            const Area& area = session_->area();
            PixelRect bounds = area.rects.front();
            for (const PixelRect& r : area.rects) {
                bounds.left = std::min(bounds.left, r.left);
                bounds.top = std::min(bounds.top, r.top);
                bounds.right = std::max(bounds.right, r.right);
                bounds.bottom = std::max(bounds.bottom, r.bottom);
            }
            // Positions are the area's own pixels: a screen's from its corner.
            const bool desktop = area.name == "the desktop";
            return success(json{{"x", desktop ? bounds.left : 0},
                                {"y", desktop ? bounds.top : 0},
                                {"width", bounds.right - bounds.left},
                                {"height", bounds.bottom - bounds.top}}
                               .dump());
        }
        case CommandName::PerformActions: {
            std::string message;
            if (body.empty()) {
                return failure(ErrorCode::InvalidArgument,
                               "expected an object with an \"actions\" array");
            }
            return session_->performActions(body, settings_.interrupted);
        }
        case CommandName::ReleaseActions:
            return session_->releaseActions();
        default:
            return failure(ErrorCode::UnknownCommand, "not a session's command");
    }
}

void WebDriverEndpoint::expireIdle() {
    const auto idle = [this] {
        return std::chrono::steady_clock::duration(nowTicks() - lastUsed_) >=
               settings_.sessionTimeout;
    };
    if (!sessionLives_ || busy_ || !idle()) return;
    const std::lock_guard lock(mutex_);
    // A request may have come between the look and the lock.
    if (!session_ || !idle()) return;
    (void)session_->end();
    session_.reset();
    sessionLives_ = false;
}

SessionEnd WebDriverEndpoint::shutDown() {
    const std::lock_guard lock(mutex_);
    SessionEnd end;
    if (session_) {
        end = session_->end();
        session_.reset();
        sessionLives_ = false;
    }
    return end;
}

}  // namespace quillo::pen::serve
