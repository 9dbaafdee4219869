// The HTTP/1.1 transport of the WebDriver endpoint: it listens, reads each
// request within its limits, turns away requests that are not a local
// client's, and hands the rest to the endpoint, the session's commands one
// after another on a worker of their own so that Status answers meanwhile.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quillo/error.h"
#include "serve/endpoint.h"

namespace quillo::pen::serve {

struct HttpSettings {
    std::string host = "127.0.0.1";
    std::uint16_t port = 4723;  // 0: any free port
    // Origins a request may come from; any other Origin header is refused.
    std::vector<std::string> allowedOrigins;
    // A body longer than this is refused before it is read.
    std::size_t bodyLimit = std::size_t{64} << 20;
    // How long a new connection's first request may take to arrive whole,
    // and how long a kept-alive connection waits for its next.
    std::chrono::seconds readTimeout{30};
    std::chrono::seconds idleTimeout{600};
    bool verbose = false;  // one line a request on standard error
};

// Whether the Host header names this server: "localhost", an IP address,
// or the host it was told to listen on, with its port if it gives one.
bool hostAllowed(const std::string& hostHeader, const std::string& listenHost, std::uint16_t port);

class HttpServer {
public:
    HttpServer(HttpSettings settings, WebDriverEndpoint& endpoint);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and starts serving; the port is known from then on.
    Error start();
    std::uint16_t port() const;
    // Stops listening, lets the session's command under way end, and closes
    // every connection.
    void stop();

    struct Impl;  // the sockets, threads and worker, within http_server.cpp

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillo::pen::serve
