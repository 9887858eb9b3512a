// The engine's inbox when the event loop stops applying reports for a
// while: it holds at most its limit, the trace thread waits for room, and
// once the loop catches up nothing of the trace was lost; a stop while the
// trace thread waits ends it at once.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "wx_environment.h"
#include "echo_targets_prober.h"
#include "engine_sink.h"
#include "pathfinch.h"

namespace {

constexpr int targets = 10;
constexpr double interval = 0.1;

class closed_rounds_sink : public engine_sink {
public:
    std::map<const trace_session*, std::vector<int>> closed;
    void on_round_closed(const trace_session& session, int round) override
    {
        closed[&session].push_back(round);
    }
};

struct stalled_trace {
    closed_rounds_sink sink;
    std::unique_ptr<pathfinch> engine;

    stalled_trace(int rounds, size_t limit)
    {
        engine = std::make_unique<pathfinch>(&sink, std::make_unique<echo_targets_prober>());
        engine->set_lookups(false);
        engine->set_max_pps(100000);
        engine->set_rounds(rounds, interval);
        engine->set_inbox_limit(limit);
        std::vector<wxString> hosts;
        for (int t = 0; t < targets; ++t) hosts.push_back(wxString::Format("10.0.9.%d", 2 + t));
        EXPECT_TRUE(engine->start_traces(hosts));
    }

    // Leaves the reports unapplied for `seconds`, as a busy event loop does.
    size_t stall(double seconds)
    {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        return engine->queued_reports();
    }
};

// 1.5 s without the loop are some 30 reports a round for 15 rounds: far
// beyond a limit of 100. The wait stays below the rounds' 3 s, so every
// answer still counts in its round.
TEST(engine_inbox, holds_its_limit_while_the_loop_is_behind_and_loses_nothing)
{
    constexpr int rounds = 30;
    stalled_trace trace(rounds, 100);
    pump_for(0.5);
    EXPECT_EQ(trace.stall(1.5), 100u);
    ASSERT_TRUE(pump_until([&] { return !trace.sink.ends.empty(); }, 20));
    EXPECT_EQ(trace.sink.ends, std::vector<trace_end>{trace_end::complete});
    trace.engine->stop_trace();
    pump_for(0.05);

    std::vector<int> all(rounds);
    for (int r = 0; r < rounds; ++r) all[r] = r + 1;
    for (int t = 0; t < targets; ++t) {
        const trace_session& session = trace.engine->session(t);
        EXPECT_EQ(trace.sink.closed[&session], all) << t;
        // The prober answers every probe up to the path's end.
        for (int hop = 1; hop <= echo_targets_prober::path_length; ++hop) {
            const hop_statistics& at = session.statistics().hop(hop);
            EXPECT_EQ(at.tcp.received, at.tcp.sent) << t << " " << hop;
            EXPECT_EQ(at.icmp.received, at.icmp.sent) << t << " " << hop;
        }
    }
    EXPECT_GT(trace.engine->session().statistics().hop(1).tcp.sent, 0);
}

TEST(engine_inbox, a_stop_ends_a_trace_thread_that_waits_for_room)
{
    stalled_trace trace(0, 50);
    EXPECT_EQ(trace.stall(1.0), 50u);
    const auto before = std::chrono::steady_clock::now();
    trace.engine->stop_trace();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count(), 1.0);
    ASSERT_TRUE(pump_until([&] { return !trace.sink.ends.empty(); }, 5));
    EXPECT_EQ(trace.sink.ends, std::vector<trace_end>{trace_end::stopped});
}

}  // namespace
