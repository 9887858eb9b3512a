#include "mtu_search.h"

#include <algorithm>

bool operator==(const path_mtu_result& a, const path_mtu_result& b)
{
    return a.mtu == b.mtu && a.hop == b.hop && a.reported_by == b.reported_by &&
           a.black_hole == b.black_hole && a.probes == b.probes;
}

mtu_search::mtu_search(int floor, int ceiling, int destination_hop, int probe_limit)
    : floor_(floor), ceiling_(std::max(floor, ceiling)), destination_hop_(destination_hop),
      probe_limit_(probe_limit), passes_(floor)
{
    // A destination at hop 1 has no router before it to locate; one beyond
    // the path's hops cannot be reached by a TTL.
    if (destination_hop_ < 1)
        done_ = true;
}

int mtu_search::next_size() const
{
    if (passes_ >= ceiling_)
        return 0;
    if (fails_ == 0)
        return ceiling_;
    if (fails_ - passes_ <= 1)
        return 0;
    if (reported_ > passes_ && reported_ < fails_)
        return reported_;
    return passes_ + (fails_ - passes_) / 2;
}

mtu_search::step mtu_search::next() const
{
    step s;
    if (done_)
        return s;
    const int size = next_size();
    // The hop probes keep their share of the probes: one per hop before the
    // destination, up to half of them.
    const int reserve = std::min(destination_hop_ - 1, probe_limit_ / 2);
    if (size != 0 && result_.probes < probe_limit_ - reserve) {
        s.what = step::action::probe;
        s.size = size;
        s.first_ttl = s.last_ttl = destination_hop_;
        return s;
    }
    // The size is known (or the probes ran out): where do larger ones stop?
    // At most the TTLs the probes left allow, the nearest ones first.
    const int room = probe_limit_ - result_.probes;
    if (fails_ == 0 || located_ || room < 1 || destination_hop_ <= 1)
        return s;
    s.what = step::action::locate;
    s.size = fails_;
    s.first_ttl = 1;
    s.last_ttl = std::min(destination_hop_ - 1, room);
    return s;
}

void mtu_search::probed(int size, mtu_answer answer, int reported_mtu)
{
    if (done_)
        return;
    ++result_.probes;
    if (answer == mtu_answer::reached) {
        passes_ = std::max(passes_, size);
        // The size a router named got through: the next one up is the one
        // it refused.
        if (size == reported_ && fails_ > size + 1)
            fails_ = size + 1;
    } else {
        if (fails_ == 0 || size < fails_)
            fails_ = size;
        if (answer == mtu_answer::too_big) {
            said_too_big_ = true;
            reported_ = reported_mtu;
        }
    }
    if (passes_ >= fails_ && fails_ != 0) {
        // A size that got through once and not another time: the answers
        // contradict each other; keep what got through.
        fails_ = passes_ + 1;
    }
    result_.mtu = passes_;
    if (next().what == step::action::done)
        finish_without_hop();
}

void mtu_search::located(const std::vector<bool>& time_exceeded, const std::vector<bool>& too_big)
{
    if (done_)
        return;
    const step s = next();
    if (s.what != step::action::locate)
        return;
    located_ = true;
    result_.probes += s.last_ttl - s.first_ttl + 1;
    auto at = [](const std::vector<bool>& v, int ttl) {
        return ttl >= 0 && ttl < static_cast<int>(v.size()) && v[static_cast<size_t>(ttl)];
    };
    int first_too_big = 0;
    int deepest_expired = 0;
    for (int ttl = s.first_ttl; ttl <= s.last_ttl; ++ttl) {
        if (at(too_big, ttl) && first_too_big == 0)
            first_too_big = ttl;
        if (at(time_exceeded, ttl))
            deepest_expired = ttl;
    }
    result_.mtu = passes_;
    // The probes expire at every hop before the narrow link. The router in
    // front of it refuses every probe that gets to it with TTL to spare,
    // so a TTL it refused lies at or beyond the link (its own hop is the
    // one before).
    if (first_too_big != 0)
        said_too_big_ = true;
    if (deepest_expired != 0)
        result_.hop = deepest_expired + 1;
    else
        result_.hop = first_too_big != 0 ? first_too_big : 1;
    result_.hop = std::min(result_.hop, destination_hop_);
    result_.reported_by = said_too_big_ ? result_.hop - 1 : 0;
    result_.black_hole = !said_too_big_;
    done_ = true;
}

void mtu_search::finish_without_hop()
{
    result_.mtu = passes_;
    if (fails_ == 0) {
        // The largest size this machine sends reached the destination.
        done_ = true;
        return;
    }
    const step s = next();
    if (s.what == step::action::done) {
        // Nothing left to locate the hop with.
        result_.black_hole = !said_too_big_;
        done_ = true;
    }
}
