/*
 * Records sit in blocks ordered by target and then round, so old rounds of one target go in a
 * single range erase. sent() fills a probe's slot and moves its target's newest round on;
 * stamped() and answered() later look the slot up and update it in place, so a probe has to be
 * sent before either can find it. The newest round also serves to turn a round number that was cut
 * down modulo a period back into the full one.
 */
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

// slot_of() and sent() check this before indexing a block's arrays by TTL, so loosening the TTL
// bounds here could index outside them. Rounds have no upper limit.
bool probe_in_range(const probe_id& p)
{
    return p.target >= 0 && p.target < target_limit && p.round >= 1 && p.flow < flow_count &&
           (p.kind == probe_kind::tcp || p.kind == probe_kind::icmp ||
            p.kind == probe_kind::udp) &&
           p.ttl >= first_hop && p.ttl <= last_hop;
}

// A window below 1 would make the newest round count as forgotten as soon as it was sent.
probe_ledger::probe_ledger(int window) : window_(window < 1 ? 1 : window) {}

const probe_ledger::slot* probe_ledger::slot_of(const probe_id& p) const
{
    if (!probe_in_range(p)) return nullptr;
    const auto found = blocks_.find(block_key{p.target, p.round});
    if (found == blocks_.end()) return nullptr;
    const block& b = found->second;
    const int kind = p.kind == probe_kind::tcp ? 0 : 1;
    // Flow 0 slots exist as soon as their block does, so only the sent flag tells a real record
    // from an empty one; a slot of another flow exists only once sent.
    if (p.flow == 0) return b.own[kind][p.ttl].sent ? &b.own[kind][p.ttl] : nullptr;
    const auto flow = b.flows.find(std::make_tuple(p.flow, kind, p.ttl));
    return flow == b.flows.end() ? nullptr : &flow->second;
}

probe_ledger::slot* probe_ledger::slot_of(const probe_id& p)
{
    return const_cast<slot*>(static_cast<const probe_ledger*>(this)->slot_of(p));
}

void probe_ledger::forget_before(int target, int round)
{
    const auto from = blocks_.lower_bound(block_key{target, std::numeric_limits<int>::min()});
    const auto to = blocks_.lower_bound(block_key{target, round});
    blocks_.erase(from, to);
}

void probe_ledger::sent(const probe_id& p, int64_t clock_us)
{
    if (!probe_in_range(p)) return;
    auto newest = newest_round_.find(p.target);
    if (newest == newest_round_.end()) newest = newest_round_.emplace(p.target, p.round).first;
    if (p.round > newest->second) {
        newest->second = p.round;
        // With a window of 4, sending round 10 erases rounds below 7. Round 6 sent after that
        // meets 6 <= 10 - 4 and is dropped, while a late round 7 is still recorded.
        if (p.round > window_) forget_before(p.target, p.round - window_ + 1);
    } else if (p.round <= newest->second - window_) {
        return;  // a round already forgotten
    }
    block& b = blocks_[block_key{p.target, p.round}];
    const int kind = p.kind == probe_kind::tcp ? 0 : 1;
    slot& s = p.flow == 0 ? b.own[kind][p.ttl] : b.flows[std::make_tuple(p.flow, kind, p.ttl)];
    s = slot{};
    s.from_us = clock_us;
    s.sent = true;
}

bool probe_ledger::stamped(const probe_id& p, int64_t stamp_us)
{
    slot* s = slot_of(p);
    if (s == nullptr) return false;
    // A later sighting still returns true but leaves the first stamp, so the start time of the
    // probe's answers does not move.
    if (!s->stamped) {
        s->stamped = true;
        s->from_us = stamp_us;
    }
    return true;
}

std::optional<probe_ledger::answer_time> probe_ledger::answered(const probe_id& p, int64_t capture_us)
{
    slot* s = slot_of(p);
    if (s == nullptr) {
        ++unmatched_;
        return std::nullopt;
    }
    // Stopping at the maximum keeps the count from wrapping to 0, after which another answer would
    // be reported as the first.
    if (s->answers < std::numeric_limits<uint16_t>::max()) ++s->answers;
    return answer_time{capture_us - s->from_us, s->answers == 1, !s->stamped};
}

std::optional<int64_t> probe_ledger::timed_from(const probe_id& p) const
{
    const slot* s = slot_of(p);
    if (s == nullptr) return std::nullopt;
    const int64_t from_us = s->from_us;  // a copy: the packed field binds no reference
    return from_us;
}

int probe_ledger::answers(const probe_id& p) const
{
    const slot* s = slot_of(p);
    return s == nullptr ? 0 : s->answers;
}

unsigned probe_ledger::marks(int target, int round) const
{
    const auto found = blocks_.find(block_key{target, round});
    return found == blocks_.end() ? 0u : found->second.marks;
}

void probe_ledger::mark(int target, int round, unsigned bits)
{
    // Looked up with find, since operator[] would create a block for a round never sent and
    // round_at() would then report it as on record.
    const auto found = blocks_.find(block_key{target, round});
    if (found != blocks_.end()) found->second.marks |= bits;
}

std::optional<int> probe_ledger::carried_round(int target, uint32_t index,
                                               uint32_t period_mask) const
{
    const auto newest = newest_round_.find(target);
    if (newest == newest_round_.end()) return std::nullopt;
    // Rounds below the newest, counted modulo the period.
    const uint32_t back = (static_cast<uint32_t>(newest->second - 1) - index) & period_mask;
    // With newest round 300, mask 255 and index 40, back is (299 - 40) & 255 = 3, giving round
    // 297. With newest round 3 and index 10, back is 248, which would name a round below 1.
    if (back >= static_cast<uint32_t>(newest->second)) return std::nullopt;
    return newest->second - static_cast<int>(back);
}

// Judged by number alone, so a round that was skipped counts too once it is below the window; a
// target with nothing sent has no forgotten rounds.
bool probe_ledger::forgotten(int target, int round) const
{
    const auto newest = newest_round_.find(target);
    return newest != newest_round_.end() && round <= newest->second - window_;
}

std::optional<int> probe_ledger::round_at(int target, uint32_t index, uint32_t period_mask) const
{
    const std::optional<int> round = carried_round(target, index, period_mask);
    if (!round || blocks_.count(block_key{target, *round}) == 0) return std::nullopt;
    return round;
}

size_t probe_ledger::size() const
{
    size_t count = 0;
    for (const auto& entry : blocks_) {
        for (const auto& kind : entry.second.own)
            for (const slot& s : kind) count += s.sent ? 1 : 0;
        count += entry.second.flows.size();
    }
    return count;
}

void probe_ledger::clear()
{
    // The newest rounds go along with the blocks; if they stayed, a restart at round 1 could be
    // refused as already forgotten.
    blocks_.clear();
    newest_round_.clear();
    unmatched_ = 0;
}
