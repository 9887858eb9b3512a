/*
 * Keeps one record per open socket and decides which connections must go, without touching a
 * socket itself. A connection enters through opened(), may be marked by request_started(), and is
 * given a reason to close by opened() or due(). Its record stays until closed() reports it gone,
 * and only then does the reason become a log line for take_lines(). Nothing here locks, so calls
 * must not overlap.
 */
#include "metrics_guard.h"

namespace {

std::string seconds(std::chrono::milliseconds time)
{
    const long long ms = time.count();
    if (ms % 1000 == 0)
        return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}

}  // namespace

metrics_guard::metrics_guard(metrics_limits limits) : limits_(limits) {}

std::vector<int> metrics_guard::opened(int socket, const std::string& address,
                                       clock::time_point now)
{
    open_[socket] = connection{address, now};
    std::vector<int> drop;
    size_t closing = 0;
    for (const auto& [fd, c] : open_)
        if (c.closing != close_reason::none)
            ++closing;
    // The oldest of those still waiting for a request, one at a time, until
    // the connections not already being closed fit under the cap.
    while (open_.size() - closing > limits_.cap) {
        // With a cap of 2, sockets 5 and 6 waiting and 7 just in, 3 - 0 is over 2: the older of 5
        // and 6 is marked, and 3 - 1 fits. The new socket is not picked, nor one whose request
        // arrived; when no other is left, the count stays over the cap.
        auto oldest = open_.end();
        for (auto it = open_.begin(); it != open_.end(); ++it)
            if (it->first != socket && !it->second.requested &&
                it->second.closing == close_reason::none &&
                (oldest == open_.end() || it->second.since < oldest->second.since))
                oldest = it;
        if (oldest == open_.end())
            break;
        oldest->second.closing = close_reason::over_cap;
        drop.push_back(oldest->first);
        ++closing;
    }
    return drop;
}

void metrics_guard::request_started(int socket)
{
    const auto it = open_.find(socket);
    if (it != open_.end())
        it->second.requested = true;
}

void metrics_guard::closed(int socket, bool refused)
{
    const auto it = open_.find(socket);
    if (it == open_.end())
        return;
    // The guard's own reason wins over a refusal, and a refusal counts only before a request got
    // through.
    close_reason reason = it->second.closing;
    if (reason == close_reason::none && refused && !it->second.requested)
        reason = close_reason::refused;
    if (reason != close_reason::none)
        tell(it->second.address, reason);
    open_.erase(it);
}

std::vector<int> metrics_guard::due(clock::time_point now)
{
    std::vector<int> late;
    for (auto& [fd, c] : open_) {
        // Already handed out once: a socket is returned a single time and keeps its first reason.
        if (c.closing != close_reason::none)
            continue;
        // With the default limits a silent connection is due at 5 s, one with a request at 30 s.
        if (!c.requested && now - c.since >= limits_.request_time)
            c.closing = close_reason::no_request;
        else if (now - c.since >= limits_.life_time)
            c.closing = close_reason::too_long_open;
        else
            continue;
        late.push_back(fd);
    }
    return late;
}

void metrics_guard::tell(const std::string& address, close_reason reason)
{
    if (told_.count({address, reason}))
        return;
    // Bounds the memory that many client addresses could take; pairs already told have returned
    // above, and the notice that the set is full is given once.
    if (told_.size() >= limits_.told_cap) {
        if (!told_full_)
            lines_.push_back(
                "metrics: more clients were closed than are told here; no more are told");
        told_full_ = true;
        return;
    }
    told_.insert({address, reason});
    std::string why;
    switch (reason) {
    case close_reason::no_request:
        why = "that send no whole request within " + seconds(limits_.request_time);
        break;
    case close_reason::too_long_open:
        why = "that stay open over " + seconds(limits_.life_time);
        break;
    case close_reason::over_cap:
        why = "waiting for a request, the oldest first, when over " + std::to_string(limits_.cap) +
              " are open";
        break;
    case close_reason::refused:
        why = "that send a request that is not HTTP or is too long";
        break;
    case close_reason::none:
        return;
    }
    lines_.push_back("metrics: closing connections from " + address + " " + why);
}

std::vector<std::string> metrics_guard::take_lines()
{
    std::vector<std::string> lines;
    lines.swap(lines_);
    return lines;
}
