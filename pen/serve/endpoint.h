// The WebDriver remote end without its transport: a request (method, path,
// body) matched against the routes and run as its command. One session at
// a time; its commands are run one after another, while Status answers at
// once.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "serve/errors.h"
#include "serve/routes.h"
#include "serve/session.h"

namespace quillo::pen::serve {

struct EndpointSettings {
    SessionSettings session;  // the command line's target, rate and keepalive
    std::chrono::seconds sessionTimeout{300};
    std::function<bool()> interrupted;  // true ends a perform under way
};

class WebDriverEndpoint {
public:
    explicit WebDriverEndpoint(EndpointSettings settings);
    ~WebDriverEndpoint();

    // Whether the command of this route waits for the session's turn.
    static bool queued(CommandName command) { return command != CommandName::Status; }

    Reply handle(const Matched& request, const std::string& body);

    // Deletes a session that has had no request for the timeout.
    void expireIdle();
    // Ends the session, if one lives: what it held lifted, its devices
    // released; the result says which it had (none without a session).
    SessionEnd shutDown();

private:
    Reply status() const;
    Reply newSession(const std::string& body);
    Reply inSession(const Matched& request, const std::string& body);

    EndpointSettings settings_;
    std::mutex mutex_;  // one command of the session at a time
    std::unique_ptr<Session> session_;
    std::atomic<bool> sessionLives_{false};
    std::atomic<std::chrono::steady_clock::rep> lastUsed_{0};
    std::atomic<bool> busy_{false};
};

}  // namespace quillo::pen::serve
