#include "metrics_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr const char* content_type = "text/plain; version=0.0.4; charset=utf-8";

MHD_Result send_text(MHD_Connection* connection, unsigned status, const std::string& text)
{
    MHD_Response* response = MHD_create_response_from_buffer(
        text.size(), const_cast<char*>(text.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, content_type);
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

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
    if (daemon_ != nullptr) MHD_stop_daemon(daemon_);
}

// The socket is bound here rather than by libmicrohttpd, so that a refusal
// comes with the system's own reason.
bool metrics_server::start(const std::string& address, uint16_t port, bool ipv6,
                           std::string& error)
{
    const int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        inet_pton(AF_INET6, address.c_str(), &a->sin6_addr);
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
        error = std::strerror(errno);
        close(fd);
        return false;
    }
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD;
    if (ipv6) flags |= MHD_USE_IPv6;
    daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, &on_request, this,
                               MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_CONNECTION_LIMIT, 32u,
                               MHD_OPTION_CONNECTION_TIMEOUT, 10u, MHD_OPTION_END);
    if (daemon_ == nullptr) {
        error = "the HTTP server did not start";
        close(fd);
        return false;
    }
    return true;
}

void metrics_server::publish(std::string text)
{
    std::lock_guard<std::mutex> lock(lock_);
    page_ = std::move(text);
}

std::string metrics_server::page()
{
    std::lock_guard<std::mutex> lock(lock_);
    return page_;
}
