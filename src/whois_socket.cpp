/*
 * Fetches whois text over TCP in two steps: the root server is asked first, and the server its
 * answer refers to is then asked the same question. The socket is non-blocking, so connecting,
 * sending and receiving all wait in wait_for, which enforces the time limit and notices
 * cancellation. Failures go to the diagnostics, and text received before a failure is kept.
 */
#include "whois_socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "diagnostics.h"
#include "ip_address.h"
#include "name_lookup.h"
#include "settings.h"
#include "whois_text.h"

namespace {

void progress(const std::string& text) { diagnostic(diagnostic_stream::progress, text); }

void failure(const char* what, int error)
{
    diagnostic(diagnostic_stream::failure, what + std::string(std::strerror(error)) + "\n");
}

constexpr size_t chunk_bytes = 1500;
// Limits each single wait, not the whole query: a server that keeps sending gets a fresh limit for
// every chunk.
constexpr int wait_ms = static_cast<int>(settings::whois_timeout_seconds) * 1000;

// Looked at between slices of a wait, so that a cancelled lookup lets go
// of its thread within a slice instead of after the whole timeout.
constexpr int slice_ms = 100;

bool is_cancelled(const std::atomic<bool>* cancelled)
{
    // Relaxed order is enough because the flag is only polled and no other data is read on the
    // strength of it. Null means the lookup can't be cancelled.
    return cancelled != nullptr && cancelled->load(std::memory_order_relaxed);
}

// Waits for `events` on the socket; false after wait_ms without any, or once
// the lookup is cancelled.
bool wait_for(int fd, short events, const std::atomic<bool>* cancelled)
{
    pollfd entry{fd, events, 0};
    for (int waited = 0; waited < wait_ms && !is_cancelled(cancelled);) {
        const int ready = poll(&entry, 1, std::min(slice_ms, wait_ms - waited));
        // Also true when poll reports an error or hang-up, which it does unasked; the caller's
        // next socket call then finds out which.
        if (ready > 0) return true;
        if (ready == 0) {
            waited += slice_ms;
            continue;
        }
        // An interrupted poll is repeated without counting its time; any other error ends the
        // wait.
        if (errno != EINTR) return false;
    }
    return false;
}

// On false, errno holds the reason, which whois_fetch prints.
bool connect_within_limit(int fd, in_addr address, const std::atomic<bool>* cancelled)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(settings::whois_port);
    peer.sin_addr = address;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return true;
    if (errno != EINPROGRESS) return false;
    if (!wait_for(fd, POLLOUT, cancelled)) {
        // A poll that times out leaves errno alone, so it is set here; a cancelled wait reports
        // the same code.
        errno = ETIMEDOUT;
        return false;
    }
    // Being writable only means that the attempt has ended. SO_ERROR tells whether it succeeded.
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
    errno = error;
    return error == 0;
}

bool send_line(int fd, const std::string& line, const std::atomic<bool>* cancelled)
{
    size_t sent = 0;
    while (sent < line.size()) {
        // send may take only part of the line: if 10 of 14 bytes go out, the next call starts at
        // byte 10 with 4 left. MSG_NOSIGNAL turns a closed connection into an error return instead
        // of a SIGPIPE that would end the program.
        const ssize_t n = send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN && wait_for(fd, POLLOUT, cancelled)) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

// When memory runs out, append leaves the response as it was, and `stop` ends the receive loop
// with the text so far.
void append_chunk(std::string& response, const char* chunk, size_t size, bool& stop)
{
    try {
        response.append(chunk, size);
    } catch (const std::bad_alloc&) {
        diagnostic(diagnostic_stream::progress, "realloc failed");
        stop = true;
    }
}

void receive_answer(int fd, const char* server, std::string& response,
                    const std::atomic<bool>* cancelled)
{
    char chunk[chunk_bytes];
    bool stop = false;
    while (!stop) {
        // Can't wrap below zero: the response starts empty and recv is never asked for more than
        // `room`. With 200 bytes left it asks for 200, not a whole chunk.
        const size_t room = settings::whois_max_bytes - response.size();
        if (room == 0) {
            diagnostic(diagnostic_stream::failure,
                       "whois answer of " + std::string(server) + " cut at " +
                           std::to_string(settings::whois_max_bytes) + " bytes\n");
            return;
        }
        if (!wait_for(fd, POLLIN, cancelled)) {
            if (is_cancelled(cancelled)) return;
            diagnostic(diagnostic_stream::failure,
                       "whois server " + std::string(server) + " silent for " +
                           std::to_string(settings::whois_timeout_seconds) + " s, keeping " +
                           std::to_string(response.size()) + " bytes\n");
            return;
        }
        const ssize_t n = recv(fd, chunk, std::min(room, sizeof chunk), 0);
        if (n > 0) {
            append_chunk(response, chunk, static_cast<size_t>(n), stop);
        } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        } else {
            // Zero bytes means the server closed the connection, the normal end of a whois answer.
            // Other errors end here too and keep what came.
            return;
        }
    }
}

}  // namespace

// Returns 1 only when the server's name can't be resolved. A failed connection or send still
// returns 0, so callers must judge by the response, which is empty if nothing arrived.
int whois_fetch(const char* server, std::string& response, const char* query,
                const std::atomic<bool>* cancelled)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) failure("socket failed: ", errno);

    progress("\nResolving " + std::string(server) + "...");
    in_addr address{};
    const std::string dotted = resolve_ipv4(server, address) ? address_text(ip_address::ipv4(address.s_addr)) : "";
    if (dotted.empty()) {
        progress("Failed");
        if (fd >= 0) close(fd);
        return 1;
    }
    progress(dotted);

    bool connected = fd >= 0 && connect_within_limit(fd, address, cancelled);
    if (!connected) failure("connect failed: ", errno);

    progress("\nQuerying for ... " + std::string(query) + " ...");
    if (!connected || !send_line(fd, std::string(query) + "\r\n", cancelled)) {
        failure("send failed: ", connected ? errno : ENOTCONN);
    }

    response.clear();
    if (connected) receive_answer(fd, server, response, cancelled);

    progress("Done");
    if (fd >= 0) close(fd);
    return 0;
}

// A lookup cancelled during the first query leaves `result` untouched. After the second query
// `result` takes whatever arrived, which may be partial or empty.
void whois_query(const char* address, std::string& result, const std::atomic<bool>* cancelled)
{
    std::string response;
    if (whois_fetch(settings::whois_root_server, response, address, cancelled) == 1)
        progress("Whois query failed");

    if (is_cancelled(cancelled)) return;
    const std::string referral = find_referral(response);
    if (referral.empty()) {
        progress("No whois data found");
        result = "No whois data";
        return;
    }
    progress("\nWhois server is : " + referral);
    std::string answer;
    whois_fetch(referral.c_str(), answer, address, cancelled);
    result = answer;
}
