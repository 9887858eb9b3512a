/*
 * Runs a small TCP listener whose single worker thread takes connections one at a time: it reads
 * the request, records it, then sends the fixed response or keeps the socket open unanswered. The
 * constructor binds and listens before the thread starts, so clients can connect as soon as it
 * returns. A byte on a pipe wakes the worker to stop. The recorded requests are shared under the
 * lock, while the response does not change once the thread runs.
 */
#include "http_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

int bind_listener(const std::string& address, unsigned short port, unsigned short& bound)
{
    const bool v6 = address.find(':') != std::string::npos;
    int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    // Lets a fixed port be bound again while connections of an earlier server linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage sa{};
    auto* sa4 = reinterpret_cast<sockaddr_in*>(&sa);
    auto* sa6 = reinterpret_cast<sockaddr_in6*>(&sa);
    sa.ss_family = v6 ? AF_INET6 : AF_INET;
    (v6 ? sa6->sin6_port : sa4->sin_port) = htons(port);
    socklen_t len = v6 ? sizeof *sa6 : sizeof *sa4;
    const int parsed = v6 ? inet_pton(AF_INET6, address.c_str(), &sa6->sin6_addr)
                          : inet_pton(AF_INET, address.c_str(), &sa4->sin_addr);
    if (parsed != 1 || bind(fd, reinterpret_cast<sockaddr*>(&sa), len) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        close(fd);
        return -1;
    }
    // With port 0 the kernel picks the port, so the number comes from getsockname, not from the
    // argument.
    bound = ntohs(v6 ? sa6->sin6_port : sa4->sin_port);
    return fd;
}

// Reads the request head: up to the empty line, 16 KiB or 5 s of silence.
std::string read_request(int fd)
{
    std::string request;
    char buffer[2048];
    // The size is tested before each read, so the result can reach 16383 + 2048 = 18431 bytes.
    while (request.size() < 16384 && request.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0)
            break;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        request.append(buffer, static_cast<size_t>(n));
    }
    return request;
}

}  // namespace

http_test_server::http_test_server(const std::string& address, unsigned short port,
                                   std::string response)
    : response(std::move(response))
{
    listen_fd = bind_listener(address, port, bound_port);
    if (listen_fd < 0 || pipe2(stop_pipe, O_CLOEXEC) != 0)
        return;
    worker = std::thread([this] { serve(); });
}

http_test_server::~http_test_server()
{
    if (worker.joinable()) {
        char c = 0;
        (void)!write(stop_pipe[1], &c, 1);
        // The join must precede the closing loops: the worker uses these descriptors and appends
        // to held without the lock.
        worker.join();
    }
    for (int fd : held)
        close(fd);
    for (int fd : {listen_fd, stop_pipe[0], stop_pipe[1]})
        if (fd >= 0)
            close(fd);
}

std::string http_test_server::ok(const std::string& body) { return status(200, "OK", body); }

std::string http_test_server::status(int code, const std::string& reason, const std::string& body)
{
    return "HTTP/1.1 " + std::to_string(code) + " " + reason +
           "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

std::vector<std::string> http_test_server::requests() const
{
    std::lock_guard<std::mutex> guard(lock);
    return received;
}

void http_test_server::serve()
{
    for (;;) {
        pollfd p[2] = {{listen_fd, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0)
            return;
        // Tested before accepting, so a stop wins over connections still queued.
        if (p[1].revents)
            return;
        int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            answer(fd);
    }
}

void http_test_server::answer(int fd)
{
    std::string request = read_request(fd);
    {
        // Recorded before anything is sent, so a client that has its response finds its request in
        // requests().
        std::lock_guard<std::mutex> guard(lock);
        received.push_back(request);
    }
    if (response.empty()) {
        held.push_back(fd);
        return;
    }
    size_t sent = 0;
    while (sent < response.size()) {
        // send may take only part of the data, hence the loop; MSG_NOSIGNAL turns a closed peer
        // into an error instead of a SIGPIPE that would end the test process.
        ssize_t n = send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;  // the client stopped reading
        sent += static_cast<size_t>(n);
    }
    shutdown(fd, SHUT_WR);
    close(fd);
}

// Returns 0 when binding fails.
unsigned short unused_loopback_port()
{
    unsigned short port = 0;
    int fd = bind_listener("127.0.0.1", 0, port);
    if (fd >= 0)
        close(fd);
    return port;
}
