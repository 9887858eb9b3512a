// A multipath trace in rounds, on a simulated path and clock readings: the
// discovery, then rounds that send every watched flow to the destination
// and its branch hops, whose answers stay out of the rows and come back
// as each round's branch_round; the figures they make name a lossy branch
// and a flow that moved, and a bounded trace ends after its rounds.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "branch_watch_strategy.h"

namespace {

using ev = measurement_event::what;
constexpr int64_t ms = 1000;

ip_address v4(const char* dotted) { return ip_address::ipv4(inet_addr(dotted)); }

// hop 1: A; hop 2: B for even flows, C for odd ones; hop 3: the
// destination D (and every TTL beyond it).
struct diamond {
    bool odd_lost_beyond = false;  // C drops what it forwards
    bool rehashed = false;         // flows swap branches
    const char* router(uint16_t flow, int ttl) const
    {
        if (ttl == 1) return "10.0.1.1";
        if (ttl == 2) return ((flow % 2 == 0) != rehashed) ? "10.0.2.1" : "10.0.2.2";
        return "10.0.3.9";
    }
    bool answers(uint16_t flow, int ttl) const
    {
        const bool via_c = (flow % 2 == 1) != rehashed;
        return !(ttl > 2 && via_c && odd_lost_beyond);
    }
};

struct run {
    branch_watch_strategy strategy;
    diamond net;
    int64_t now = 0;
    std::vector<branch_round> closed;
    std::vector<std::string> logs;
    std::set<int> posted_hops;  // hops of the answers that reached a session
    int last_sent = 0;          // the latest round sent

    run(int rounds) : strategy(v4("10.0.3.9"), 0.99, rounds, 1.0, 0) {}

    void take()
    {
        for (measurement_event& e : strategy.take_events()) {
            if (e.kind == ev::branch_round) closed.push_back(std::move(e.watch));
            if (e.kind == ev::log) logs.push_back(e.text);
            EXPECT_NE(e.kind, ev::round_started) << "watched rounds are no rows' rounds";
        }
    }

    // Until the strategy is done or `stop` says so, answering every probe
    // 5 ms after it left.
    void until(const std::function<bool()>& stop, int steps = 20000)
    {
        for (int i = 0; i < steps && !strategy.done(now) && !stop(); ++i) {
            const measurement_step step = strategy.next(now);
            take();
            if (step.list.probes.empty()) {
                now = std::max(now + ms, step.until_us);
                strategy.waited(now);
                take();
                continue;
            }
            strategy.sent(step.list, now);
            last_sent = std::max(last_sent, step.list.probes.front().round);
            for (const probe_id& p : step.list.probes) {
                if (!net.answers(p.flow, p.ttl)) continue;
                reply r{};
                r.round = p.round;
                r.hop = p.ttl;
                r.flow = p.flow;
                r.tcp_reply = true;
                r.address = v4(net.router(p.flow, p.ttl));
                r.rtt_ms = 5.0;
                for (int target : strategy.answered(r, now + 5 * ms)) {
                    EXPECT_EQ(target, 0);
                    posted_hops.insert(p.ttl);
                }
            }
            take();
        }
        take();
    }
};

TEST(BranchWatchStrategy, DiscoversThenWatchesEveryBranchRoundByRound)
{
    run r(3);
    r.until([&] { return r.strategy.plan() != nullptr; });
    ASSERT_NE(r.strategy.plan(), nullptr) << "the discovery ends";
    const branch_plan& plan = *r.strategy.plan();
    EXPECT_EQ(plan.split_hops, std::vector<int>{2});
    ASSERT_EQ(plan.flows.size(), 2u) << "one flow per branch";
    for (const watched_flow& f : plan.flows) EXPECT_EQ(f.end_ttl, 3 + watch_end_margin);
    ASSERT_FALSE(r.logs.empty());
    EXPECT_EQ(r.logs.back(), "Watching 2 flows in rounds: 1 hop of several branches");
    const std::set<int> discovered = r.posted_hops;
    EXPECT_EQ(discovered.count(3 + watch_end_margin), 0u) << "beyond the destination is no hop";

    r.until([] { return false; });
    EXPECT_TRUE(r.strategy.done(r.now));
    ASSERT_EQ(r.closed.size(), 3u);
    EXPECT_EQ(r.posted_hops, discovered) << "the rounds' answers are no rows";
    for (size_t i = 0; i < r.closed.size(); ++i) {
        const branch_round& round = r.closed[i];
        EXPECT_EQ(round.round, static_cast<int>(i) + 1);
        int bound = 0;
        for (const branch_probe& p : round.probes) {
            EXPECT_TRUE(p.answered) << p.flow << " at " << p.ttl;
            if (!p.to_destination) continue;
            ++bound;
            EXPECT_TRUE(p.from_destination);
            EXPECT_EQ(p.address, "10.0.3.9");
        }
        EXPECT_EQ(bound, 2) << "every watched flow to the destination, every round";
    }
    EXPECT_GT(r.strategy.probes_sent(), 0);
}

// What the rounds make of the figures: the flows through the lossy branch
// lose everything beyond it, those through its sibling nothing; after a
// rehash every flow moved, which is reported and counted as no loss.
TEST(BranchWatchStrategy, RoundsNameTheLossyBranchAndTheFlowsThatMove)
{
    const struct {
        const char* name;
        bool lossy;
        bool rehash;
        double loss_b, loss_c;
        size_t moves;
    } cases[] = {
        {"clean", false, false, 0.0, 0.0, 0},
        {"lossy C", true, false, 0.0, 100.0, 0},
        {"rehash", false, true, 0.0, 0.0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run r(0);
        r.until([&] { return r.strategy.plan() != nullptr; });
        r.net.odd_lost_beyond = c.lossy;
        r.until([&] { return r.last_sent >= 4; });
        r.net.rehashed = c.rehash;
        r.until([&] { return r.closed.size() >= 8; });
        EXPECT_FALSE(r.strategy.done(r.now)) << "rounds 0 runs until stopped";

        branch_figures figures;
        std::vector<flow_move> moves;
        for (const branch_round& round : r.closed)
            for (const flow_move& m : figures.close_round(round)) moves.push_back(m);
        EXPECT_EQ(moves.size(), c.moves);
        for (const flow_move& m : moves) {
            EXPECT_EQ(m.hop, 2);
            EXPECT_EQ(m.round, 5);
        }
        const branch_router* b = figures.router(2, "10.0.2.1");
        const branch_router* cc = figures.router(2, "10.0.2.2");
        ASSERT_NE(b, nullptr);
        ASSERT_NE(cc, nullptr);
        EXPECT_EQ(b->through.figures.loss_pct(), c.loss_b);
        EXPECT_EQ(cc->through.figures.loss_pct(), c.loss_c);
        EXPECT_EQ(b->own.figures.loss_pct(), 0.0);
    }
}

}  // namespace
