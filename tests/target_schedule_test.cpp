// The plan of each round for several targets: one target as it always was,
// shared routers probed by one target in turns, the destination's hops
// always, the budget of one probe a second per router, and discovery of
// paths that start unknown, simulated over rounds on a small topology.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "target_schedule.h"

namespace {

target_path path_of(const std::string& destination, const std::vector<std::string>& hops)
{
    target_path path;
    path.destination = destination;
    for (size_t i = 0; i < hops.size(); ++i) path.address[i + 1] = hops[i];
    return path;
}

int probes_at(const hop_plan& plan) { return int(plan.tcp) + int(plan.icmp); }

TEST(target_schedule, one_target_sends_every_hop_as_always)
{
    struct kinds_case {
        int round;
        double interval;
        bool tcp, icmp;
    };
    const kinds_case cases[] = {
        {1, 1.0, true, true}, {2, 1.0, true, false}, {3, 1.0, false, true},
        {2, 0.2, true, false}, {2, 2.0, true, true}, {7, 60.0, true, true},
    };
    for (const kinds_case& c : cases) {
        target_schedule schedule;
        const target_path known = path_of("10.0.9.2", {"10.0.1.1", "10.0.9.2"});
        const auto plans = schedule.plan(c.round, c.interval, {known});
        ASSERT_EQ(plans.size(), 1u);
        for (int hop = first_hop; hop <= last_hop; ++hop) {
            SCOPED_TRACE("round " + std::to_string(c.round) + " hop " + std::to_string(hop));
            EXPECT_EQ(plans[0][hop].tcp, c.tcp);
            EXPECT_EQ(plans[0][hop].icmp, c.icmp);
            EXPECT_EQ(plans[0][hop].shared_from, -1);
        }
    }
}

// Three destinations behind the same two routers (hops 1 and 2), all
// answering at hop 3.
TEST(target_schedule, shared_routers_are_probed_in_turns)
{
    const std::vector<target_path> paths = {
        path_of("10.0.9.2", {"10.0.1.1", "10.0.2.1", "10.0.9.2"}),
        path_of("10.0.9.3", {"10.0.1.1", "10.0.2.1", "10.0.9.3"}),
        path_of("10.0.9.4", {"10.0.1.1", "10.0.2.1", "10.0.9.4"}),
    };
    target_schedule schedule;
    std::map<int, int> owned_hop1;
    for (int round = 2; round <= 7; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto plans = schedule.plan(round, 1.0, paths);
        for (int hop : {1, 2}) {
            int senders = 0, owner = -1;
            for (int t = 0; t < 3; ++t)
                if (plans[t][hop].sends()) ++senders, owner = t;
            ASSERT_EQ(senders, 1) << "hop " << hop;
            EXPECT_EQ(probes_at(plans[owner][hop]), 1);
            for (int t = 0; t < 3; ++t) {
                if (t == owner) continue;
                EXPECT_EQ(plans[t][hop].shared_from, owner);
            }
            if (hop == 1) ++owned_hop1[owner];
        }
        // The destination's hop and the one past it draw no ICMP error:
        // every target sends them; deeper hops are left out.
        for (int t = 0; t < 3; ++t) {
            EXPECT_TRUE(plans[t][3].sends());
            EXPECT_TRUE(plans[t][4].sends());
            EXPECT_TRUE(plans[t][5].skipped());
        }
    }
    EXPECT_EQ(owned_hop1, (std::map<int, int>{{0, 2}, {1, 2}, {2, 2}}));
}

TEST(target_schedule, a_router_at_different_hops_is_probed_once_and_not_shared)
{
    const std::vector<target_path> paths = {
        path_of("10.0.9.2", {"10.0.1.1", "10.0.2.1", "10.0.9.2"}),
        path_of("10.0.8.2", {"10.0.1.1", "10.0.7.1", "10.0.2.1", "10.0.8.2"}),
    };
    target_schedule schedule;
    for (int round = 2; round <= 5; ++round) {
        const auto plans = schedule.plan(round, 1.0, paths);
        EXPECT_EQ(probes_at(plans[0][2]) + probes_at(plans[1][3]), 1);
        EXPECT_EQ(plans[0][2].shared_from, -1);
        EXPECT_EQ(plans[1][3].shared_from, -1);
        EXPECT_TRUE(plans[1][2].sends());  // 10.0.7.1 is the second target's alone
    }
}

// Real answers of a chain of two routers in front of `n` addresses of one
// destination host, fed back into the paths round by round. No router may
// get more than one probe a second after the first round (which sends both
// kinds, within Linux's burst of 6 for up to three targets), and every
// target learns its whole path.
TEST(target_schedule, discovery_stays_within_each_routers_budget)
{
    struct budget_case {
        int targets;
        double interval;
        int rounds_to_learn;  // every target knows its path by then: one learns every other round
    };
    const budget_case cases[] = {{2, 1.0, 3}, {3, 1.0, 5}, {3, 0.5, 5}, {5, 2.0, 9}};
    const std::vector<std::string> routers = {"10.0.1.1", "10.0.2.1"};
    for (const budget_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.targets) + " targets every " + std::to_string(c.interval));
        std::vector<target_path> paths(c.targets);
        for (int t = 0; t < c.targets; ++t) paths[t].destination = "10.0.9." + std::to_string(t + 2);
        target_schedule schedule;
        std::map<std::string, std::vector<double>> probe_times;  // per router
        for (int round = 1; round <= c.rounds_to_learn; ++round) {
            const double now = (round - 1) * c.interval;
            const auto plans = schedule.plan(round, c.interval, paths);
            for (int t = 0; t < c.targets; ++t)
                for (int hop = first_hop; hop <= last_hop; ++hop) {
                    const hop_plan& p = plans[t][hop];
                    if (!p.sends()) continue;
                    const bool router = hop <= 2;
                    const std::string answer = router ? routers[hop - 1] : paths[t].destination;
                    if (router)
                        for (int k = 0; k < probes_at(p); ++k) probe_times[answer].push_back(now);
                    paths[t].address[hop] = answer;
                    for (int s = 0; s < c.targets; ++s)
                        if (plans[s][hop].shared_from == t) paths[s].address[hop] = answer;
                }
        }
        for (int t = 0; t < c.targets; ++t)
            for (int hop = 1; hop <= 3; ++hop)
                EXPECT_FALSE(paths[t].address[hop].empty()) << "target " << t << " hop " << hop;
        for (const auto& [router, times] : probe_times) {
            // After round 1's burst, within any span of S seconds at most
            // S + 1 probes (one a second, with the edges counted).
            for (size_t i = 0; i < times.size(); ++i)
                for (size_t j = i + 1; j < times.size(); ++j) {
                    if (times[i] == 0.0) continue;
                    const double span = times[j] - times[i];
                    EXPECT_LE(double(j - i), span + 1.0 + 1e-9) << router;
                }
        }
    }
}

// Many addresses behind the same routers, as a monitoring agent sees them:
// every target's destination is probed in every round, in the first once
// the first path is known, the routers it shares are known for every target
// a round later, and no router gets more than one probe a second. A target whose
// path is longer than the others' finds its end hop by hop; one whose
// destination never answers is probed where the others end and draws no
// router's answer it did not get.
TEST(target_schedule, every_target_reaches_its_destination_from_the_first_round)
{
    struct scale_case {
        int targets;
        int routers;  // shared, in front of every destination
        int longer;   // the last target's path has this many routers more
        bool silent;  // the target before it never answers at its destination
    };
    const scale_case cases[] = {{50, 4, 0, false}, {1000, 4, 0, false}, {20, 2, 3, true}};
    for (const scale_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.targets) + " targets");
        const auto distance = [&](int t) {
            return c.routers + 1 + (t == c.targets - 1 ? c.longer : 0);
        };
        const int silent = c.silent ? c.targets - 2 : -1;
        const auto answer_of = [&](int t, int hop) -> std::string {
            if (hop < distance(t))
                return hop <= c.routers ? "10.0." + std::to_string(hop) + ".1"
                                        : "10.1." + std::to_string(hop) + ".1";
            return t == silent ? std::string() : "10.9." + std::to_string(t / 250) + "." +
                                                    std::to_string(t % 250);
        };
        std::vector<target_path> paths(c.targets);
        for (int t = 0; t < c.targets; ++t)
            paths[t].destination = "10.9." + std::to_string(t / 250) + "." + std::to_string(t % 250);
        target_schedule schedule;
        std::map<std::string, std::vector<int>> probe_rounds;  // per router
        std::vector<int> reached(c.targets, 0);
        const int rounds = 10;
        for (int round = 1; round <= rounds; ++round) {
            std::vector<target_round> plans = schedule.plan(round, 1.0, paths);
            std::vector<bool> reached_now(c.targets, false);
            const auto answer_target = [&](int t) {
                for (int hop = first_hop; hop <= last_hop; ++hop) {
                    if (!plans[t][hop].sends()) continue;
                    const std::string answer = answer_of(t, hop);
                    if (hop < distance(t)) probe_rounds[answer].push_back(round);
                    if (answer.empty()) continue;
                    if (answer == paths[t].destination) reached_now[t] = true;
                    paths[t].address[hop] = answer;
                    for (int s = 0; s < c.targets; ++s)
                        if (plans[s][hop].shared_from == t &&
                            (paths[s].address[hop].empty() || paths[s].address[hop] == answer))
                            paths[s].address[hop] = answer;
                }
            };
            std::vector<size_t> idle;
            for (int t = 0; t < c.targets; ++t) {
                answer_target(t);
                bool sends = false;
                for (int hop = first_hop; hop <= last_hop; ++hop) sends = sends || plans[t][hop].sends();
                if (!sends) idle.push_back(static_cast<size_t>(t));
            }
            // The first round's targets left out send once the first path
            // is known.
            if (round == 1) {
                const std::vector<target_round> late = schedule.late_plans(round, 1.0, paths, idle);
                for (size_t i = 0; i < idle.size(); ++i) {
                    plans[idle[i]] = late[i];
                    answer_target(static_cast<int>(idle[i]));
                }
            }
            for (int t = 0; t < c.targets; ++t) reached[t] += int(reached_now[t]);
        }
        for (int t = 0; t < c.targets; ++t) {
            SCOPED_TRACE("target " + std::to_string(t));
            if (t == silent) {
                EXPECT_EQ(reached[t], 0);
                for (int hop = c.routers + 1; hop <= last_hop; ++hop)
                    EXPECT_TRUE(paths[t].address[hop].empty()) << hop;
                continue;
            }
            EXPECT_GE(reached[t], t == c.targets - 1 && c.longer > 0 ? rounds - 1 - c.longer
                                                                       : rounds);
            for (int hop = first_hop; hop < distance(t); ++hop)
                EXPECT_EQ(paths[t].address[hop], answer_of(t, hop)) << hop;
        }
        // Round 1 sends both kinds at once to every router (within Linux's
        // burst of 6); from then on a router answers once a round at most.
        for (const auto& [router, in_rounds] : probe_rounds) {
            std::map<int, int> per_round;
            for (int r : in_rounds) ++per_round[r];
            for (const auto& [r, n] : per_round) EXPECT_LE(n, r == 1 ? 6 : 1) << router << " round " << r;
        }
    }
}

// The TTL of a destination's answers names its hop: a path whose end is not
// known starts there, a guess that went past it is taken back to it, and an
// end the TTL confirms sends no probe past it; a guess from the other
// paths, confirmed or not, keeps it. A router answering at the hop the TTL
// names leaves the guess to the other paths.
TEST(target_schedule, the_destinations_ttl_tells_where_its_probes_go)
{
    struct told_case {
        const char* what;
        std::vector<std::string> hops;  // of the second target, 10.0.9.3
        int distance;                   // its answers' TTL tells
        int first_told;                 // of the first target, whose end is hop 3
        std::vector<int> sends;         // the second target's hops from 3 on that send
    };
    const told_case cases[] = {
        {"end unknown, told", {"10.0.1.1"}, 4, 0, {3, 4}},  // hop 3: its turn at an unknown router
        {"past its end", {"10.0.1.1", "", "", "", "10.0.9.3"}, 3, 0, {3, 4, 5}},  // 4, 5 until 3 answers
        {"end confirmed", {"10.0.1.1", "10.0.2.1", "10.0.9.3"}, 3, 0, {3}},
        {"end not confirmed", {"10.0.1.1", "10.0.2.1", "10.0.9.3"}, 0, 0, {3, 4}},
        {"a router where told", {"10.0.1.1", "10.0.2.1", "10.0.7.1"}, 3, 0, {3, 4, 5}},  // 3: its turn
        {"like a confirmed path", {}, 0, 3, {3, 4}},
        {"like an unconfirmed path", {}, 0, 0, {3, 4}},
    };
    for (const told_case& c : cases) {
        SCOPED_TRACE(c.what);
        target_path first = path_of("10.0.9.2", {"10.0.1.1", "10.0.2.1", "10.0.9.2"});
        first.distance = c.first_told;
        target_path second = path_of("10.0.9.3", c.hops);
        second.distance = c.distance;
        // A target that knows nothing yet takes the first turns at the
        // unknown hops.
        const target_path unknown = path_of("10.0.9.4", {});
        target_schedule schedule;
        const auto plans = schedule.plan(2, 1.0, {unknown, first, second});
        std::vector<int> sends;
        for (int hop = 3; hop <= last_hop; ++hop)
            if (plans[2][hop].sends()) sends.push_back(hop);
        EXPECT_EQ(sends, c.sends);
    }
}

// Paths that part at hop 2 end at hop 4: a target that heard its router at
// hop 3 shares hop 2 with the path known through that router, where the
// paths of its length do not agree; one that was only told it asks.
TEST(target_schedule, a_router_heard_stands_for_the_hops_before_it)
{
    const std::vector<std::string> through_first = {"10.0.1.1", "10.0.2.1", "10.0.3.1", "10.0.9.2"};
    const std::vector<std::string> through_second = {"10.0.1.1", "10.0.2.2", "10.0.3.2", "10.0.9.3"};
    for (const bool heard : {true, false}) {
        SCOPED_TRACE(heard ? "heard" : "told");
        target_path third = path_of("10.0.9.4", {"10.0.1.1", "", "10.0.3.2", "10.0.9.4"});
        third.borrowed[3] = !heard;
        target_schedule schedule;
        const auto plans = schedule.plan(
            2, 1.0, {path_of("10.0.9.2", through_first), path_of("10.0.9.3", through_second), third});
        EXPECT_EQ(plans[2][2].shared_from, heard ? 1 : -1);
        if (heard) {
            EXPECT_TRUE(plans[1][2].sends());
        }
    }
}

// Paths that part at the second hop and again at the third, in front of
// destinations at hop 4 whose answers tell their hop: every target learns
// its own routers (none is left with a router shared from a path it is not
// on), within about a round per target, and no router gets more than one
// probe a round after the first, although the probes that a router shared
// from another path stands for may reach another one.
TEST(target_schedule, parted_paths_are_learned_within_each_routers_budget)
{
    const int targets = 12;
    const auto router_at = [](int t, int hop) -> std::string {
        if (hop == 1) return "10.0.1.1";
        if (hop == 2) return t % 2 == 0 ? "10.0.2.1" : "10.0.2.2";
        return "10.0.3." + std::to_string(1 + t % 4);  // four last routers, two behind each
    };
    std::vector<target_path> paths(targets);
    for (int t = 0; t < targets; ++t) paths[t].destination = "10.9.0." + std::to_string(t + 1);
    target_schedule schedule;
    std::map<std::string, std::map<int, int>> probes;  // router, round: probes
    int complete_in = 0;
    for (int round = 1; round <= 3 * targets && complete_in == 0; ++round) {
        std::vector<target_round> plans = schedule.plan(round, 1.0, paths);
        const auto answer_target = [&](int t) {
            for (int hop = first_hop; hop <= last_hop; ++hop) {
                if (!plans[t][hop].sends()) continue;
                const std::string answer = hop < 4 ? router_at(t, hop) : paths[t].destination;
                if (hop < 4) probes[answer][round] += probes_at(plans[t][hop]);
                paths[t].address[hop] = answer;
                paths[t].borrowed[hop] = false;
                if (hop >= 4) paths[t].distance = 4;
                for (int s = 0; s < targets; ++s)
                    if (plans[s][hop].shared_from == t && paths[s].address[hop].empty()) {
                        paths[s].address[hop] = answer;
                        paths[s].borrowed[hop] = true;
                    }
            }
        };
        std::vector<size_t> idle;
        for (int t = 0; t < targets; ++t) {
            answer_target(t);
            bool sends = false;
            for (int hop = first_hop; hop <= last_hop; ++hop) sends = sends || plans[t][hop].sends();
            if (!sends) idle.push_back(static_cast<size_t>(t));
        }
        if (round == 1) {
            const std::vector<target_round> late = schedule.late_plans(round, 1.0, paths, idle);
            for (size_t i = 0; i < idle.size(); ++i) {
                plans[idle[i]] = late[i];
                answer_target(static_cast<int>(idle[i]));
            }
        }
        bool complete = true;
        for (int t = 0; t < targets; ++t)
            for (int hop = 1; hop <= 4; ++hop)
                complete = complete && paths[t].address[hop] ==
                                           (hop < 4 ? router_at(t, hop) : paths[t].destination);
        if (complete) complete_in = round;
    }
    ASSERT_GT(complete_in, 0);
    EXPECT_LE(complete_in, targets + 1);
    for (int t = 0; t < targets; ++t)
        for (int hop = 1; hop < 4; ++hop)
            EXPECT_EQ(paths[t].address[hop], router_at(t, hop)) << "target " << t << " hop " << hop;
    for (const auto& [router, per_round] : probes)
        for (const auto& [round, n] : per_round)
            EXPECT_LE(n, round == 1 ? 6 : 1) << router << " round " << round;
}

TEST(target_schedule, forgets_routers_no_longer_on_any_path)
{
    target_schedule schedule;
    std::vector<target_path> paths = {
        path_of("10.0.9.2", {"10.0.1.1", "10.0.9.2"}),
        path_of("10.0.9.3", {"10.0.1.1", "10.0.9.3"}),
    };
    schedule.plan(2, 1.0, paths);
    paths[0].address[1] = paths[1].address[1] = "10.0.5.1";
    for (int round = 3; round <= 6; ++round) {
        const auto plans = schedule.plan(round, 1.0, paths);
        EXPECT_EQ(probes_at(plans[0][1]) + probes_at(plans[1][1]), 1);
    }
}

}  // namespace
