// The transport on Boost.Beast over Boost.Asio: header-only, on Winsock in
// the Windows build and on POSIX sockets elsewhere. Every read has a
// deadline and a size limit; a request that breaks either, or that cannot
// be parsed, closes its connection and nothing else.
#include "serve/http_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>  // before Asio, whose C++20 coroutine support uses std::exchange

#include "cmdline/console.h"

namespace quillo::pen::serve {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Whether a POST body says it is JSON ("application/json", any parameters).
bool jsonContentType(std::string_view type) {
    const std::string value = lower(type.substr(0, type.find(';')));
    std::string_view trimmed = value;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
    return trimmed == "application/json";
}

// The session's commands, run one after another on one thread.
class Worker {
public:
    Worker() : thread_([this] { run(); }) {}
    ~Worker() { stop(); }

    void post(std::function<void()> job) {
        {
            const std::lock_guard lock(mutex_);
            if (stopping_) return;
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

    // The job under way ends; those waiting are dropped.
    void stop() {
        {
            const std::lock_guard lock(mutex_);
            if (stopping_) return;
            stopping_ = true;
            jobs_.clear();
        }
        wake_.notify_one();
        thread_.join();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

bool hostAllowed(const std::string& hostHeader, const std::string& listenHost, std::uint16_t port) {
    std::string name = hostHeader, portText;
    if (!name.empty() && name.front() == '[') {
        const std::size_t close = name.find(']');
        if (close == std::string::npos) return false;
        portText = name.substr(close + 1);
        name = name.substr(1, close - 1);
        if (!portText.empty()) {
            if (portText.front() != ':') return false;
            portText.erase(0, 1);
        }
    } else if (const std::size_t colon = name.rfind(':'); colon != std::string::npos) {
        portText = name.substr(colon + 1);
        name = name.substr(0, colon);
    }
    if (!portText.empty() && portText != std::to_string(port)) return false;
    name = lower(name);
    if (name == "localhost" || name == lower(listenHost)) return true;
    boost::system::error_code ec;
    (void)asio::ip::make_address(name, ec);
    return !ec;
}

struct HttpServer::Impl {
    HttpSettings settings;
    WebDriverEndpoint& endpoint;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::vector<std::thread> threads;
    Worker worker;
    std::uint16_t port = 0;
    std::mutex logMutex;

    Impl(HttpSettings s, WebDriverEndpoint& e) : settings(std::move(s)), endpoint(e) {}

    void accept();
    void log(const std::string& line) {
        const std::lock_guard lock(logMutex);
        cmdline::writeError(line);
    }
};

namespace {

using Request = http::request<http::string_body>;

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, HttpServer::Impl& server)
        : stream_(std::move(socket)), server_(server) {}

    void read() {
        parser_.emplace();
        parser_->body_limit(server_.settings.bodyLimit);
        parser_->header_limit(64 * 1024);
        // A kept-alive connection may wait long for its next request (a
        // test between its commands); a new one must bring its first soon.
        stream_.expires_after(served_ ? server_.settings.idleTimeout
                                      : server_.settings.readTimeout);
        http::async_read(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
    }

private:
    void onRead(beast::error_code ec) {
        if (ec == http::error::body_limit) {
            reply(refusal(413, "the body is longer than " +
                                   std::to_string(server_.settings.bodyLimit >> 20) +
                                   " MB; it was not read"),
                  false, "", "");
            return;
        }
        if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
            ec != http::error::end_of_stream && ec != http::error::partial_message) {
            reply(failure(ErrorCode::InvalidArgument, "not an HTTP request: " + ec.message()),
                  false, "", "");
            return;
        }
        if (ec) {
            close();
            return;
        }
        stream_.expires_never();
        started_ = std::chrono::steady_clock::now();
        Request request = parser_->release();
        const bool keepAlive = request.keep_alive();
        const std::string method(request.method_string());
        const std::string target(request.target());
        if (auto refused = screen(request)) {
            reply(*refused, false, method, target);
            return;
        }
        Routing routing = route(method, target);
        if (routing.refused) {
            reply(*routing.refused, keepAlive, method, target);
            return;
        }
        const Matched matched = *routing.matched;
        if (!WebDriverEndpoint::queued(matched.command)) {
            reply(server_.endpoint.handle(matched, request.body()), keepAlive, method, target);
            return;
        }
        server_.worker.post([self = shared_from_this(), matched, keepAlive, method, target,
                             body = std::move(request.body())] {
            Reply answer = self->server_.endpoint.handle(matched, body);
            asio::post(self->stream_.get_executor(),
                       [self, answer = std::move(answer), keepAlive, method, target] {
                           self->reply(answer, keepAlive, method, target);
                       });
        });
    }

    // Why a request is not served: a foreign Host or Origin, or a body
    // that does not say it is JSON.
    std::optional<Reply> screen(const Request& request) const {
        const auto host = request.find(http::field::host);
        if (host == request.end() ||
            !hostAllowed(std::string(host->value()), server_.settings.host, server_.port)) {
            return refusal(403,
                           "the Host header does not name this server (localhost or an "
                           "address of it)");
        }
        const auto origin = request.find(http::field::origin);
        if (origin != request.end()) {
            const std::string given(origin->value());
            bool allowed = false;
            for (const std::string& o : server_.settings.allowedOrigins) allowed |= o == given;
            if (!allowed) {
                return refusal(403, "requests from web pages (Origin " + given +
                                        ") are refused unless quillo-pen serve is given "
                                        "--allowed-origin");
            }
        }
        if (request.method() == http::verb::post && !request.body().empty()) {
            const auto type = request.find(http::field::content_type);
            if (type == request.end() || !jsonContentType(std::string(type->value()))) {
                return failure(ErrorCode::InvalidArgument,
                               "expected the body's Content-Type to be application/json");
            }
        }
        return std::nullopt;
    }

    void reply(const Reply& answer, bool keepAlive, const std::string& method,
               const std::string& target) {
        auto response = std::make_shared<http::response<http::string_body>>(
            static_cast<http::status>(answer.status), 11);
        response->set(http::field::content_type, "application/json; charset=utf-8");
        response->set(http::field::cache_control, "no-cache");
        response->keep_alive(keepAlive);
        response->body() = answer.body;
        response->prepare_payload();
        if (server_.settings.verbose) {
            const double ms = std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - started_)
                                  .count();
            char figure[32];
            std::snprintf(figure, sizeof figure, "%.1f", ms);
            server_.log("quillo-pen: " + (method.empty() ? std::string("-") : method) + " " +
                        (target.empty() ? std::string("-") : target) + " " +
                        std::to_string(answer.status) + " " + figure + " ms\n");
        }
        stream_.expires_after(server_.settings.readTimeout);
        http::async_write(
            stream_, *response,
            [self = shared_from_this(), response, keepAlive](beast::error_code ec, std::size_t) {
                if (ec || !keepAlive) {
                    self->close();
                    return;
                }
                self->served_ = true;
                self->read();
            });
    }

    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    beast::tcp_stream stream_;
    HttpServer::Impl& server_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::chrono::steady_clock::time_point started_;
    bool served_ = false;  // a request has been answered on this connection
};

}  // namespace

void HttpServer::Impl::accept() {
    acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (!ec) std::make_shared<Connection>(std::move(socket), *this)->read();
        accept();
    });
}

HttpServer::HttpServer(HttpSettings settings, WebDriverEndpoint& endpoint)
    : impl_(std::make_unique<Impl>(std::move(settings), endpoint)) {}

HttpServer::~HttpServer() { stop(); }

Error HttpServer::start() {
    boost::system::error_code ec;
    const asio::ip::address address = asio::ip::make_address(impl_->settings.host, ec);
    if (ec) return Error("not an IP address: " + impl_->settings.host);
    const tcp::endpoint where(address, impl_->settings.port);
    auto& acceptor = impl_->acceptor;
    if (acceptor.open(where.protocol(), ec); ec) return Error(ec.message());
#ifndef _WIN32
    // On Windows this option would let another program take the port too.
    acceptor.set_option(asio::socket_base::reuse_address(true), ec);
#endif
    if (acceptor.bind(where, ec); ec) {
        return Error("cannot listen on " + impl_->settings.host + " port " +
                     std::to_string(impl_->settings.port) + ": " + ec.message());
    }
    if (acceptor.listen(asio::socket_base::max_listen_connections, ec); ec) {
        return Error(ec.message());
    }
    impl_->port = acceptor.local_endpoint().port();
    impl_->accept();
    for (int i = 0; i < 2; ++i) impl_->threads.emplace_back([this] { impl_->io.run(); });
    return {};
}

std::uint16_t HttpServer::port() const { return impl_->port; }

void HttpServer::stop() {
    if (impl_->threads.empty()) return;
    asio::post(impl_->io, [this] {
        beast::error_code ignored;
        impl_->acceptor.close(ignored);
    });
    impl_->worker.stop();
    impl_->io.stop();
    for (std::thread& t : impl_->threads) t.join();
    impl_->threads.clear();
}

}  // namespace quillo::pen::serve
