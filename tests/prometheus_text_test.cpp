// The exposition text: label values and HELP texts escaped as the format
// asks (and bytes that are not UTF-8 replaced), sample values, a histogram's
// cumulative buckets; and the metrics of sessions fed round by round: the
// series of a path that got shorter for good are dropped, not before.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "listen_address.h"
#include "prometheus_text.h"
#include "target_metrics.h"

namespace {

TEST(prometheus_text, label_values_and_help_are_escaped)
{
    struct escape_case {
        std::string raw, label, help;
    };
    const escape_case cases[] = {
        {"plain.example", "plain.example", "plain.example"},
        {"a\"quote\"", "a\\\"quote\\\"", "a\"quote\""},
        {"back\\slash", "back\\\\slash", "back\\\\slash"},
        {"two\nlines", "two\\nlines", "two\\nlines"},
        {"\\\"\n", "\\\\\\\"\\n", "\\\\\"\\n"},
        {"K\xC3\xB6ln \xE6\x9D\xB1\xE4\xBA\xAC", "K\xC3\xB6ln \xE6\x9D\xB1\xE4\xBA\xAC",
         "K\xC3\xB6ln \xE6\x9D\xB1\xE4\xBA\xAC"},
        // A lone continuation byte, a cut sequence, an overlong slash, a surrogate.
        {"a\x80z", "a\xEF\xBF\xBDz", "a\xEF\xBF\xBDz"},
        {"cut\xE6\x9D", "cut\xEF\xBF\xBD\xEF\xBF\xBD", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {std::string("nul\0byte", 8), std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
    };
    for (const escape_case& c : cases) {
        EXPECT_EQ(escape_label_value(c.raw), c.label) << c.raw;
        EXPECT_EQ(escape_help(c.raw), c.help) << c.raw;
    }
}

TEST(prometheus_text, sample_values)
{
    const std::pair<double, const char*> cases[] = {
        {0, "0"}, {17, "17"}, {-3, "-3"}, {0.0005, "0.0005"}, {0.1, "0.1"},
        {1.0 / 3, "0.3333333333333333"}, {1e300, "1e+300"}, {1.0 / 0.0, "+Inf"},
        {-1.0 / 0.0, "-Inf"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(sample_value(value), text);
    EXPECT_EQ(sample_value(std::nan("")), "NaN");
}

TEST(prometheus_text, families_samples_and_a_histogram)
{
    exposition out;
    out.family("x_total", "counter", "Things.\nCounted \\ here.");
    out.sample("x_total", {{"target", "a\"b"}, {"hop", "1"}}, 3);
    out.family("t_seconds", "histogram", "Times.");
    out.histogram("t_seconds", {{"kind", "tcp"}}, {0.001, 0.01}, {2, 1}, 0.0125, 4);
    EXPECT_EQ(out.text(),
              "# HELP x_total Things.\\nCounted \\\\ here.\n"
              "# TYPE x_total counter\n"
              "x_total{target=\"a\\\"b\",hop=\"1\"} 3\n"
              "# HELP t_seconds Times.\n"
              "# TYPE t_seconds histogram\n"
              "t_seconds_bucket{kind=\"tcp\",le=\"0.001\"} 2\n"
              "t_seconds_bucket{kind=\"tcp\",le=\"0.01\"} 3\n"
              "t_seconds_bucket{kind=\"tcp\",le=\"+Inf\"} 4\n"
              "t_seconds_sum{kind=\"tcp\"} 0.0125\n"
              "t_seconds_count{kind=\"tcp\"} 4\n");
}

TEST(metrics_listen_address, accepted_and_refused)
{
    struct address_case {
        const char* text;
        bool ok;
        const char* address;
        unsigned port;
        bool ipv6;
    };
    const address_case cases[] = {
        {"127.0.0.1:9464", true, "127.0.0.1", 9464, false},
        {"0.0.0.0:1", true, "0.0.0.0", 1, false},
        {"[::1]:65535", true, "::1", 65535, true},
        {"[fe80::1%eth0]:80", false, "", 0, false},
        {"127.0.0.1", false, "", 0, false},
        {"127.0.0.1:", false, "", 0, false},
        {"127.0.0.1:0", false, "", 0, false},
        {"127.0.0.1:65536", false, "", 0, false},
        {"127.0.0.1:+80", false, "", 0, false},
        {"localhost:9464", false, "", 0, false},
        {"::1:9464", false, "", 0, false},
        {"300.1.1.1:80", false, "", 0, false},
    };
    for (const address_case& c : cases) {
        std::string address;
        uint16_t port = 0;
        bool ipv6 = false;
        ASSERT_EQ(parse_listen_address(c.text, address, port, ipv6), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(ipv6, c.ipv6);
    }
}

// A session whose rounds end the path at `length` (the destination there),
// every probe answered in `rtt_ms` by the routers of network 10.`net`.
void run_rounds(trace_session& session, target_metrics& metrics, int first, int count,
                int length, double rtt_ms, int net = 0)
{
    for (int round = first; round < first + count; ++round) {
        session.begin_round(round, round * 1000.0, probe_kinds::tcp);
        for (int hop = 1; hop <= length; ++hop) {
            hop_record reply;
            reply.hop = hop;
            reply.kind = 1;
            reply.address = hop == length ? session.destination()
                                          : wxString::Format("10.%d.%d.1", net, hop);
            reply.tcp_reply = true;
            reply.rtt_ms = rtt_ms;
            session.count_round_answer(round, reply);
            bool fresh = false;
            session.apply_reply(reply, 0, 0, [](const wxString&) { return geo_result{}; },
                                [](const wxString&) { return as_info{}; }, fresh);
        }
        session.close_round(round);
        metrics.round_closed(0, session, round);
    }
}

TEST(target_metrics, series_follow_the_path_and_drop_when_it_shrinks_for_good)
{
    trace_session session(1, "");
    session.set_destination("10.0.9.2");
    target_metrics metrics;
    run_rounds(session, metrics, 1, 5, 4, 3.0);
    EXPECT_EQ(metrics.exported_hops(0), 4);
    std::string text = metrics.text({{"dest \"9\"", &session}});
    EXPECT_NE(text.find("pathfinch_probes_sent_total{target=\"dest \\\"9\\\"\",hop=\"4\",kind=\"tcp\"} 5\n"),
              std::string::npos) << text;
    EXPECT_NE(text.find("pathfinch_rtt_seconds_bucket{target=\"dest \\\"9\\\"\",hop=\"2\",kind=\"tcp\",le=\"0.005\"} 5\n"),
              std::string::npos) << text;
    EXPECT_NE(text.find("pathfinch_destination_reached{target=\"dest \\\"9\\\"\"} 1\n"),
              std::string::npos);
    // The path gets shorter: its old hops stay until it has been shorter
    // for drop_after_rounds rounds in a row.
    run_rounds(session, metrics, 6, target_metrics::drop_after_rounds - 1, 2, 3.0);
    EXPECT_EQ(metrics.exported_hops(0), 4);
    run_rounds(session, metrics, 5 + target_metrics::drop_after_rounds, 1, 2, 3.0);
    EXPECT_EQ(metrics.exported_hops(0), 2);
    text = metrics.text({{"d", &session}});
    EXPECT_EQ(text.find("hop=\"3\""), std::string::npos) << text;
    // A longer path brings its series back as soon as its rounds count it
    // (the session's first round of it still ends at the known end).
    run_rounds(session, metrics, 100, 2, 5, 3.0);
    EXPECT_EQ(metrics.exported_hops(0), 5);
}

// Route changes are counted per hop and kind: the rounds here send TCP
// probes only, so a replaced router shows as one TCP change per hop, and
// the echo kind, never probed, has no series.
TEST(target_metrics, route_changes_per_kind)
{
    trace_session session(1, "");
    session.set_destination("10.0.9.2");
    target_metrics metrics;
    run_rounds(session, metrics, 1, 3, 3, 3.0);
    run_rounds(session, metrics, 4, 3, 3, 3.0, 7);
    const std::string text = metrics.text({{"d", &session}});
    for (const char* hop : {"1", "2"}) {
        const std::string at = std::string("{target=\"d\",hop=\"") + hop + "\",kind=";
        EXPECT_NE(text.find("pathfinch_route_changes_total" + at + "\"tcp\"} 1\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("pathfinch_route_changes_total" + at + "\"icmp\"}"), std::string::npos) << text;
    }
    EXPECT_NE(text.find("pathfinch_route_changes_total{target=\"d\",hop=\"3\",kind=\"tcp\"} 0\n"),
              std::string::npos) << text;
}

// A trace with UDP probes has their sent and lost series per hop beside the
// other kinds' (kind="udp"); a trace without them has none.
TEST(target_metrics, udp_probes_have_series_of_their_own)
{
    trace_session session(1, "");
    session.set_destination("10.0.9.2");
    session.set_udp_port(443);
    target_metrics metrics;
    for (int round = 1; round <= 4; ++round) {
        session.begin_round(round, round * 1000.0, probe_kinds::tcp);
        hop_record udp;
        udp.hop = 1;
        udp.kind = 1;
        udp.address = "10.0.0.2";
        udp.udp_reply = true;
        udp.rtt_ms = 1.0;
        if (round != 3) session.apply_udp_reply(udp, 0, round);
        hop_record tcp = udp;
        tcp.udp_reply = false;
        tcp.tcp_reply = true;
        tcp.hop = 2;
        tcp.address = session.destination();
        session.count_round_answer(round, tcp);
        bool fresh = false;
        session.apply_reply(tcp, 0, 0, [](const wxString&) { return geo_result{}; },
                            [](const wxString&) { return as_info{}; }, fresh);
        session.close_round(round);
        metrics.round_closed(0, session, round);
    }
    const std::string text = metrics.text({{"d", &session}});
    for (const char* line : {"pathfinch_probes_sent_total{target=\"d\",hop=\"1\",kind=\"udp\"} 4\n",
                             "pathfinch_probes_lost_total{target=\"d\",hop=\"1\",kind=\"udp\"} 1\n",
                             "pathfinch_probes_lost_total{target=\"d\",hop=\"2\",kind=\"udp\"} 4\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    session.set_udp_port(0);
    EXPECT_EQ(metrics.text({{"d", &session}}).find("kind=\"udp\""), std::string::npos);
}

// Of two targets, one waits its turn in every round and the other's rounds
// skip its hop 1 (another target probes that router): neither shows a
// series for what no round probed, not even a zero.
TEST(target_metrics, no_series_for_what_is_not_probed_yet)
{
    trace_session waiting(1, "");
    waiting.set_destination("10.0.9.2");
    trace_session skipping(2, "");
    skipping.set_destination("10.0.9.3");
    target_metrics metrics;
    for (int round = 1; round <= 3; ++round) {
        waiting.begin_round(round, round * 1000.0, probe_kinds::both);
        skipping.begin_round(round, round * 1000.0, probe_kinds::both);
        for (int hop = first_hop; hop <= last_hop; ++hop) {
            waiting.skip_hop(round, hop);
            if (hop == 1) skipping.skip_hop(round, hop);
        }
        for (int hop = 2; hop <= 3; ++hop) {
            hop_record reply;
            reply.hop = hop;
            reply.kind = 1;
            reply.address = hop == 3 ? skipping.destination() : wxString("10.0.1.1");
            reply.tcp_reply = true;
            reply.rtt_ms = 2.0;
            skipping.count_round_answer(round, reply);
            bool fresh = false;
            skipping.apply_reply(reply, 0, 0, [](const wxString&) { return geo_result{}; },
                                 [](const wxString&) { return as_info{}; }, fresh);
        }
        waiting.close_round(round);
        skipping.close_round(round);
        metrics.round_closed(0, waiting, round);
        metrics.round_closed(1, skipping, round);
    }
    const std::string text = metrics.text({{"w", &waiting}, {"s", &skipping}});
    EXPECT_EQ(text.find("target=\"w\""), std::string::npos) << text;
    EXPECT_EQ(text.find("target=\"s\",hop=\"1\""), std::string::npos) << text;
    EXPECT_NE(text.find("pathfinch_probes_sent_total{target=\"s\",hop=\"2\",kind=\"tcp\"} 3\n"),
              std::string::npos) << text;
    EXPECT_NE(text.find("pathfinch_destination_reached{target=\"s\"} 1\n"), std::string::npos)
        << text;
}

}  // namespace

namespace {

// The interface a router names is a label of its hop, escaped like any
// other; a router that names none has an empty one.
TEST(target_metrics, hop_info_names_the_incoming_interface)
{
    trace_session session(1, "");
    session.set_destination("10.0.9.2");
    target_metrics metrics;
    session.begin_round(1, 1000.0, probe_kinds::tcp);
    const char* const names[] = {"left1", "ae1.\"lon\"\\", ""};
    for (int hop = 1; hop <= 3; ++hop) {
        hop_record reply;
        reply.hop = hop;
        reply.kind = 1;
        reply.address = hop == 3 ? session.destination() : wxString::Format("10.0.%d.1", hop);
        reply.tcp_reply = true;
        reply.interface.name = names[hop - 1];
        session.count_round_answer(1, reply);
        bool fresh = false;
        session.apply_reply(reply, 0, 0, [](const wxString&) { return geo_result{}; },
                            [](const wxString&) { return as_info{}; }, fresh);
    }
    session.close_round(1);
    metrics.round_closed(0, session, 1);
    const std::string text = metrics.text({{"d", &session}});
    for (const char* line :
         {"pathfinch_hop_info{target=\"d\",hop=\"1\",address=\"10.0.1.1\",asn=\"\",shared=\"false\",interface=\"left1\"} 1\n",
          "pathfinch_hop_info{target=\"d\",hop=\"2\",address=\"10.0.2.1\",asn=\"\",shared=\"false\",interface=\"ae1.\\\"lon\\\"\\\\\"} 1\n",
          "pathfinch_hop_info{target=\"d\",hop=\"3\",address=\"10.0.9.2\",asn=\"\",shared=\"false\",interface=\"\"} 1\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
}

// A watched multipath trace: per branch router the probes to the
// destination of the flows through it, sent and lost; a trace that
// watched no branches has neither family.
TEST(target_metrics, through_probes_per_branch_router)
{
    trace_session session;
    target_metrics metrics;
    EXPECT_EQ(metrics.text({{"d", &session}}).find("pathfinch_through"), std::string::npos);
    for (int round = 1; round <= 3; ++round) {
        branch_round r;
        r.round = round;
        for (uint16_t flow = 1; flow <= 2; ++flow) {
            r.probes.push_back({flow, 2, false, true, flow == 1 ? "10.3.1.2" : "10.3.2.2", false, 1.0});
            const bool lost = flow == 2 && round != 2;
            r.probes.push_back({flow, 5, true, !lost, lost ? "" : "10.0.9.2", !lost, 2.0});
        }
        session.branches().close_round(r);
    }
    const std::string text = metrics.text({{"d", &session}});
    for (const char* line :
         {"# TYPE pathfinch_through_probes_sent_total counter\n",
          "pathfinch_through_probes_sent_total{target=\"d\",hop=\"2\",address=\"10.3.1.2\"} 3\n",
          "pathfinch_through_probes_sent_total{target=\"d\",hop=\"2\",address=\"10.3.2.2\"} 3\n",
          "pathfinch_through_probes_lost_total{target=\"d\",hop=\"2\",address=\"10.3.1.2\"} 0\n",
          "pathfinch_through_probes_lost_total{target=\"d\",hop=\"2\",address=\"10.3.2.2\"} 2\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
}

}  // namespace
