// serve: the WebDriver endpoint on HTTP until the program is ended, then
// what the session held lifted and its devices released, said as play says
// it.
#include <chrono>
#include <thread>

#include "cmdline/console.h"
#include "commands/command_table.h"
#include "quillo/quillo.h"
#include "serve/endpoint.h"
#include "serve/http_server.h"
#include "system/system.h"

namespace quillo::pen {
namespace {

bool loopback(const std::string& host) {
    return host == "127.0.0.1" || host == "::1" || host == "localhost" || host.starts_with("127.");
}

std::string urlHost(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

std::string heldDevices(bool pen, bool touch) {
    if (pen && touch) return "the pen and the fingers were lifted";
    if (touch) return "the fingers were lifted";
    return "the pen was lifted";
}

}  // namespace

int runServe(CommandLine& line) {
    const CommonOptions& o = line.common;
    const Target target{o.desktop, o.screen};
    if (!areaOf(target)) {
        const auto [screen, err] = GetScreenSet().GetScreen(target.screen);
        return refuse({statusFailed, "no screen " + std::to_string(target.screen) +
                                         (err ? ": " + err.Text() : std::string())});
    }
    watchForInterrupt();
    serve::EndpointSettings settings;
    settings.session = {target, o.rateHz, o.keepaliveMs * 1'000'000,
                        o.normalPriority ? PriorityWish::Normal : PriorityWish::High};
    settings.sessionTimeout = std::chrono::seconds(line.serve.sessionTimeoutS);
    settings.interrupted = interruptRequested;
    serve::WebDriverEndpoint endpoint(settings);

    serve::HttpSettings http;
    http.host = line.serve.host == "localhost" ? "127.0.0.1" : line.serve.host;
    http.port = static_cast<std::uint16_t>(line.serve.port);
    http.allowedOrigins = line.serve.allowedOrigins;
    http.verbose = line.serve.verbose;
    serve::HttpServer server(http, endpoint);
    if (Error err = server.start()) return refuse({statusFailed, "cannot serve: " + err.Text()});
    if (!loopback(http.host)) {
        cmdline::writeError("quillo-pen: warning: listening on " + http.host +
                            ": anyone who can reach this port can drive this desktop's pen and "
                            "touch\n");
    }
    if (int status = writeResult("listening on http://" + urlHost(http.host) + ":" +
                                 std::to_string(server.port()) + "\n")) {
        return status;
    }

    auto nextExpiry = std::chrono::steady_clock::now();
    while (!interruptRequested()) {
        std::this_thread::sleep_for(interruptCheckInterval);
        if (std::chrono::steady_clock::now() >= nextExpiry) {
            endpoint.expireIdle();
            nextExpiry += std::chrono::seconds(1);
        }
    }
    server.stop();
    const serve::SessionEnd end = endpoint.shutDown();
    const Interruption stop = interruption();
    if (end.lifted.liftError) {
        cmdline::writeError("quillo-pen: interrupted by " + stop.name +
                            "; lifting failed: " + end.lifted.liftError.Text() + "\n");
        return statusFailed;
    }
    const std::string lifted =
        end.pen || end.touch ? "; " + heldDevices(end.pen, end.touch) : std::string();
    cmdline::writeError("quillo-pen: interrupted by " + stop.name + lifted + "\n");
    return stop.status;
}

}  // namespace quillo::pen
