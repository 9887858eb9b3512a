// Resident memory of a trace session that runs round after round, for
// scripts/bench. The session and its statistics are fed exactly as the
// engine applies its reports on the event loop (round started, answers,
// round closed), without the engine's clock, so that 100,000 rounds take
// seconds instead of hours. The scripted path has 6 hops: hop 2 loses every
// seventh answer, hop 3 moves to another router every 500 rounds (route
// changes), hop 4 answers from a different one of 100 addresses each round
// (load balancing), the destination is hop 6.
// With TARGETS, that many sessions are fed side by side, as pathfinch-cli
// with several hosts keeps them, each also counted into the metrics of
// --metrics, and the memory is printed every 600 rounds.
//   rounds_memory_bench [ROUNDS [TARGETS]]   prints "rounds N rss_kib K" at 1k, 10k, 100k...
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <memory>
#include <vector>

#include "round_statistics.h"
#include "target_metrics.h"
#include "trace_session.h"

namespace {

constexpr int path_length = 6;
constexpr double interval = 0.1;
// Rounds open at once: a 3 s wait at 0.1 s between rounds.
constexpr int open_rounds = 30;

long resident_kib()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

wxString address_at(int round, int hop)
{
    if (hop == path_length)
        return "10.9.0.2";
    if (hop == 3)
        return (round / 500) % 2 == 0 ? "10.0.3.1" : "10.0.33.1";
    if (hop == 4)
        return wxString::Format("10.4.%d.1", round % 100);
    return wxString::Format("10.0.%d.1", hop);
}

bool answered(int round, int hop) { return !(hop == 2 && round % 7 == 0); }

void apply(trace_session& session, int round, int hop, bool tcp)
{
    hop_record record;
    record.kind = 1;
    record.hop = record.ttl = hop;
    record.address = address_at(round, hop);
    record.rtt_ms = 1.0 + hop + (round % 13) * 0.01;
    record.tcp_reply = tcp;
    record.icmp_reply = !tcp;
    session.count_round_answer(round, record);
    bool fresh = false;
    session.apply_reply(
        record, 0, round * interval * 1000.0, [](const wxString&) { return geo_result{}; },
        [](const wxString&) { return as_info{}; }, fresh);
}

void run_round(trace_session& session, int round)
{
    const probe_kinds kinds = round_kinds(round, interval);
    session.begin_round(round, round * interval * 1000.0, kinds);
    for (int hop = 1; hop <= path_length; ++hop) {
        if (!answered(round, hop))
            continue;
        if (kinds != probe_kinds::icmp)
            apply(session, round, hop, true);
        if (kinds != probe_kinds::tcp)
            apply(session, round, hop, false);
    }
    if (round > open_rounds)
        session.close_round(round - open_rounds);
}

}  // namespace

int main(int argc, char** argv)
{
    const long rounds = argc > 1 ? std::atol(argv[1]) : 100000;
    const int targets = argc > 2 ? std::atoi(argv[2]) : 1;
    if (rounds < 1 || targets < 1 || targets > 10000) {
        std::fprintf(stderr, "usage: rounds_memory_bench [ROUNDS [TARGETS]]\n");
        return 2;
    }
    std::vector<std::unique_ptr<trace_session>> sessions;
    for (int t = 0; t < targets; ++t) {
        sessions.push_back(std::make_unique<trace_session>(1, wxString()));
        sessions.back()->set_destination("10.9.0.2");
    }
    target_metrics metrics;
    std::printf("rounds 0 rss_kib %ld\n", resident_kib());
    long next_report = targets > 1 ? 600 : 1000;
    for (long round = 1; round <= rounds; ++round) {
        for (int t = 0; t < targets; ++t) {
            run_round(*sessions[t], static_cast<int>(round));
            if (targets > 1 && round > open_rounds)
                metrics.round_closed(t, *sessions[t], static_cast<int>(round - open_rounds));
        }
        if (round == next_report || round == rounds) {
            std::printf("rounds %ld rss_kib %ld\n", round, resident_kib());
            std::fflush(stdout);
            if (round == next_report)
                next_report = targets > 1 ? next_report + 600 : next_report * 10;
        }
    }
    trace_session& session = *sessions.front();
    for (long round = std::max(1L, rounds - open_rounds + 1); round <= rounds; ++round)
        session.close_round(static_cast<int>(round));
    const round_statistics& s = session.statistics();
    std::printf("completed %ld route_changes %zu hop4_addresses %zu hop2_loss_pct %.2f\n",
                s.rounds_completed(), s.route_changes().size(), s.hop(4).addresses.size(),
                s.hop(2).tcp.loss_pct());
    return 0;
}
