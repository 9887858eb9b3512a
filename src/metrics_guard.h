// Who may hold a connection to the /metrics server, and for how long: a
// connection has a few seconds to deliver its request and a longer while
// to be done; past a cap on their number, the oldest ones still waiting
// for a request make room for new ones. Why connections were closed is
// told once per client address and reason, not once per connection.
// Plain bookkeeping, keyed by the connection's socket: the server closes
// what it is told to close.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct metrics_limits {
    std::chrono::milliseconds request_time{5000};  // from accept to a whole request
    std::chrono::milliseconds life_time{30000};    // from accept to closed
    size_t cap = 512;                              // connections open at once
    size_t told_cap = 1024;                        // (address, reason) pairs told
};

enum class close_reason { none, no_request, too_long_open, over_cap, refused };

class metrics_guard {
public:
    using clock = std::chrono::steady_clock;

    explicit metrics_guard(metrics_limits limits = {});

    // A new connection; the sockets to close to stay within the cap.
    std::vector<int> opened(int socket, const std::string& address, clock::time_point now);
    // Its request's head arrived (the handler runs).
    void request_started(int socket);
    // The connection is gone; `refused` when the server itself closed it
    // on a request it could not read (junk, too long).
    void closed(int socket, bool refused);
    // The sockets past their time, to close now.
    std::vector<int> due(clock::time_point now);
    // Log lines gathered since the last call.
    std::vector<std::string> take_lines();

    size_t open_count() const { return open_.size(); }
    const metrics_limits& limits() const { return limits_; }

private:
    struct connection {
        std::string address;
        clock::time_point since;
        bool requested = false;
        close_reason closing = close_reason::none;
    };

    void tell(const std::string& address, close_reason reason);

    metrics_limits limits_;
    std::map<int, connection> open_;
    std::set<std::pair<std::string, close_reason>> told_;
    bool told_full_ = false;
    std::vector<std::string> lines_;
};
