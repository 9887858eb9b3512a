// Flows that take different branches of equal-cost paths: a hop whose TCP
// and echo probes reached two routers shows both in every output, a hop
// answered by one router looks as it always did, and route changes are
// changes of one flow's router, not the two kinds' differing branches.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_output.h"
#include "csv_export.h"
#include "node_text.h"
#include "round_statistics.h"
#include "router_cells.h"
#include "trace_session.h"

namespace {

const probe_flow tcp_flow{probe_kind::tcp, 0};
const probe_flow echo_flow{probe_kind::icmp, 0};

TEST(flow_routes, routers_per_flow)
{
    flow_routes flows;
    EXPECT_EQ(flows.note(echo_flow, "10.1.1.2", 1), "");
    EXPECT_EQ(flows.note(tcp_flow, "10.1.2.2", 1), "");
    EXPECT_TRUE(flows.split());
    // Ordered by flow: TCP first, whatever answered first.
    EXPECT_EQ(flows.routers(), (std::vector<wxString>{"10.1.2.2", "10.1.1.2"}));
    EXPECT_EQ(flows.note(tcp_flow, "10.1.2.2", 2), "");
    EXPECT_EQ(flows.note(tcp_flow, "10.1.1.2", 3), "10.1.2.2");
    EXPECT_FALSE(flows.split());
    EXPECT_EQ(flows.kinds_at("10.1.1.2"), (std::vector<probe_kind>{probe_kind::tcp, probe_kind::icmp}));
    // Flow numbers sort within their kind.
    flows.note({probe_kind::tcp, 7}, "10.1.3.2", 4);
    EXPECT_EQ(flows.flows()[1].flow, (probe_flow{probe_kind::tcp, 7}));
    EXPECT_EQ(flows.router_of({probe_kind::tcp, 7}), "10.1.3.2");
    EXPECT_EQ(flows.router_of({probe_kind::icmp, 7}), "");
}

// Per round: the kinds sent and who answered each at hop 3 ("" lost).
struct round_answers {
    probe_kinds kinds;
    const char* tcp;
    const char* icmp;
};

struct change_case {
    const char* name;
    std::vector<round_answers> rounds;
    // round, kind, from, to
    std::vector<std::tuple<int, probe_kind, const char*, const char*>> changes;
};

const char* const a = "10.1.1.2";
const char* const b = "10.1.2.2";
const char* const c = "10.1.9.2";
using k = probe_kinds;

const change_case change_cases[] = {
    {"two branches, kinds by turns: no change",
     {{k::both, b, a}, {k::tcp, b, ""}, {k::icmp, "", a}, {k::tcp, b, ""}, {k::icmp, "", a}},
     {}},
    {"two branches, both kinds every round: no change",
     {{k::both, b, a}, {k::both, b, a}, {k::both, b, a}},
     {}},
    {"one router replaced: one change, by the flow that showed it first",
     {{k::both, a, a}, {k::tcp, a, ""}, {k::icmp, "", a}, {k::tcp, c, ""}, {k::icmp, "", c},
      {k::tcp, c, ""}},
     {{4, probe_kind::tcp, a, c}}},
    {"the echo branch's router replaced on a split hop",
     {{k::both, b, a}, {k::tcp, b, ""}, {k::icmp, "", c}, {k::tcp, b, ""}},
     {{3, probe_kind::icmp, a, c}}},
    {"there and back: two changes",
     {{k::both, a, a}, {k::both, c, c}, {k::both, c, c}, {k::both, a, a}},
     {{2, probe_kind::tcp, a, c}, {4, probe_kind::tcp, c, a}}},
    {"a lost round hides nothing",
     {{k::both, a, a}, {k::both, "", ""}, {k::both, "", c}},
     {{3, probe_kind::icmp, a, c}}},
};

TEST(route_changes, per_flow)
{
    for (const change_case& t : change_cases) {
        SCOPED_TRACE(t.name);
        round_statistics stats;
        int round = 0;
        for (const round_answers& r : t.rounds) {
            ++round;
            stats.begin_round(round, 1000.0 * (round - 1), r.kinds);
            if (*r.tcp) stats.record_answer(round, 3, true, r.tcp, 1.0, false);
            if (*r.icmp) stats.record_answer(round, 3, false, r.icmp, 1.0, false);
            stats.close_round(round);
        }
        const std::deque<route_change>& found = stats.route_changes();
        ASSERT_EQ(found.size(), t.changes.size());
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].round, std::get<0>(t.changes[i]));
            EXPECT_EQ(found[i].hop, 3);
            EXPECT_EQ(found[i].flow.kind, std::get<1>(t.changes[i]));
            EXPECT_EQ(found[i].from, std::get<2>(t.changes[i]));
            EXPECT_EQ(found[i].to, std::get<3>(t.changes[i]));
        }
    }
}

// A one-shot trace through the bed's diamond: hop 3's TCP probe went one
// way, its echo probe the other; hop 2 answered both from one router.
class split_trace : public ::testing::Test {
protected:
    split_trace() : trace(1, "")
    {
        trace.set_destination("10.0.9.2");
        answer(2, "10.0.1.2", true);
        answer(2, "10.0.1.2", false);
        answer(3, b, true);
        answer(3, a, false);
    }

    void answer(int hop, const wxString& address, bool tcp)
    {
        hop_record r;
        r.hop = r.ttl = hop;
        r.address = address;
        r.kind = 1;
        r.rtt_ms = 1.5;
        r.tcp_reply = tcp;
        r.icmp_reply = !tcp;
        bool fresh = false;
        trace.apply_reply(
            r, 0, 0.0, [](const wxString&) { return geo_result{}; },
            [](const wxString&) { return as_info{}; }, fresh);
    }

    trace_session trace;
};

TEST_F(split_trace, every_output_names_both_routers)
{
    const std::vector<std::string> table = table_lines(trace, "title");
    ASSERT_EQ(table.size(), 6u);  // title, heading, hops 0 to 3
    EXPECT_EQ(table[4].rfind("  2  10.0.1.2  ", 0), 0u) << table[4];
    EXPECT_EQ(table[5].rfind("  3  10.1.2.2 (tcp) | 10.1.1.2 (icmp)  ", 0), 0u) << table[5];

    const nlohmann::json doc = nlohmann::json::parse(json_text(trace));
    const nlohmann::json& hop2 = doc["hops"][0];
    EXPECT_EQ(hop2["hop"], 2);
    EXPECT_EQ(hop2["tcp"]["address"], "10.0.1.2");
    EXPECT_EQ(hop2["icmp"]["address"], "10.0.1.2");
    EXPECT_EQ(hop2["addresses"], nlohmann::json::parse(
                                     R"([{"address":"10.0.1.2","answers":2,"tcp":1,"icmp":1}])"));
    const nlohmann::json& hop3 = doc["hops"][1];
    EXPECT_EQ(hop3["tcp"]["address"], b);
    EXPECT_EQ(hop3["icmp"]["address"], a);
    EXPECT_EQ(hop3["addresses"], nlohmann::json::parse(
                                     R"([{"address":"10.1.2.2","answers":1,"tcp":1,"icmp":0},
                                         {"address":"10.1.1.2","answers":1,"tcp":0,"icmp":1}])"));

    // The CSV keeps its columns; only the split hop's IP field changes.
    const std::string csv = csv_text_of(trace);
    EXPECT_NE(csv.find("\r\n2,10.0.1.2,,,,,1.50\r\n3,10.1.2.2 | 10.1.1.2,,,,,1.50\r\n"),
              std::string::npos)
        << csv;

    const flow_routes& flows = trace.hop(3).flows;
    EXPECT_EQ(window_address_cell(flows, trace.record(3).address),
              wxString(split_mark) + "10.1.2.2 | 10.1.1.2");
    EXPECT_EQ(window_address_cell(trace.hop(2).flows, "10.0.1.2"), "10.0.1.2");
    const wxString details = location_info_text(trace.record(3), &flows);
    EXPECT_TRUE(details.StartsWith("IP Address : 10.1.2.2 | 10.1.1.2\n"
                                   "TCP probes answered by : 10.1.2.2\n"
                                   "ICMP probes answered by : 10.1.1.2\n"
                                   "TTL : 3\n"))
        << details;
    EXPECT_EQ(location_info_text(trace.record(2), &trace.hop(2).flows),
              location_info_text(trace.record(2)));
}

// The same hop answered by one router looks as it always did in the table
// and the CSV.
TEST_F(split_trace, one_router_looks_as_before)
{
    answer(3, b, false);
    EXPECT_FALSE(trace.hop(3).flows.split());
    EXPECT_EQ(table_lines(trace, "title")[5].rfind("  3  10.1.2.2  ", 0), 0u);
    hop_record records[hop_capacity];
    std::copy(std::begin(trace.hops()), std::end(trace.hops()), std::begin(records));
    EXPECT_EQ(csv_text_of(trace), csv_text(records, hop_capacity));
}

}  // namespace
