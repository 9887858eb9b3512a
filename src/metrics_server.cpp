/*
 * Serves the latest published text at /metrics over HTTP, through a libmicrohttpd that is opened
 * at run time. start loads the library, binds and listens on a socket, and hands it to a daemon
 * with a thread of its own. That thread calls on_request, which fetches the text through page,
 * while publish replaces it from the program's side; the two share page_ under lock_. The
 * destructor stops the daemon.
 */
#include "metrics_server.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// libmicrohttpd brings GnuTLS and a dozen libraries more, whose loading and
// initialisers every run of pathfinch-cli would pay for at start-up; only
// --metrics needs them, so the library is opened when its server starts.
constexpr const char* http_library_name = "libmicrohttpd.so.12";

// The pointers take their types from the library's header through decltype, which does not
// evaluate its operand and so creates no link-time need for the library. They may be called only
// when error is empty.
struct http_library {
    decltype(&MHD_start_daemon) start_daemon = nullptr;
    decltype(&MHD_stop_daemon) stop_daemon = nullptr;
    decltype(&MHD_create_response_from_buffer) create_response = nullptr;
    decltype(&MHD_add_response_header) add_header = nullptr;
    decltype(&MHD_queue_response) queue_response = nullptr;
    decltype(&MHD_destroy_response) destroy_response = nullptr;
    std::string error;  // why it could not be opened; empty when it was
};

// Keeps only the first missing name in error, so a caller can resolve several functions in a row
// and check error once at the end.
template <typename Function>
bool resolve(void* handle, const char* name, Function& to, std::string& error)
{
    to = reinterpret_cast<Function>(dlsym(handle, name));
    if (to == nullptr && error.empty()) error = std::string(http_library_name) + " has no " + name;
    return to != nullptr;
}

http_library open_http_library()
{
    http_library lib;
    // RTLD_NOW binds the library's functions at once, so an unresolved one fails here with a
    // message instead of at a later call.
    void* handle = dlopen(http_library_name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror clears its message when read, so it is called once and the result kept; it may
        // be null.
        const char* why = dlerror();
        lib.error = why != nullptr ? why : std::string("cannot open ") + http_library_name;
        return lib;
    }
    std::string& error = lib.error;
    resolve(handle, "MHD_start_daemon", lib.start_daemon, error);
    resolve(handle, "MHD_stop_daemon", lib.stop_daemon, error);
    resolve(handle, "MHD_create_response_from_buffer", lib.create_response, error);
    resolve(handle, "MHD_add_response_header", lib.add_header, error);
    resolve(handle, "MHD_queue_response", lib.queue_response, error);
    resolve(handle, "MHD_destroy_response", lib.destroy_response, error);
    return lib;  // the handle stays open for the life of the process
}

const http_library& http()
{
    // Initialised once, on the first call, even if threads race. A failure is kept as well: later
    // calls report the same error without trying again.
    static const http_library lib = open_http_library();
    return lib;
}

constexpr const char* content_type = "text/plain; version=0.0.4; charset=utf-8";

MHD_Result send_text(MHD_Connection* connection, unsigned status, const std::string& text)
{
    // MUST_COPY makes the library take its own copy, since text is often a temporary that is gone
    // before the response has been sent.
    MHD_Response* response = http().create_response(
        text.size(), const_cast<char*>(text.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return MHD_NO;
    http().add_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, content_type);
    const MHD_Result queued = http().queue_response(connection, status, response);
    // Drops only this function's reference. A queued response is kept alive by the library until
    // it is sent, so this is right whether or not queueing succeeded.
    http().destroy_response(response);
    return queued;
}

// Runs on the daemon's thread; server is the pointer that start passed to start_daemon. HEAD takes
// the same path as GET, and the library leaves out the body.
MHD_Result on_request(void* server, MHD_Connection* connection, const char* url,
                      const char* method, const char*, const char*, size_t*, void**)
{
    if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0)
        return send_text(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET\n");
    if (std::strcmp(url, "/metrics") != 0)
        return send_text(connection, MHD_HTTP_NOT_FOUND, "pathfinch-cli serves /metrics\n");
    return send_text(connection, MHD_HTTP_OK, static_cast<metrics_server*>(server)->page());
}

}  // namespace

metrics_server::~metrics_server()
{
    // Stopping waits for the daemon's thread, so no request can still be using lock_ or page_ when
    // they are destroyed. The null check also keeps a server that never started from loading the
    // library here.
    if (daemon_ != nullptr) http().stop_daemon(daemon_);
}

// The socket is bound here rather than by libmicrohttpd, so that a refusal
// comes with the system's own reason.
bool metrics_server::start(const std::string& address, uint16_t port, bool ipv6,
                           std::string& error)
{
    // The first use of http() loads the library, before there is a socket to clean up.
    if (!http().error.empty()) {
        error = "the HTTP server library cannot be loaded: " + http().error;
        return false;
    }
    const int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const int on = 1;
    // Lets a restarted program bind again while connections of the previous run linger in
    // TIME_WAIT; it has to be set before bind.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        inet_pton(AF_INET6, address.c_str(), &a->sin6_addr);
        // Keeps the IPv6 socket from also taking IPv4 connections, so the port stays free for a
        // separate IPv4 socket.
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&storage);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &a->sin_addr);
        length = sizeof *a;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(fd, 16) != 0) {
        // The reason is read before close, which may change errno.
        error = std::strerror(errno);
        close(fd);
        return false;
    }
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD;
    if (ipv6) flags |= MHD_USE_IPv6;
    // The port argument is 0 because the listening socket is passed in as an option. The daemon
    // keeps this, so the object must stay at its address while it runs. At most 32 connections are
    // held, each dropped after 10 idle seconds.
    daemon_ = http().start_daemon(flags, 0, nullptr, nullptr, &on_request, this,
                                  MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_CONNECTION_LIMIT, 32u,
                                  MHD_OPTION_CONNECTION_TIMEOUT, 10u, MHD_OPTION_END);
    if (daemon_ == nullptr) {
        error = "the HTTP server did not start";
        close(fd);
        return false;
    }
    return true;
}

// The whole text is replaced under the lock, so a request gets either the old page or the new one,
// not a mix.
void metrics_server::publish(std::string text)
{
    std::lock_guard<std::mutex> lock(lock_);
    page_ = std::move(text);
}

std::string metrics_server::page()
{
    std::lock_guard<std::mutex> lock(lock_);
    // The copy is made before the lock is released, so sending to a slow client does not hold up
    // publish.
    return page_;
}
