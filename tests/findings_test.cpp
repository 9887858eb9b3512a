// Findings of trace models: a table of traces, built answer by answer and
// round by round as the engine feeds its session, and the findings they
// give (kind, hop, address, and words the text must hold).
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "findings.h"
#include "interception.h"

namespace {

// The target address of the models built below. A builder passes it as the answering address when
// a reply comes in the target's name, be it from the target itself or from a middlebox, so the
// address alone does not tell the two apart.
const wxString destination = "10.0.9.2";

// The router of hop h answers from 10.0.(h-1).2, as in the test bed.
wxString router(int hop) { return wxString::Format("10.0.%d.2", hop - 1); }

// Builds one trace_session by hand. The helpers turn a short description of an answer into a
// hop_record and feed it to the session; a test then runs findings_of on trace. Answers are
// applied in call order, and back stays in force for later answers until it is changed, so the
// order of the calls in a builder is part of its case.
class model {
public:
    model() : trace(1, "")
    {
        trace.set_destination(destination);
        hop_record local;
        local.address = "10.0.0.1";
        local.kind = 1;
        apply(local, 0);
    }

    // One answer; in a round (round > 0) it counts in the statistics too.
    void answer(int hop, const wxString& address, bool tcp, double rtt_ms = 1.0,
                int code = no_unreachable, bool reset = false, int round = 0)
    {
        hop_record r;
        r.hop = r.ttl = hop;
        r.address = address;
        r.kind = 1;
        r.rtt_ms = rtt_ms;
        r.tcp_reply = tcp;
        // One answer belongs to exactly one of the two probe kinds, and code goes into the
        // unreachable field of that same kind. A hop that answers both therefore takes two calls.
        r.icmp_reply = !tcp;
        (tcp ? r.tcp_unreachable : r.icmp_unreachable) = code;
        r.tcp_reset = reset;
        // Sent with 64, as Linux sends.
        if (back != unknown_way_back) r.reply_ttl = 65 - (back > 0 ? back : hop);
        // The engine keeps an answer beyond the path's known end out of the rows.
        if (round > 0 && !trace.count_round_answer(round, r)) return;
        // With a round this is reached only when count_round_answer has accepted the record;
        // without one the statistics are left alone and the record is applied directly, as in a
        // one-shot trace.
        apply(r, 0);
    }

    // A TCP answer to flow `flow` of a discovery.
    void flow_answer(int hop, const wxString& address, int flow)
    {
        // Unlike answer(), this sets a flow number, leaves the reply TTL unset and counts in no
        // round. Two addresses at one hop make a split only when they came on different flows, so
        // the number matters as much as the address.
        hop_record r;
        r.hop = r.ttl = hop;
        r.address = address;
        r.kind = 1;
        r.rtt_ms = 1.0;
        r.tcp_reply = true;
        r.flow = static_cast<uint16_t>(flow);
        apply(r, 0);
    }

    // An answer to the UDP probe of `hop`: a time exceeded, an unreachable
    // (`code`) or the destination's datagram.
    void udp_answer(int hop, const wxString& address, int code = no_unreachable,
                    bool datagram = false)
    {
        hop_record r;
        r.hop = r.ttl = hop;
        r.address = address;
        r.kind = 1;
        r.udp_reply = true;
        r.udp_unreachable = code;
        r.udp_datagram = datagram;
        trace.apply_udp_reply(r, 0);
    }

    // Routers 1..3 and the destination at hop 4 answer TCP and echo, and
    // the trace sends UDP to `port`.
    void reached_with_udp(uint16_t port)
    {
        // The port is set before any answer and is enough for a UDP finding by itself: a case that
        // adds no udp_answer() after this helper expects udp_blocked at hop 0.
        trace.set_udp_port(port);
        routers(1, 3, true);
        routers(1, 3, false);
        answer(4, destination, true);
        answer(4, destination, false);
    }

    // The hops the next answers come back over: 0 as many as their hop (a
    // path the same both ways), unknown_way_back for answers without a TTL.
    static constexpr int unknown_way_back = -1;
    // Read by answer() alone. The reply TTL is 65 less the hops back: an answer at hop 3 arrives
    // with 62 when back is 0, and with 59 when back is 6, as if it had come from six hops away.
    // return_hops turns these values into 3 and 6 again.
    int back = 0;

    // Routers from..to answer the kind.
    void routers(int from, int to, bool tcp)
    {
        // Both ends are included, so routers(1, 3, true) adds three TCP answers.
        for (int hop = from; hop <= to; ++hop) answer(hop, router(hop), tcp);
    }

    // `count` rounds of both kinds over routers 1..3 and the destination at
    // hop 4 (SYN-ACK and echo reply). `lost(round, hop)` drops an answer,
    // `rtt(hop)` times it, `address(round, hop)` names who answers.
    void rounds(int count, const std::function<bool(int, int)>& lost,
                const std::function<double(int)>& rtt = [](int) { return 1.0; },
                const std::function<wxString(int, int)>& address = [](int, int hop) {
                    return hop == 4 ? destination : router(hop);
                })
    {
        // Rounds count from 1 because answer() takes round 0 to mean that there are no rounds.
        for (int round = 1; round <= count; ++round) {
            // Start times lie 1000 apart and begin at 0, so round 3 starts at 2000. The round has
            // to be open before its answers are counted and is closed after the last of them.
            trace.begin_round(round, 1000.0 * (round - 1), probe_kinds::both);
            // lost() is asked with the round and hop but not the kind. As long as it gives the
            // same reply both times, a lost hop loses its TCP and its echo answer together.
            for (int hop = 1; hop <= 4; ++hop)
                for (const bool tcp : {true, false})
                    if (!lost(round, hop))
                        answer(hop, address(round, hop), tcp, rtt(hop), no_unreachable, false,
                               round);
            trace.close_round(round);
        }
    }

    // A round of a trace of several targets that sends `kinds` only to
    // the hops `sent` keeps; the answers given come back.
    void partial_round(int round, probe_kinds kinds, const std::function<bool(int)>& sent,
                       const std::vector<std::pair<int, bool>>& answers = {})
    {
        trace.begin_round(round, 1000.0 * (round - 1), kinds);
        // Skipping tells the session that no probe went to the hop in this round. Without it the
        // hop would look probed and unanswered, which is the difference between the cases with no
        // findings and the one that expects no_answer_beyond at hop 0.
        for (int hop = first_hop; hop <= last_hop; ++hop)
            if (!sent(hop)) trace.skip_hop(round, hop);
        // The answers are not checked against kinds or sent, so a case has to list only those its
        // probes could have drawn. The flag is true for TCP and false for echo, and hop 4 is taken
        // to be the destination.
        for (const auto& [hop, tcp] : answers)
            answer(hop, hop == 4 ? destination : router(hop), tcp, 1.0, no_unreachable, false,
                   round);
        trace.close_round(round);
    }

    // Public because some builders drive the session directly, to refuse the destination or open a
    // round, and because the tests read it once the builder is done.
    trace_session trace;

private:
    void apply(const hop_record& r, int64_t capture_us)
    {
        // apply_reply wants this variable, but its value is not used here. The two callbacks
        // return empty location and network details, so no lookup leaves the process and the
        // findings depend on the answers alone.
        bool fresh = false;
        trace.apply_reply(
            r, capture_us, 0.0, [](const wxString&) { return geo_result{}; },
            [](const wxString&) { return as_info{}; }, fresh);
    }
};

// Kind, hop and address must match exactly, while the text needs only to contain words. A case can
// so pin down the phrase it is about without repeating the whole sentence.
struct expected {
    finding_kind kind;
    int hop;
    wxString address;
    const char* words = "";  // a piece of the text
};

// One row of the table. The findings are compared by index, so they must be listed in the order
// findings_of gives them, and an extra or absent one fails the case.
struct findings_case {
    const char* name;
    std::function<void(model&)> build;
    std::vector<expected> findings;
};

// The loss function for the cases in which every round is answered in full and only times or
// addresses vary.
const auto never = [](int, int) { return false; };

// Routers 1 and 2 answer both kinds; the router of hop 3 answers echo but
// answers TCP in the destination's name over its own way back of 3 hops;
// echo goes on to the destination at hop 6.
void middlebox_at_3(model& m)
{
    m.routers(1, 2, true);
    m.routers(1, 5, false);
    // This answer has a reply TTL of 62, which is 3 hops back, while the destination's echo answer
    // from hop 6 has 59, which is 6. The shorter way back gives the middlebox away: with the TTLs
    // unknown, the same answers are expected to read as an open port and a split.
    m.answer(3, destination, true);
    m.answer(6, destination, false);
}

// One round of that bed, with the middlebox or without it (then TCP goes
// on to the destination too).
void middlebox_round(model& m, int round, bool middlebox)
{
    m.trace.begin_round(round, 1000.0 * (round - 1), probe_kinds::both);
    for (int hop = 1; hop <= 6; ++hop) {
        const wxString at = hop == 6 ? destination : router(hop);
        m.answer(hop, at, false, 1.0, no_unreachable, false, round);
        // Behind the middlebox TCP gets no further, but the echo answer for this hop has already
        // been added above, so echo still shows the whole path up to hop 6.
        if (middlebox && hop > 3) continue;
        // Only the TCP answer at hop 3 changes its address, and only while the middlebox is there.
        // Without it TCP passes routers 1 to 5 and reaches the destination at hop 6, just as echo
        // does.
        m.answer(hop, middlebox && hop == 3 ? destination : at, true, 1.0, no_unreachable, false,
                 round);
    }
    m.trace.close_round(round);
}

// Two tests below walk this table, one checking the findings themselves and one their numbering by
// rows. Each of them builds the model anew, so a builder must not depend on having run before.
const findings_case cases[] = {
    {"the destination answers with SYN-ACK",
     [](model& m) {
         m.routers(1, 3, true);
         m.routers(1, 3, false);
         m.answer(4, destination, true);
         m.answer(4, destination, false);
     },
     {{finding_kind::port_open, 4, destination, "the port is open"}}},
    {"the destination answers with a reset",
     [](model& m) {
         m.routers(1, 3, true);
         m.answer(4, destination, true, 1.0, no_unreachable, true);
         m.answer(4, destination, false);
     },
     {{finding_kind::port_closed, 4, destination, "the host is up, but the port is closed"}}},
    {"TCP answers stop after hop 3, echo answers go on to the destination",
     [](model& m) {
         // Routers 4 and 5 answer echo but not TCP, which places the filter right behind hop 3. If
         // TCP got as far as router 5, only the destination would be left without a TCP answer,
         // and the finding would be port_filtered, as two cases further down.
         m.routers(1, 3, true);
         m.routers(1, 5, false);
         m.answer(6, destination, false);
     },
     {{finding_kind::tcp_blocked, 3, router(3), "filtered between hop 3 and hop 4"}}},
    {"no TCP answer at all, echo answers go on",
     [](model& m) { m.routers(1, 2, false); },
     {{finding_kind::tcp_blocked, 0, "10.0.0.1", "between this machine and hop 1"},
      {finding_kind::no_answer_beyond, 2, router(2), "past hop 2 (10.0.1.2)"}}},
    {"echo reaches the destination, TCP only its last router",
     [](model& m) {
         m.routers(1, 5, true);
         m.routers(1, 5, false);
         m.answer(6, destination, false);
     },
     {{finding_kind::port_filtered, 6, destination, "no TCP answer comes from it: the port is "
                                                    "filtered at the destination or just before it."}}},
    {"echo reaches the destination behind two silent routers, TCP stops before them",
     [](model& m) {
         // Hops 4 and 5 answer neither kind, so nothing shows whether TCP got past them. The
         // filter may sit at the destination or anywhere after hop 3, and the text has to leave
         // both open.
         m.routers(1, 3, true);
         m.routers(1, 3, false);
         m.answer(6, destination, false);
     },
     {{finding_kind::port_filtered, 6, destination, "or between hop 3 and it."}}},
    {"a router refuses both kinds alike",
     [](model& m) {
         m.routers(1, 1, true);
         m.routers(1, 1, false);
         // Both kinds are refused by the same router with the same code, so one finding covers the
         // two. Code 1 is the one the text words as host unreachable.
         m.answer(2, router(2), true, 1.0, 1);
         m.answer(2, router(2), false, 1.0, 1);
     },
     {{finding_kind::refused, 2, router(2),
       "10.0.1.2 at hop 2 refused the TCP and echo probes: host unreachable."}}},
    {"the destination refuses TCP and answers echo",
     [](model& m) {
         m.routers(1, 3, true);
         m.routers(1, 3, false);
         m.answer(4, destination, true, 1.0, 13);
         m.answer(4, destination, false);
     },
     {{finding_kind::refused, 4, destination,
       "The destination 10.0.9.2 at hop 4 refused the TCP probes: administratively prohibited"}}},
    {"a router refuses TCP, echo goes on and then nothing",
     [](model& m) {
         // TCP ends with the refusal at hop 2 while echo runs on to hop 4 and stops there without
         // the destination. The two ends have different causes, hence two findings.
         m.routers(1, 1, true);
         m.answer(2, router(2), true, 1.0, 9);
         m.routers(1, 4, false);
     },
     {{finding_kind::refused, 2, router(2), "refused the TCP probes"},
      {finding_kind::no_answer_beyond, 4, router(4)}}},
    {"nothing past hop 3, hop 2 silent",
     [](model& m) {
         // Hop 2 is silent for both kinds, but hop 3 answers behind it. A gap inside the path is
         // no end of it: the finding belongs to the furthest hop that answered.
         for (const bool tcp : {true, false}) {
             m.answer(1, router(1), tcp);
             m.answer(3, router(3), tcp);
         }
     },
     {{finding_kind::no_answer_beyond, 3, router(3), "lost beyond it"}}},
    {"nothing answers at all",
     [](model&) {},
     {{finding_kind::no_answer_beyond, 0, "10.0.0.1", "not even the first router"}}},
    {"a refused destination has no findings",
     [](model& m) { m.trace.refuse("127.0.0.1", "it is a loopback address"); },
     {}},

    // A middlebox that answers TCP in the destination's name.
    {"a middlebox at hop 3 answers TCP, the destination answers echo at hop 6",
     [](model& m) { middlebox_at_3(m); },
     {{finding_kind::tcp_intercepted, 3, router(3),
       "Something at hop 3 (10.0.2.2) answers TCP port 80 for 10.0.9.2; the destination itself "
       "is at hop 6. What you measure over TCP to this port ends at that middlebox."}}},
    {"a middlebox, and a destination that answers no echo behind routers that forward it",
     [](model& m) {
         // The destination never answers echo here, so its distance is unknown. Router 5 is the
         // last to answer echo, and the text can say only that the destination lies beyond hop 5.
         m.routers(1, 2, true);
         m.routers(1, 5, false);
         m.answer(3, destination, true);
     },
     {{finding_kind::tcp_intercepted, 3, router(3),
       "the destination itself lies beyond hop 5. What you measure"}}},
    {"a middlebox that answers no echo itself",
     [](model& m) {
         // Hop 3 gives no echo answer, so no router address is known there. The finding falls back
         // to the destination's address, and its text names the hop without an address in
         // brackets.
         m.routers(1, 2, true);
         m.routers(1, 2, false);
         m.routers(4, 5, false);
         m.answer(3, destination, true);
         m.answer(6, destination, false);
     },
     {{finding_kind::tcp_intercepted, 3, destination,
       "Something at hop 3 answers TCP port 80 for 10.0.9.2;"}}},
    {"the destination answers no echo: it is where TCP ends",
     [](model& m) {
         m.routers(1, 5, true);
         m.routers(1, 5, false);
         m.answer(6, destination, true);
     },
     {{finding_kind::port_open, 6, destination}}},
    {"a nearer TCP answer that came back over the destination's length is the destination's",
     [](model& m) {
         m.routers(1, 2, true);
         m.routers(1, 5, false);
         // With back at 6 the TCP answer from hop 3 arrives with TTL 59, the same as the echo
         // answer from hop 6 after back is 0 again. Equal ways back mean the same host answered
         // over a shorter branch, not a middlebox.
         m.back = 6;
         m.answer(3, destination, true);
         m.back = 0;
         m.answer(6, destination, false);
     },
     {{finding_kind::port_open, 3, destination}, {finding_kind::multipath, 3, destination}}},
    {"TCP and echo flows on branches of unequal length",
     [](model& m) {
         m.routers(1, 2, true);
         m.answer(1, router(1), false);
         m.answer(2, "10.0.1.99", false);
         m.routers(3, 4, false);
         m.answer(3, destination, true);
         m.answer(5, destination, false);
     },
     {{finding_kind::multipath, 2, "10.0.1.99"},
      {finding_kind::port_open, 3, destination},
      {finding_kind::multipath, 3, destination}}},
    {"answers without their TTL tell no way back",
     [](model& m) {
         m.back = model::unknown_way_back;
         middlebox_at_3(m);
     },
     {{finding_kind::port_open, 3, destination}, {finding_kind::multipath, 3, destination}}},
    {"a middlebox in every round",
     [](model& m) {
         for (int round = 1; round <= 3; ++round) middlebox_round(m, round, true);
     },
     {{finding_kind::tcp_intercepted, 3, router(3), "the destination itself is at hop 6"}}},
    {"the middlebox goes away from round 3",
     [](model& m) {
         // The middlebox answers in rounds 1 and 2 and is gone in 3 and 4. The findings follow the
         // latest state: the port is open at hop 6, and the former answer shows only as a route
         // change at hop 3.
         for (int round = 1; round <= 4; ++round) middlebox_round(m, round, round < 3);
     },
     {{finding_kind::route_changed, 3, router(3), "where 10.0.9.2 answered before"},
      {finding_kind::port_open, 6, destination}}},
    {"a middlebox comes in round 3",
     [](model& m) {
         for (int round = 1; round <= 4; ++round) middlebox_round(m, round, round >= 3);
     },
     {{finding_kind::tcp_intercepted, 3, router(3)},
      {finding_kind::route_changed, 3, destination, "since round 3, where 10.0.2.2 answered"}}},

    // Rounds.
    {"hop 2 leaves 6 of 10 rounds unanswered, nothing behind it does",
     [](model& m) { m.rounds(10, [](int round, int hop) { return hop == 2 && round % 5 < 3; }); },
     {{finding_kind::router_limits_answers, 2, router(2), "leaves 60 % of its probes unanswered"},
      {finding_kind::port_open, 4, destination}}},
    {"loss from hop 3 on to the destination",
     [](model& m) { m.rounds(10, [](int round, int hop) { return hop >= 3 && round % 3 == 0; }); },
     {{finding_kind::path_loss, 3, router(3), "every hop loses probes (30 % at hop 4)"},
      {finding_kind::port_open, 4, destination}}},
    {"a router that limits on a lossy path",
     [](model& m) {
         // Hop 2 misses 8 of 10 rounds (all but 4 and 9), while hops 3 and 4 miss only round 10.
         // The large share is the router's own limit and the shared one is loss on the path, so
         // hop 2 is expected to get both findings.
         m.rounds(10, [](int round, int hop) {
             return (hop == 2 && round % 5 < 4) || (hop >= 2 && round == 10);
         });
     },
     {{finding_kind::router_limits_answers, 2, router(2)},
      {finding_kind::path_loss, 2, router(2)},
      {finding_kind::port_open, 4, destination}}},
    {"one round lost in twenty is chance",
     [](model& m) { m.rounds(20, [](int round, int hop) { return hop == 2 && round == 4; }); },
     {{finding_kind::port_open, 4, destination}}},
    {"too few rounds to tell",
     [](model& m) { m.rounds(4, [](int round, int hop) { return hop == 2 && round < 4; }); },
     {{finding_kind::port_open, 4, destination}}},
    {"the time steps up at hop 3 and stays up",
     [](model& m) { m.rounds(5, never, [](int hop) { return hop >= 3 ? 41.0 : 1.0; }); },
     {{finding_kind::latency_step, 3, router(3), "rises from 1.0 ms at hop 2 to 41.0 ms"},
      {finding_kind::port_open, 4, destination}}},
    {"one slow router is no step",
     [](model& m) { m.rounds(5, never, [](int hop) { return hop == 2 ? 60.0 : 5.0; }); },
     {{finding_kind::port_open, 4, destination}}},
    {"the delay of the first link, and a small rise behind it that is no step",
     [](model& m) { m.rounds(5, never, [](int hop) { return hop >= 3 ? 95.0 : 80.0; }); },
     {{finding_kind::latency_step, 1, router(1), "from 0.0 ms at this machine to 80.0 ms"},
      {finding_kind::port_open, 4, destination}}},
    // A trace of several targets: rounds that left some hops, or every
    // hop, of this target out.
    {"no round has probed the target yet",
     [](model& m) {
         for (int round = 1; round <= 3; ++round)
             m.partial_round(round, probe_kinds::both, [](int) { return false; });
     },
     {}},
    {"echo reaches the destination in rounds that sent no TCP probe there",
     [](model& m) {
         // The only probe sent is an echo probe to hop 4. Since no TCP probe went there, the
         // missing TCP answer says nothing about the port and must not become port_filtered.
         m.partial_round(1, probe_kinds::icmp, [](int hop) { return hop == 4; }, {{4, false}});
     },
     {}},
    {"hops 1 to 3 not probed yet: no loss past this machine",
     [](model& m) {
         // Between them the two rounds probe hops 4 and up, never 1 to 3. Silence from far hops
         // cannot be blamed on the start of the path while the nearer ones are untested.
         m.partial_round(1, probe_kinds::tcp, [](int hop) { return hop >= 4; }, {});
         m.partial_round(2, probe_kinds::both, [](int hop) { return hop >= 5; }, {});
     },
     {}},
    {"probed and unanswered is still lost",
     [](model& m) {
         m.partial_round(1, probe_kinds::tcp, [](int hop) { return hop >= 4; }, {});
         // The same first round as in the case before, but now hops 1 to 3 are probed as well and
         // stay silent, so the path does end at this machine.
         m.partial_round(2, probe_kinds::both, [](int hop) { return hop <= 3; }, {});
     },
     {{finding_kind::no_answer_beyond, 0, "10.0.0.1", "not even the first router"}}},
    {"hop 2 answers from another address from round 6",
     [](model& m) {
         m.rounds(8, never, [](int) { return 1.0; }, [](int round, int hop) {
             if (hop == 4) return destination;
             return hop == 2 && round >= 6 ? wxString("10.0.1.99") : router(hop);
         });
     },
     {{finding_kind::route_changed, 2, "10.0.1.99", "since round 6, where 10.0.1.2 answered"},
      {finding_kind::port_open, 4, destination}}},

    // Several flows.
    {"a discovery over a 2-way and a 3-way diamond",
     [](model& m) {
         const char* hop3[] = {"10.1.1.2", "10.1.2.2"};
         const char* hop5[] = {"10.3.1.2", "10.3.2.2", "10.3.3.2"};
         for (int flow = 1; flow <= 6; ++flow) {
             m.flow_answer(1, router(1), flow);
             m.flow_answer(2, router(2), flow);
             m.flow_answer(3, hop3[flow % 2], flow);
             m.flow_answer(4, router(4), flow);
             m.flow_answer(5, hop5[flow % 3], flow);
             m.flow_answer(6, destination, flow);
         }
     },
     {{finding_kind::multipath, 3, "10.1.1.2", "Hop 3 splits into 2 branches: the flows reach "
                                               "10.1.2.2 and 10.1.1.2."},
      {finding_kind::multipath, 5, "10.3.1.2", "splits into 3 branches: the flows reach "
                                               "10.3.2.2, 10.3.3.2 and 10.3.1.2."},
      {finding_kind::port_open, 6, destination}}},
    {"the two probe kinds take two branches of a one-shot trace",
     [](model& m) {
         m.routers(1, 1, true);
         m.routers(1, 1, false);
         m.answer(2, "10.1.1.2", true);
         m.answer(2, "10.1.2.2", false);
         m.answer(3, destination, true);
         m.answer(3, destination, false);
     },
     {{finding_kind::multipath, 2, "10.1.2.2", "Hop 2 splits into 2 branches"},
      {finding_kind::port_open, 3, destination}}},
    {"one flow that moved to another router is no split",
     [](model& m) {
         // Hop 2 shows two addresses, but both on flow 1. One flow takes one path at a time, so
         // this is a change of route and not a split.
         m.flow_answer(1, router(1), 1);
         m.flow_answer(2, "10.1.1.2", 1);
         m.flow_answer(2, "10.1.2.2", 1);
         m.flow_answer(3, destination, 1);
     },
     {{finding_kind::port_open, 3, destination}}},
    {"UDP stops at a router while TCP and echo go on",
     [](model& m) {
         m.reached_with_udp(443);
         m.udp_answer(1, router(1));
         m.udp_answer(2, router(2));
     },
     {{finding_kind::udp_blocked, 2, router(2),
       "UDP answers to port 443 stop after hop 2 (10.0.1.2) while TCP or echo answers go on to "
       "hop 4: UDP to the port is dropped or refused between hop 2 and hop 3."},
      {finding_kind::port_open, 4, destination}}},
    {"UDP answered by every router, the destination silent",
     [](model& m) {
         // All three routers in front of the destination answer UDP, so only its own answer is
         // absent. That may be a filter on the last link or a service that stays silent, and the
         // text must offer both.
         m.reached_with_udp(443);
         for (int hop = 1; hop <= 3; ++hop) m.udp_answer(hop, router(hop));
     },
     {{finding_kind::udp_blocked, 3, router(3),
       "between hop 3 and hop 4. Or the destination takes them without answering, as a QUIC "
       "server does with a packet it cannot decrypt."},
      {finding_kind::port_open, 4, destination}}},
    {"no UDP probe answered at all",
     [](model& m) { m.reached_with_udp(53); },
     {{finding_kind::udp_blocked, 0, "10.0.0.1", "No UDP probe to port 53 is answered"},
      {finding_kind::port_open, 4, destination}}},
    {"the destination's UDP port is closed",
     [](model& m) {
         m.reached_with_udp(443);
         for (int hop = 1; hop <= 3; ++hop) m.udp_answer(hop, router(hop));
         m.udp_answer(4, destination, 3);
         // This arrives after the port unreachable and for the same hop. If the later record
         // replaced the destination's, the udp_port_closed finding would be lost.
         m.udp_answer(4, router(3));  // a late router answer leaves the destination's
     },
     {{finding_kind::port_open, 4, destination},
      {finding_kind::udp_port_closed, 4, destination,
       "The destination 10.0.9.2 at hop 4 answers UDP port 443 with port unreachable: nothing "
       "listens there."}}},
    {"the destination's UDP port answers",
     [](model& m) {
         m.reached_with_udp(443);
         m.udp_answer(4, destination, no_unreachable, true);
     },
     {{finding_kind::port_open, 4, destination},
      {finding_kind::udp_port_open, 4, destination,
       "answers UDP port 443: something listens there."}}},
    {"a router refusing UDP with an unreachable",
     [](model& m) {
         m.reached_with_udp(443);
         m.udp_answer(1, router(1));
         // A router's refusal still counts as an answer from hop 2, so UDP is blocked after hop 2,
         // not after hop 1. For UDP this gives udp_blocked rather than the refused finding that
         // TCP and echo get.
         m.udp_answer(2, router(2), 13);
     },
     {{finding_kind::udp_blocked, 2, router(2), "stop after hop 2"},
      {finding_kind::port_open, 4, destination}}},
    {"answers beyond the destination are not branches",
     [](model& m) {
         m.flow_answer(1, router(1), 1);
         // The path ends here at hop 2. The two addresses at hop 3 came on two flows and would
         // otherwise count as a split.
         m.flow_answer(2, destination, 1);
         m.flow_answer(3, "10.7.7.1", 1);
         m.flow_answer(3, "10.7.7.2", 2);
     },
     {{finding_kind::port_open, 2, destination}}},
};

// Writes the findings out one per line for failure messages, so that a mismatch at one index shows
// the whole list.
std::string listed(const std::vector<finding>& found)
{
    std::string out;
    for (const finding& f : found)
        out += std::string(finding_name(f.kind)) + " " + std::to_string(f.hop) + " " +
               f.address.utf8_string() + ": " + f.text.utf8_string() + "\n";
    return out;
}

// The way back from the TTL an answer arrived with, counted as hops are.
TEST(findings, return_hops)
{
    // The sender's starting TTL is taken as the nearest of 64, 128 and 255 that is not below the
    // one received, and the hops are that start less the TTL plus 1: 119 gives 128 - 119 + 1 = 10.
    // Zero and values outside 1 to 255 give 0, for unknown.
    const struct {
        int ttl;
        int hops;
    } cases[] = {{0, 0},   {64, 1},  {62, 3},  {1, 64},  {65, 64}, {128, 1},
                 {119, 10}, {129, 127}, {255, 1}, {250, 6}, {256, 0}, {-1, 0}};
    for (const auto& c : cases) EXPECT_EQ(return_hops(c.ttl), c.hops) << c.ttl;
}

TEST(findings, of_trace_models)
{
    for (const findings_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, since answers, rounds and back would carry over from the one
        // before.
        model m;
        c.build(m);
        const std::vector<finding> found = findings_of(m.trace);
        // The sizes must agree before the loop indexes both lists. A mismatch ends the whole test,
        // so the cases after it are not run.
        ASSERT_EQ(found.size(), c.findings.size()) << listed(found);
        for (size_t i = 0; i < found.size(); ++i) {
            const expected& e = c.findings[i];
            EXPECT_EQ(found[i].kind, e.kind) << listed(found);
            EXPECT_EQ(found[i].hop, e.hop) << listed(found);
            EXPECT_EQ(found[i].address, e.address) << listed(found);
            EXPECT_TRUE(found[i].text.Contains(wxString::FromUTF8(e.words))) << listed(found);
            // Only a split names its routers, every one the flows reach.
            EXPECT_EQ(found[i].routers.size(),
                      e.kind != finding_kind::multipath ? 0u
                                                        : m.trace.hop(e.hop).flows.routers().size());
        }
    }
}

}  // namespace

namespace {

// The text with every "hop N" ("Hop N" at a sentence's start) written as the
// window's "No. N+1".
std::string in_rows(const std::string& text)
{
    // The digits are captured so that they can be raised by one; "hops" and a bare "hop" are left
    // as they are.
    static const std::regex hop_number("[Hh]op ([0-9]+)");
    std::string out;
    // Marks the end of what has been copied so far. Each match copies the text before it, writes
    // its replacement and moves the mark past it: "after hop 3 (" becomes "after No. 4 (".
    auto from = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), hop_number), end; it != end; ++it) {
        out.append(from, text.cbegin() + it->position());
        out += "No. " + std::to_string(std::stoi((*it)[1].str()) + 1);
        from = text.cbegin() + it->position() + it->length();
    }
    // Adds what follows the last match, or the whole text if there was none.
    return out.append(from, text.cend());
}

// The window numbers the same findings by its rows; nothing else differs.
TEST(findings, numbered_by_rows)
{
    for (const findings_case& c : cases) {
        SCOPED_TRACE(c.name);
        model m;
        c.build(m);
        const std::vector<finding> by_hop = findings_of(m.trace);
        const std::vector<finding> by_row = findings_of(m.trace, hop_numbering::rows);
        ASSERT_EQ(by_row.size(), by_hop.size()) << listed(by_row);
        for (size_t i = 0; i < by_row.size(); ++i) {
            EXPECT_EQ(by_row[i].kind, by_hop[i].kind);
            // Only the wording changes with the numbering. The hop field keeps counting hops, so
            // code that uses it need not know which numbering was asked for.
            EXPECT_EQ(by_row[i].hop, by_hop[i].hop);
            EXPECT_EQ(by_row[i].text.utf8_string(), in_rows(by_hop[i].text.utf8_string()));
            EXPECT_FALSE(std::regex_search(by_row[i].text.utf8_string(), std::regex("[Hh]op [0-9]")))
                << by_row[i].text;
        }
    }
}

}  // namespace
