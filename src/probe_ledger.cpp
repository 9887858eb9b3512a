#include "probe_ledger.h"

#include <limits>

bool operator==(const probe_id& a, const probe_id& b)
{
    return a.target == b.target && a.round == b.round && a.flow == b.flow && a.kind == b.kind &&
           a.ttl == b.ttl;
}

bool operator<(const probe_id& a, const probe_id& b)
{
    return std::make_tuple(a.target, a.round, a.flow, static_cast<int>(a.kind), a.ttl) <
           std::make_tuple(b.target, b.round, b.flow, static_cast<int>(b.kind), b.ttl);
}

bool probe_in_range(const probe_id& p)
{
    return p.target >= 0 && p.target < target_limit && p.round >= 1 && p.flow < flow_count &&
           (p.kind == probe_kind::tcp || p.kind == probe_kind::icmp ||
            p.kind == probe_kind::udp) &&
           p.ttl >= first_hop && p.ttl <= last_hop;
}

probe_ledger::probe_ledger(int window) : window_(window < 1 ? 1 : window) {}

probe_ledger::key probe_ledger::key_of(const probe_id& p)
{
    return key{p.target, p.round, p.flow, static_cast<int>(p.kind), p.ttl};
}

void probe_ledger::forget_before(int target, int round)
{
    const auto from = entries_.lower_bound(key{target, std::numeric_limits<int>::min(), 0, 0, 0});
    const auto to = entries_.lower_bound(key{target, round, 0, 0, 0});
    entries_.erase(from, to);
}

void probe_ledger::sent(const probe_id& p, int64_t clock_us)
{
    if (!probe_in_range(p)) return;
    auto newest = newest_round_.find(p.target);
    if (newest == newest_round_.end()) newest = newest_round_.emplace(p.target, p.round).first;
    if (p.round > newest->second) {
        newest->second = p.round;
        if (p.round > window_) forget_before(p.target, p.round - window_ + 1);
    } else if (p.round <= newest->second - window_) {
        return;  // a round already forgotten
    }
    entry& e = entries_[key_of(p)];
    e = entry{};
    e.clock_us = clock_us;
}

bool probe_ledger::stamped(const probe_id& p, int64_t stamp_us)
{
    const auto found = entries_.find(key_of(p));
    if (found == entries_.end()) return false;
    if (!found->second.stamped) {
        found->second.stamped = true;
        found->second.stamp_us = stamp_us;
    }
    return true;
}

std::optional<probe_ledger::answer_time> probe_ledger::answered(const probe_id& p, int64_t capture_us)
{
    const auto found = entries_.find(key_of(p));
    if (found == entries_.end()) {
        ++unmatched_;
        return std::nullopt;
    }
    entry& e = found->second;
    ++e.answers;
    const int64_t from = e.stamped ? e.stamp_us : e.clock_us;
    return answer_time{capture_us - from, e.answers == 1, !e.stamped};
}

std::optional<int64_t> probe_ledger::timed_from(const probe_id& p) const
{
    const auto found = entries_.find(key_of(p));
    if (found == entries_.end()) return std::nullopt;
    return found->second.stamped ? found->second.stamp_us : found->second.clock_us;
}

int probe_ledger::answers(const probe_id& p) const
{
    const auto found = entries_.find(key_of(p));
    return found == entries_.end() ? 0 : found->second.answers;
}

void probe_ledger::clear()
{
    entries_.clear();
    newest_round_.clear();
    unmatched_ = 0;
}
