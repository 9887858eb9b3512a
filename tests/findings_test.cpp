// Findings of trace models: a table of traces, built answer by answer and
// round by round as the engine feeds its session, and the findings they
// give (kind, hop, address, and words the text must hold).
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "findings.h"

namespace {

const wxString destination = "10.0.9.2";

// The router of hop h answers from 10.0.(h-1).2, as in the test bed.
wxString router(int hop) { return wxString::Format("10.0.%d.2", hop - 1); }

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
        r.icmp_reply = !tcp;
        (tcp ? r.tcp_unreachable : r.icmp_unreachable) = code;
        r.tcp_reset = reset;
        if (round > 0) trace.count_round_answer(round, r);
        apply(r, 0);
    }

    // Routers from..to answer the kind.
    void routers(int from, int to, bool tcp)
    {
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
        for (int round = 1; round <= count; ++round) {
            trace.begin_round(round, 1000.0 * (round - 1), probe_kinds::both);
            for (int hop = 1; hop <= 4; ++hop)
                for (const bool tcp : {true, false})
                    if (!lost(round, hop))
                        answer(hop, address(round, hop), tcp, rtt(hop), no_unreachable, false,
                               round);
            trace.close_round(round);
        }
    }

    trace_session trace;

private:
    void apply(const hop_record& r, int64_t capture_us)
    {
        bool fresh = false;
        trace.apply_reply(
            r, capture_us, 0.0, [](const wxString&) { return geo_result{}; },
            [](const wxString&) { return as_info{}; }, fresh);
    }
};

struct expected {
    finding_kind kind;
    int hop;
    wxString address;
    const char* words = "";  // a piece of the text
};

struct findings_case {
    const char* name;
    std::function<void(model&)> build;
    std::vector<expected> findings;
};

const auto never = [](int, int) { return false; };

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
         m.routers(1, 3, true);
         m.routers(1, 3, false);
         m.answer(6, destination, false);
     },
     {{finding_kind::port_filtered, 6, destination, "or between hop 3 and it."}}},
    {"a router refuses both kinds alike",
     [](model& m) {
         m.routers(1, 1, true);
         m.routers(1, 1, false);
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
         m.routers(1, 1, true);
         m.answer(2, router(2), true, 1.0, 9);
         m.routers(1, 4, false);
     },
     {{finding_kind::refused, 2, router(2), "refused the TCP probes"},
      {finding_kind::no_answer_beyond, 4, router(4)}}},
    {"nothing past hop 3, hop 2 silent",
     [](model& m) {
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
    {"hop 2 answers from another address from round 6",
     [](model& m) {
         m.rounds(8, never, [](int) { return 1.0; }, [](int round, int hop) {
             if (hop == 4) return destination;
             return hop == 2 && round >= 6 ? wxString("10.0.1.99") : router(hop);
         });
     },
     {{finding_kind::route_changed, 2, "10.0.1.99", "since round 6, where 10.0.1.2 answered"},
      {finding_kind::port_open, 4, destination}}},
};

std::string listed(const std::vector<finding>& found)
{
    std::string out;
    for (const finding& f : found)
        out += std::string(finding_name(f.kind)) + " " + std::to_string(f.hop) + " " +
               f.address.utf8_string() + ": " + f.text.utf8_string() + "\n";
    return out;
}

TEST(findings, of_trace_models)
{
    for (const findings_case& c : cases) {
        SCOPED_TRACE(c.name);
        model m;
        c.build(m);
        const std::vector<finding> found = findings_of(m.trace);
        ASSERT_EQ(found.size(), c.findings.size()) << listed(found);
        for (size_t i = 0; i < found.size(); ++i) {
            const expected& e = c.findings[i];
            EXPECT_EQ(found[i].kind, e.kind) << listed(found);
            EXPECT_EQ(found[i].hop, e.hop) << listed(found);
            EXPECT_EQ(found[i].address, e.address) << listed(found);
            EXPECT_TRUE(found[i].text.Contains(wxString::FromUTF8(e.words))) << listed(found);
        }
    }
}

}  // namespace

namespace {

// The text with every "hop N" ("Hop N" at a sentence's start) written as the
// window's "No. N+1".
std::string in_rows(const std::string& text)
{
    static const std::regex hop_number("[Hh]op ([0-9]+)");
    std::string out;
    auto from = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), hop_number), end; it != end; ++it) {
        out.append(from, text.cbegin() + it->position());
        out += "No. " + std::to_string(std::stoi((*it)[1].str()) + 1);
        from = text.cbegin() + it->position() + it->length();
    }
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
            EXPECT_EQ(by_row[i].hop, by_hop[i].hop);
            EXPECT_EQ(by_row[i].text.utf8_string(), in_rows(by_hop[i].text.utf8_string()));
            EXPECT_FALSE(std::regex_search(by_row[i].text.utf8_string(), std::regex("[Hh]op [0-9]")))
                << by_row[i].text;
        }
    }
}

}  // namespace
