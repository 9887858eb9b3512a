#include "whois_socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "name_lookup.h"
#include "settings.h"
#include "whois_text.h"

namespace {

constexpr size_t chunk_bytes = 1500;
constexpr int wait_ms = static_cast<int>(settings::whois_timeout_seconds) * 1000;

// Waits for `events` on the socket; false after wait_ms without any.
bool wait_for(int fd, short events)
{
    pollfd entry{fd, events, 0};
    for (;;) {
        const int ready = poll(&entry, 1, wait_ms);
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return false;
    }
}

bool connect_within_limit(int fd, in_addr address)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(settings::whois_port);
    peer.sin_addr = address;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return true;
    if (errno != EINPROGRESS) return false;
    if (!wait_for(fd, POLLOUT)) {
        errno = ETIMEDOUT;
        return false;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
    errno = error;
    return error == 0;
}

bool send_line(int fd, const std::string& line)
{
    size_t sent = 0;
    while (sent < line.size()) {
        const ssize_t n = send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN && wait_for(fd, POLLOUT)) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

void append_chunk(std::string& response, const char* chunk, size_t size, bool& stop)
{
    try {
        response.append(chunk, size);
    } catch (const std::bad_alloc&) {
        std::printf("realloc failed");
        stop = true;
    }
}

void receive_answer(int fd, const char* server, std::string& response)
{
    char chunk[chunk_bytes];
    bool stop = false;
    while (!stop) {
        const size_t room = settings::whois_max_bytes - response.size();
        if (room == 0) {
            std::fprintf(stderr, "whois answer of %s cut at %u bytes\n", server,
                         settings::whois_max_bytes);
            return;
        }
        if (!wait_for(fd, POLLIN)) {
            std::fprintf(stderr, "whois server %s silent for %u s, keeping %zu bytes\n", server,
                         settings::whois_timeout_seconds, response.size());
            return;
        }
        const ssize_t n = recv(fd, chunk, std::min(room, sizeof chunk), 0);
        if (n > 0) {
            append_chunk(response, chunk, static_cast<size_t>(n), stop);
        } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        } else {
            return;
        }
    }
}

}  // namespace

int whois_fetch(const char* server, std::string& response, const char* query)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) std::fprintf(stderr, "socket failed: %s\n", std::strerror(errno));

    std::printf("\nResolving %s...", server);
    in_addr address{};
    const std::string dotted = resolve_ipv4(server, address) ? dotted_text(address) : "";
    if (dotted.empty()) {
        std::printf("Failed");
        if (fd >= 0) close(fd);
        return 1;
    }
    std::printf("%s", dotted.c_str());

    bool connected = fd >= 0 && connect_within_limit(fd, address);
    if (!connected) std::fprintf(stderr, "connect failed: %s\n", std::strerror(errno));

    std::printf("\nQuerying for ... %s ...", query);
    if (!connected || !send_line(fd, std::string(query) + "\r\n")) {
        std::fprintf(stderr, "send failed: %s\n", std::strerror(connected ? errno : ENOTCONN));
    }

    response.clear();
    if (connected) receive_answer(fd, server, response);

    std::printf("Done");
    std::fflush(stdout);
    if (fd >= 0) close(fd);
    return 0;
}

void whois_query(const char* address, std::string& result)
{
    std::string response;
    if (whois_fetch(settings::whois_root_server, response, address) == 1)
        std::printf("Whois query failed");

    const std::string referral = find_referral(response);
    if (referral.empty()) {
        std::printf("No whois data found");
        result = "No whois data";
        return;
    }
    std::printf("\nWhois server is : %s", referral.c_str());
    std::string answer;
    whois_fetch(referral.c_str(), answer, address);
    result = answer;
}
