// Alert rules: what parses, and when a rule is told as rounds close (once
// as it starts to hold, not again within a minute for the same target).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wx_environment.h"
#include "alert_rules.h"

namespace {

TEST(alert_rules, parse)
{
    const struct {
        const char* text;
        bool ok;
        alert_kind kind;
        double limit;
        int hop;
    } cases[] = {
        {"loss>20", true, alert_kind::loss, 20, 0},
        {"loss>2.5@3", true, alert_kind::loss, 2.5, 3},
        {"loss>5@10.66.0.110", true, alert_kind::loss, 5, 0},
        {"loss>5@10.66.0", false, {}, 0, 0},
        {"loss>5@fd00::1:2", true, alert_kind::loss, 5, 0},
        {"loss>0", true, alert_kind::loss, 0, 0},
        {"rtt>150", true, alert_kind::rtt, 150, 0},
        {"route-change", true, alert_kind::route_change, 0, 0},
        {"unreachable", true, alert_kind::unreachable, 0, 0},
        {"loss>100", false, {}, 0, 0},     // never above 100
        {"loss>20@0", false, {}, 0, 0},    // the local machine
        {"loss>20@30", false, {}, 0, 0},
        {"loss>20@", false, {}, 0, 0},
        {"loss>-1", false, {}, 0, 0},
        {"loss>", false, {}, 0, 0},
        {"rtt>1e3", false, {}, 0, 0},
        {"rtt>nan", false, {}, 0, 0},
        {"rtt<5", false, {}, 0, 0},
        {"route_change", false, {}, 0, 0},
        {"", false, {}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        alert_rule rule;
        std::string message;
        ASSERT_EQ(parse_alert_rule(c.text, rule, message), c.ok) << message;
        if (!c.ok) {
            EXPECT_NE(message.find("loss>PERCENT@HOP"), std::string::npos);
            continue;
        }
        EXPECT_EQ(rule.kind, c.kind);
        EXPECT_EQ(rule.limit, c.limit);
        EXPECT_EQ(rule.hop, c.hop);
        EXPECT_EQ(rule.text, c.text);
        const std::string text = c.text;
        EXPECT_EQ(rule.router, text.find("@1") != std::string::npos || text.find("@f") != std::string::npos
                                   ? text.substr(text.find('@') + 1)
                                   : "");
    }
}

// A rule that names a branch router holds once the flows through it lose
// more than its limit on their way to the destination, and not for its
// sibling; a moved flow is a route change.
TEST(alert_rules, a_branch_router_by_its_address)
{
    trace_session trace;
    trace.set_destination("10.0.3.9");
    for (int round = 1; round <= 4; ++round) {
        branch_round r;
        r.round = round;
        for (uint16_t flow = 1; flow <= 2; ++flow) {
            const bool moved = flow == 2 && round == 4;
            const char* via = flow == 1 || moved ? "10.66.0.100" : "10.66.0.110";
            r.probes.push_back({flow, 2, false, true, via, false, 3.0});
            const bool lost = flow == 2 && round == 2;
            r.probes.push_back({flow, 5, true, !lost, lost ? "" : "10.0.3.9", !lost, 6.0});
        }
        trace.branches().close_round(r);
    }
    const struct {
        const char* rule;
        bool holds;
        const char* text;
    } cases[] = {
        {"loss>20@10.66.0.110", true,
         "loss 33.33% of the flows through 10.66.0.110 at hop 2 to the destination over 4 rounds, "
         "above 20%"},
        {"loss>40@10.66.0.110", false, nullptr},
        {"loss>0@10.66.0.100", false, nullptr},
        {"loss>0@10.66.0.7", false, nullptr},
        {"route-change", true, "route change at hop 2 in round 4: 10.66.0.110 -> 10.66.0.100 (flow 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        alert_rule rule;
        std::string message;
        ASSERT_TRUE(parse_alert_rule(c.rule, rule, message)) << message;
        const alert_state state = evaluate_alert(rule, trace, 4);
        EXPECT_EQ(state.holds, c.holds);
        if (c.text != nullptr) {
            EXPECT_EQ(state.text, c.text);
        }
    }
}

constexpr const char* destination = "10.0.3.1";

// Rounds of a path of three hops. Per round, `at_destination`: 'y' both
// probes answered in 10 ms, 's' in 200 ms, 'n' neither; `at_hop1`: the
// address hop 1 answers from ('a' 10.0.1.1, 'b' 10.0.1.9).
std::vector<int> told_rounds(const std::string& rule_text, const std::string& at_destination,
                             const std::string& at_hop1, double seconds_per_round)
{
    alert_rule rule;
    std::string message;
    EXPECT_TRUE(parse_alert_rule(rule_text, rule, message)) << message;
    alert_watch watch({rule}, "target");
    trace_session trace(1, "");
    trace.set_destination(destination);
    std::vector<int> told;
    for (size_t i = 0; i < at_destination.size(); ++i) {
        const int round = static_cast<int>(i) + 1;
        trace.begin_round(round, round * 1000.0, probe_kinds::both);
        auto answer = [&](int hop, const char* address, bool tcp, double rtt) {
            hop_record r;
            r.hop = hop;
            r.ttl = hop;
            r.kind = 1;
            r.address = address;
            r.tcp_reply = tcp;
            r.icmp_reply = !tcp;
            r.rtt_ms = rtt;
            if (!trace.count_round_answer(round, r)) return;
            bool fresh = false;
            trace.apply_reply(r, 0, 0, [](const wxString&) { return geo_result{}; }, nullptr, fresh);
        };
        for (bool tcp : {true, false}) {
            answer(1, i < at_hop1.size() && at_hop1[i] == 'b' ? "10.0.1.9" : "10.0.1.1", tcp, 1);
            answer(2, "10.0.2.1", tcp, 2);
            if (at_destination[i] != 'n') answer(3, destination, tcp, at_destination[i] == 's' ? 200 : 10);
        }
        trace.close_round(round);
        for (const alert& a : watch.round_closed(trace, round, round * seconds_per_round)) {
            EXPECT_EQ(a.rule, 0u);
            EXPECT_FALSE(a.text.empty());
            told.push_back(round);
        }
    }
    return told;
}

TEST(alert_watch, told_as_rules_start_to_hold)
{
    const struct {
        const char* name;
        const char* rule;
        std::string at_destination;
        std::string at_hop1;
        double seconds_per_round;
        std::vector<int> told;
    } cases[] = {
        // 4 of 14 probes lost by round 7 (above 20%); 20% in round 18 no
        // longer holds, and the loss never comes back.
        {"loss", "loss>20", "yyyyynnnnnyyyyyyyyyyyyy", "", 1, {7}},
        {"no loss", "loss>0", "yyyyyyyyyyyy", "", 1, {}},
        {"loss at a hop that answers", "loss>0@2", "nnnnnnnnnn", "", 1, {}},
        // Each lost round starts to hold again: told at once, then only
        // once a minute has passed.
        {"unreachable, a round a second", "unreachable", "ynynynynyn", "", 1, {2}},
        {"unreachable, 20 s a round", "unreachable", "ynynynynyn", "", 20, {2, 6, 10}},
        {"never reached", "unreachable", "nnnn", "", 1, {1}},
        {"slow", "rtt>100", "yyyyyysssssssssyyyyyyyyy", "", 1, {11}},
        {"route change and back", "route-change", "yyyyyyy", "aabbbaa", 60, {3, 6}},
        {"route change within a minute", "route-change", "yyyyyyy", "aabbbaa", 1, {3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(told_rounds(c.rule, c.at_destination, c.at_hop1, c.seconds_per_round), c.told);
    }
}

}  // namespace
