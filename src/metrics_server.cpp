/*
 * Serves the last published text over HTTP, from one thread that runs the library's event loop and
 * the guard in turn. start() binds the socket, starts the daemon without threads of its own, then
 * starts run(). The library's callbacks arrive inside run_wait(), so the guard, the refusal flag
 * and the verified passwords are used without a lock. Other threads meet this one at publish() and
 * take_log(), where lock_ covers page_ and log_.
 */
#include "metrics_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "metrics_http_library.h"

namespace {

constexpr const char* content_type = "text/plain; version=0.0.4; charset=utf-8";
// What one connection may hold of a request's head; a longer one is
// refused by the library at once.
constexpr size_t connection_memory = 32 * 1024;
// Room above the cap, so that a new connection is accepted and an old idle
// one closed rather than the new one refused.
constexpr unsigned spare_connections = 64;
// Longest wait of one turn of the loop: it bounds how late a timeout is noticed or a stop is
// obeyed.
constexpr int poll_ms = 100;

// Gives -1 when the library has no socket to tell; connection_opened() skips such a connection,
// and the guard ignores a number it does not know.
int socket_of(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info =
        http().connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    return info != nullptr ? info->connect_fd : -1;
}

std::string address_of(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info =
        http().connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    // The IPv6 length holds an IPv4 address as well; the question mark stays for an unknown family
    // or a missing address.
    char text[INET6_ADDRSTRLEN] = "?";
    if (info == nullptr || info->client_addr == nullptr)
        return text;
    const sockaddr* address = info->client_addr;
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                  sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                  sizeof text);
    return text;
}

MHD_Response* text_response(const std::string& text)
{
    // Copied by the library, since the page may be replaced while a slow client is still being
    // sent this one.
    MHD_Response* response =
        http().create_response(text.size(), const_cast<char*>(text.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr)
        return nullptr;
    http().add_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, content_type);
    // One request a connection: a client's time to send its request is
    // then counted from its connect, with no idle keep-alive to hold.
    http().add_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    return response;
}

MHD_Result send_text(MHD_Connection* connection, unsigned status, const std::string& text)
{
    MHD_Response* response = text_response(text);
    if (response == nullptr)
        return MHD_NO;
    const MHD_Result queued = http().queue_response(connection, status, response);
    // Drops only this function's reference; a queued response keeps one of its own until it is
    // sent.
    http().destroy_response(response);
    return queued;
}

// Answered on the first call, as soon as the head is in; the upload and the per-request pointer
// are not used.
MHD_Result on_request(void* server, MHD_Connection* connection, const char* url, const char* method,
                      const char*, const char*, size_t*, void**)
{
    return static_cast<MHD_Result>(
        static_cast<metrics_server*>(server)->answer(connection, url, method));
}

void on_connection(void* server, MHD_Connection* connection, void**,
                   MHD_ConnectionNotificationCode code)
{
    auto* self = static_cast<metrics_server*>(server);
    if (code == MHD_CONNECTION_NOTIFY_STARTED)
        self->connection_opened(connection);
    else
        self->connection_closed(connection);
}

void on_library_message(void* server, const char* format, va_list arguments)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    static_cast<metrics_server*>(server)->library_message(text);
}

// The socket is bound here rather than by libmicrohttpd, so that a refusal
// comes with the system's own reason.
int bound_socket(const std::string& address, uint16_t port, bool ipv6, std::string& error)
{
    const int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    const int on = 1;
    // Lets a restarted server bind while connections of the last run linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        inet_pton(AF_INET6, address.c_str(), &a->sin6_addr);
        // Keeps the IPv6 socket to IPv6, so that the same port can be bound for IPv4 beside it.
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&storage);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &a->sin_addr);
        length = sizeof *a;
    }
    // A full backlog would drop a scraper's SYN while a crowd connects.
    if (bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        listen(fd, SOMAXCONN) != 0) {
        // Read before close(), which may change errno.
        error = std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// The page is an empty string from the start, so that page() has something to give before the
// first publish().
metrics_server::metrics_server(metrics_limits limits)
    : page_(std::make_shared<const std::string>()), guard_(limits)
{
}

metrics_server::~metrics_server()
{
    // The runner uses the daemon, so it is joined before the daemon is stopped; the wait is about
    // one poll.
    stopping_ = true;
    if (runner_.joinable())
        runner_.join();
    if (daemon_ != nullptr)
        http().stop_daemon(daemon_);
}

bool metrics_server::start(const std::string& address, uint16_t port, bool ipv6,
                           const web_config& web, std::string& error)
{
    if (!http().error.empty()) {
        error = "the HTTP server library cannot be loaded: " + http().error;
        return false;
    }
    web_ = web;
    if (web_.tls()) {
        if (http().feature(MHD_FEATURE_TLS) != MHD_YES) {
            error = "the HTTP server library was built without TLS";
            return false;
        }
    }
    const int fd = bound_socket(address, port, ipv6, error);
    if (fd < 0)
        return false;
    if (!start_daemon(fd, ipv6, error)) {
        close(fd);
        return false;
    }
    runner_ = std::thread([this] { run(); });
    return true;
}

bool metrics_server::start_daemon(int fd, bool ipv6, std::string& error)
{
    unsigned flags = MHD_USE_EPOLL | MHD_USE_ERROR_LOG;
    if (ipv6)
        flags |= MHD_USE_IPv6;
    if (web_.tls())
        flags |= MHD_USE_TLS;
    // The options are passed as variable arguments, so each value must have the type the library
    // reads: unsigned for the two here, size_t for the memory limit. A cap of 512 gives a limit of
    // 576.
    const unsigned limit = static_cast<unsigned>(guard_.limits().cap) + spare_connections;
    // Set past the guard's own limit, so that the guard closes first and can tell why: 5000 ms
    // gives 6, and 5500 ms also 6.
    const unsigned idle_seconds =
        static_cast<unsigned>(guard_.limits().request_time.count() / 1000) + 1;
    const char* key = web_.tls() ? web_.key_pem.c_str() : nullptr;
    const char* cert = web_.tls() ? web_.cert_pem.c_str() : nullptr;
    // The TLS options come last: without TLS, MHD_OPTION_END ends the list
    // before them.
    // The logger comes first, so that it hears about every option.
    daemon_ = http().start_daemon(
        flags, 0, nullptr, nullptr, &on_request, this, MHD_OPTION_EXTERNAL_LOGGER,
        &on_library_message, this, MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_CONNECTION_LIMIT, limit,
        MHD_OPTION_CONNECTION_TIMEOUT, idle_seconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        connection_memory, MHD_OPTION_NOTIFY_CONNECTION, &on_connection, this,
        web_.tls() ? MHD_OPTION_HTTPS_MEM_KEY : MHD_OPTION_END, key, MHD_OPTION_HTTPS_MEM_CERT,
        cert, MHD_OPTION_END);
    if (daemon_ != nullptr) {
        start_messages_.clear();
        return true;
    }
    error = "the HTTP server did not start";
    for (std::string& message : start_messages_) {
        // Trailing newlines and full stops are cut so that the messages join into one line.
        while (!message.empty() && (message.back() == '\n' || message.back() == '.'))
            message.pop_back();
        error += ": " + message;
    }
    return false;
}

void metrics_server::run()
{
    while (!stopping_) {
        http().run_wait(daemon_, poll_ms);
        // Comes after the callbacks of this turn; the library notices the shutdown in a later one.
        close_sockets(guard_.due(metrics_guard::clock::now()));
        std::vector<std::string> lines = guard_.take_lines();
        if (lines.empty())
            continue;
        std::lock_guard<std::mutex> lock(lock_);
        log_.insert(log_.end(), lines.begin(), lines.end());
    }
}

// The library closes a connection whose socket was shut down at its next
// look at it; the socket stays its own to close, so no number is reused
// under it.
void metrics_server::close_sockets(const std::vector<int>& sockets)
{
    for (const int fd : sockets)
        shutdown(fd, SHUT_RDWR);
}

void metrics_server::connection_opened(MHD_Connection* connection)
{
    const int fd = socket_of(connection);
    if (fd < 0)
        return;
    close_sockets(guard_.opened(fd, address_of(connection), metrics_guard::clock::now()));
}

void metrics_server::connection_closed(MHD_Connection* connection)
{
    // The message that set the flag names no connection, so it is charged to the one closing now
    // and cleared for the next.
    guard_.closed(socket_of(connection), refusal_);
    refusal_ = false;
}

void metrics_server::library_message(const std::string& text)
{
    // daemon_ stays null until the library's start call returns, so what is said up to then is
    // kept, four messages at most, for the error text.
    if (daemon_ == nullptr) {
        if (start_messages_.size() < 4)
            start_messages_.push_back(text);
        return;
    }
    // The library's words when it answers a request it cannot read with an
    // error of its own and closes the connection.
    if (text.find("Closing connection") != std::string::npos ||
        text.find("too big") != std::string::npos || text.find("too long") != std::string::npos)
        refusal_ = true;
}

bool metrics_server::authorised(MHD_Connection* connection)
{
    if (!web_.authentication())
        return true;
    char* password = nullptr;
    char* user = http().basic_auth(connection, &password);
    bool ok = false;
    if (user != nullptr && password != nullptr) {
        // bcrypt is slow by design and would hold up the one thread at every scrape, so a password
        // that passed is compared as text from then on.
        const auto seen = verified_.find(user);
        if (seen != verified_.end() && seen->second == password) {
            ok = true;
        } else {
            // An unknown user costs a hash as a known one does, so that
            // the time taken does not tell which names exist.
            const std::string* hash = &web_.users.front().second;
            bool known = false;
            for (const auto& [name, its_hash] : web_.users)
                if (name == user) {
                    hash = &its_hash;
                    known = true;
                }
            // The hash is computed first: with known in front, an unknown name would skip it and
            // be answered sooner.
            ok = bcrypt_matches(password, *hash) && known;
            if (ok)
                verified_[user] = password;
        }
    }
    // Both strings are the library's allocations and go back to its own free; either can be null.
    if (user != nullptr)
        http().free(user);
    if (password != nullptr)
        http().free(password);
    return ok;
}

int metrics_server::answer(MHD_Connection* connection, const char* url, const char* method)
{
    // Marked before the password check: a client turned away for its password has still delivered
    // a request and is not closed as silent.
    guard_.request_started(socket_of(connection));
    if (!authorised(connection)) {
        MHD_Response* response = text_response("authentication needed\n");
        if (response == nullptr)
            return MHD_NO;
        const MHD_Result queued = http().queue_auth_fail(connection, "pathfinch", response);
        http().destroy_response(response);
        return queued;
    }
    if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0)
        return send_text(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET\n");
    if (std::strcmp(url, "/metrics") != 0)
        return send_text(connection, MHD_HTTP_NOT_FOUND, "pathfinch-cli serves /metrics\n");
    // The temporary pointer from page() holds the text until send_text() returns, even if a new
    // page is published meanwhile. HEAD gets the same response, of which the library sends just
    // the headers.
    return send_text(connection, MHD_HTTP_OK, *page());
}

void metrics_server::publish(std::string text)
{
    // Built outside the lock, so that the server waits only for the change of a pointer and not
    // for the text.
    auto next = std::make_shared<const std::string>(std::move(text));
    std::lock_guard<std::mutex> lock(lock_);
    page_ = std::move(next);
}

std::shared_ptr<const std::string> metrics_server::page()
{
    std::lock_guard<std::mutex> lock(lock_);
    return page_;
}

std::vector<std::string> metrics_server::take_log()
{
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<std::string> lines;
    lines.swap(log_);
    return lines;
}
