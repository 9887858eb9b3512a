/*
 * Plays scripted answers on TCP port 43 and "no such name" replies on UDP port 53, each from one
 * worker thread that the constructor starts once the socket and the stop pipe exist. A worker
 * polls its socket together with the pipe and handles one client or packet at a time. The
 * destructor writes one byte to the pipe, joins the worker, then closes the descriptors. That byte
 * is not read back, so the pipe stays readable and later polls see the stop too. Counters are
 * atomic and the received queries sit behind a mutex, so a test may read them while the worker
 * runs.
 */
#include "whois_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

int bound_socket(int type, const std::string& address, unsigned short port)
{
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    // Lets a new server bind while connections of an earlier one on the same address are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        (type == SOCK_STREAM && listen(fd, 16) != 0)) {
        std::perror(("test server on " + address).c_str());
        close(fd);
        return -1;
    }
    return fd;
}

// Waits for `fd` or the stop pipe; true when `fd` is ready.
bool wait_or_stop(int fd, int stop_fd, int timeout_ms)
{
    pollfd entries[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (poll(entries, 2, timeout_ms) <= 0) return false;
    // Stop wins when both are ready. An error or hang-up on fd counts as ready, so the caller's
    // next call on it reports the condition.
    return (entries[1].revents & POLLIN) == 0 && entries[0].revents != 0;
}

}  // namespace

whois_test_server::whois_test_server(const std::string& address, script plan) : plan(std::move(plan))
{
    listen_fd = bound_socket(SOCK_STREAM, address, 43);
    if (listen_fd < 0 || pipe(stop_pipe) != 0) return;
    worker = std::thread([this] { serve(); });
}

whois_test_server::~whois_test_server()
{
    if (worker.joinable()) {
        const char byte = 0;
        if (write(stop_pipe[1], &byte, 1) != 1) std::perror("stop test server");
        worker.join();
    }
    for (int fd : {listen_fd, stop_pipe[0], stop_pipe[1]})
        if (fd >= 0) close(fd);
}

std::vector<std::string> whois_test_server::queries() const
{
    std::lock_guard<std::mutex> guard(lock);
    return received;
}

bool whois_test_server::stopping() const
{
    pollfd entry{stop_pipe[0], POLLIN, 0};
    return poll(&entry, 1, 0) > 0;
}

void whois_test_server::serve()
{
    while (wait_or_stop(listen_fd, stop_pipe[0], -1)) {
        const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++accepted;
        play(fd);
        close(fd);
        // Raised after the close, so finished() stays behind connections() while a client is being
        // served.
        ++done;
    }
}

void whois_test_server::play(int fd)
{
    // The query line: everything up to LF, or what came within 2 s.
    std::string query;
    char byte = 0;
    // Reading one byte at a time stops exactly at LF; the 2 s wait starts afresh for each byte.
    while (query.size() < 512 && wait_or_stop(fd, stop_pipe[0], 2000) && recv(fd, &byte, 1, 0) == 1) {
        query.push_back(byte);
        if (byte == '\n') break;
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        received.push_back(query);
    }
    std::this_thread::sleep_for(plan.delay);
    if (plan.endless_bytes > 0) {
        const std::string block(64 * 1024, 'x');
        while (sent < plan.endless_bytes && !stopping()) {
            // With 100000 bytes to send, a full first block of 65536 leaves 34464 for the second.
            const size_t size = std::min(block.size(), plan.endless_bytes - sent);
            // MSG_NOSIGNAL turns a departed client into an error return instead of a SIGPIPE that
            // would end the test process.
            const ssize_t n = send(fd, block.data(), size, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
        return;
    }
    for (size_t i = 0; i < plan.chunks.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(plan.pause);
        const std::string& chunk = plan.chunks[i];
        if (send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(chunk.size())) return;
        sent += chunk.size();
    }
    if (plan.silent) {
        pollfd entry{stop_pipe[0], POLLIN, 0};
        poll(&entry, 1, -1);
    }
}

dns_sink::dns_sink()
{
    fd = bound_socket(SOCK_DGRAM, "127.0.0.1", 53);
    if (fd < 0 || pipe(stop_pipe) != 0) return;
    worker = std::thread([this] { serve(); });
}

dns_sink::~dns_sink()
{
    if (worker.joinable()) {
        const char byte = 0;
        if (write(stop_pipe[1], &byte, 1) != 1) std::perror("stop dns sink");
        worker.join();
    }
    for (int f : {fd, stop_pipe[0], stop_pipe[1]})
        if (f >= 0) close(f);
}

void dns_sink::serve()
{
    unsigned char packet[1500];
    while (wait_or_stop(fd, stop_pipe[0], -1)) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const ssize_t n = recvfrom(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&peer), &length);
        // A DNS header takes 12 bytes; anything shorter has no flags to rewrite.
        if (n < 12) continue;
        ++count;
        // The query itself, turned into a response: QR set, RCODE 3
        // (no such name), no answers.
        packet[2] |= 0x80;
        // The high four bits stay as they came: 0x20 becomes 0x23.
        packet[3] = static_cast<unsigned char>((packet[3] & 0xf0) | 0x03);
        sendto(fd, packet, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&peer), length);
    }
}
