// Traces of several rounds through the engine with a scripted prober: the
// schedule of rounds and probe kinds, answers counted in their own round or
// lost once it closed, route changes in the log, and a stop in the middle.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <wx/init.h>

#include "wx_environment.h"
#include "decimal_text.h"
#include "engine_sink.h"
#include "pathfinch.h"
#include "scripted_prober.h"

namespace {

constexpr const char* destination = "203.0.113.80";

scripted_answer in_round(int round, double at_ms, reply_kind kind, int hop,
                         const std::string& address)
{
    scripted_answer a;
    a.round = round;
    a.at_ms = at_ms;
    a.kind = kind;
    a.hop = hop;
    a.address = address;
    return a;
}

class rounds_sink : public engine_sink {
public:
    std::vector<int> closed;
    void on_round_closed(const trace_session& session, int round) override
    {
        EXPECT_EQ(session.statistics().rounds_completed(), static_cast<long>(closed.size()) + 1);
        closed.push_back(round);
    }
};

struct rounds_trace {
    rounds_sink sink;
    scripted_prober* probes = nullptr;
    std::unique_ptr<pathfinch> engine;
    std::shared_ptr<std::map<std::string, int>> lookups = std::make_shared<std::map<std::string, int>>();
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();

    rounds_trace(std::vector<scripted_answer> script, int rounds, double interval)
    {
        auto prober = std::make_unique<scripted_prober>(std::move(script));
        probes = prober.get();
        engine = std::make_unique<pathfinch>(&sink, std::move(prober));
        engine->set_lookup([runs = lookups, lock = lock](const wxString& address,
                                                         const std::atomic<bool>&) {
            std::lock_guard<std::mutex> guard(*lock);
            ++(*runs)[address.ToStdString()];
            hop_record record;
            record.kind = 2;
            record.address = address;
            return record;
        });
        engine->set_rounds(rounds, interval);
    }

    const round_statistics& statistics() const { return engine->session().statistics(); }

    // Runs until the engine says the trace ended by itself.
    void run_to_end(double seconds)
    {
        ASSERT_TRUE(engine->start_trace(destination));
        EXPECT_TRUE(pump_until([this] { return !sink.ends.empty(); }, seconds));
        EXPECT_EQ(sink.ends, std::vector<trace_end>{trace_end::complete});
        engine->stop_trace();
        pump_until([this] { return engine->pending_lookups() == 0; }, 5);
        pump_for(0.02);
    }

    bool logged(const wxString& start) const
    {
        for (const wxString& line : sink.logs())
            if (line.StartsWith(start)) return true;
        return false;
    }
};

// Six rounds 0.1 s apart: hop 1 answers always, hop 2 moves to another
// router from round 4 on, the destination at hop 3 misses its TCP answer
// in round 4.
TEST(engine_rounds, rounds_kinds_loss_and_route_change)
{
    const std::string r1 = "10.0.1.1", r2 = "10.0.2.1", moved = "10.0.9.1";
    std::vector<scripted_answer> script = {
        in_round(0, 1, reply_kind::tcp_time_exceeded, 1, r1),
        in_round(0, 1, reply_kind::icmp_time_exceeded, 1, r1),
    };
    for (int round = 1; round <= 6; ++round) {
        const std::string at2 = round < 4 ? r2 : moved;
        script.push_back(in_round(round, 2, reply_kind::tcp_time_exceeded, 2, at2));
        script.push_back(in_round(round, 2, reply_kind::icmp_time_exceeded, 2, at2));
        if (round != 4) script.push_back(in_round(round, 3 + round, reply_kind::tcp_answer, 3, destination));
        script.push_back(in_round(round, 3, reply_kind::echo_reply, 3, destination));
    }
    rounds_trace trace(script, 6, 0.1);
    trace.run_to_end(10);

    EXPECT_EQ(trace.sink.closed, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(trace.statistics().rounds_completed(), 6);
    // Below 2 s the rounds after the first send one kind each, by turns.
    using k = probe_kinds;
    EXPECT_EQ(trace.probes->sent_kinds(), (std::vector<k>{k::both, k::tcp, k::icmp, k::tcp, k::icmp, k::tcp}));
    EXPECT_TRUE(trace.logged("Rounds every 0.100 s : routers that limit"));

    // TCP went out in rounds 1, 2, 4 and 6, echo probes in 1, 3 and 5.
    const hop_statistics& dest = trace.statistics().hop(3);
    EXPECT_EQ(dest.tcp.sent, 4);
    EXPECT_EQ(dest.tcp.received, 3);
    EXPECT_DOUBLE_EQ(dest.tcp.loss_pct(), 25);
    EXPECT_DOUBLE_EQ(dest.tcp.best_ms, 4);
    EXPECT_DOUBLE_EQ(dest.tcp.worst_ms, 9);
    EXPECT_DOUBLE_EQ(dest.tcp.last_ms, 9);
    EXPECT_DOUBLE_EQ(dest.tcp.avg_ms(), 6);  // 4, 5 and 9
    EXPECT_DOUBLE_EQ(dest.tcp.jitter_ms(), 1);  // only rounds 1 and 2 follow each other answered
    EXPECT_EQ(dest.icmp.sent, 3);
    EXPECT_EQ(dest.icmp.received, 3);
    EXPECT_EQ(trace.statistics().hop(4).tcp.sent, 0);  // behind the destination

    ASSERT_EQ(trace.statistics().route_changes().size(), 1u);
    const route_change& change = trace.statistics().route_changes().front();
    EXPECT_EQ(change.round, 4);
    EXPECT_EQ(change.hop, 2);
    EXPECT_GE(change.time_ms, 300);  // three intervals after round 1 left
    EXPECT_TRUE(trace.logged("Route change at hop 2 in round 4 (" +
                             wxString::FromAscii(fixed_decimals(change.time_ms / 1000, 3).c_str()) +
                             " s) : 10.0.2.1 -> 10.0.9.1"));
    const std::vector<address_answers>& at2 = trace.statistics().hop(2).addresses;
    ASSERT_EQ(at2.size(), 2u);
    EXPECT_EQ(at2[0].answers, 4);  // both kinds in round 1, one kind in rounds 2 and 3
    EXPECT_EQ(at2[1].answers, 3);
    // Each address is looked up once for the whole trace.
    for (const std::string& address : {r1, r2, moved, std::string(destination)})
        EXPECT_EQ((*trace.lookups)[address], 1) << address;
    // The rows show the latest answers.
    EXPECT_EQ(trace.engine->session().record(2).address, wxString(moved));
}

// A round's wait is 3 s here: an answer captured later counts as lost and
// changes no row; one just in time counts in its own round.
TEST(engine_rounds, late_answers_are_lost_once_their_round_closed)
{
    const std::string r1 = "10.0.1.1";
    rounds_trace trace({in_round(1, 2900, reply_kind::tcp_time_exceeded, 1, r1),
                        in_round(1, 3300, reply_kind::icmp_time_exceeded, 1, r1),
                        in_round(2, 1, reply_kind::tcp_time_exceeded, 1, r1)},
                       2, 0.1);
    trace.run_to_end(10);
    const hop_statistics& hop = trace.statistics().hop(1);
    EXPECT_EQ(hop.tcp.sent, 2);
    EXPECT_EQ(hop.tcp.received, 2);
    EXPECT_DOUBLE_EQ(hop.tcp.worst_ms, 2900);
    EXPECT_EQ(hop.icmp.sent, 1);
    EXPECT_EQ(hop.icmp.received, 0);
    EXPECT_FALSE(trace.engine->session().hop(1).icmp.answered);
}

// Rounds until stop: a stop ends the trace thread at once; rounds that had
// not closed yet are not counted.
TEST(engine_rounds, until_stop)
{
    rounds_trace trace({in_round(0, 1, reply_kind::tcp_answer, 1, destination)}, 0, 2.0);
    ASSERT_TRUE(trace.engine->start_trace(destination));
    pump_for(0.3);
    EXPECT_TRUE(trace.engine->is_tracing());
    const auto before = std::chrono::steady_clock::now();
    trace.engine->stop_trace();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count(), 1.0);
    pump_for(0.05);
    EXPECT_EQ(trace.sink.ends, std::vector<trace_end>{trace_end::stopped});
    EXPECT_EQ(trace.probes->rounds_sent(), 1);
    EXPECT_EQ(trace.statistics().rounds_completed(), 0);
    EXPECT_TRUE(trace.engine->session().reached());
    // From 2 s on, both kinds every round and no word about rate limits.
    EXPECT_EQ(trace.probes->sent_kinds(), std::vector<probe_kinds>{probe_kinds::both});
    EXPECT_FALSE(trace.logged("Rounds every"));
}

}  // namespace
