// The window's view of a repeating trace's statistics: combined figures of
// both probe kinds, the list's cells, the Latency page's rounds and the
// statistics CSV file.
#include <gtest/gtest.h>

#include <cmath>

#include "statistics_report.h"

namespace {

// Rounds of hop 1 (router) and hop 2 (destination), both kinds each round.
struct answer { int hop; bool tcp; double ms; };

// Plays each inner list as one round, numbered from 1 and started 1000 ms after the one before. A
// probe is counted as sent for both kinds in every round, so an answer left out of a list stands
// for a loss. Answers of hop 2 are flagged as the destination's.
round_statistics rounds_of(const std::vector<std::vector<answer>>& rounds)
{
    round_statistics statistics;
    int number = 0;
    for (const std::vector<answer>& round : rounds) {
        ++number;
        statistics.begin_round(number, 1000.0 * (number - 1), probe_kinds::both);
        for (const answer& a : round)
            statistics.record_answer(number, a.hop, a.tcp, a.hop == 1 ? "10.0.0.1" : "192.0.2.9",
                                     a.ms, a.hop == 2);
        statistics.close_round(number);
    }
    return statistics;
}

TEST(statistics_report, combined_figures_of_both_kinds)
{
    // Hop 1 lacks its ICMP answer in round 2 and its TCP answer in round 3, so 1, 3, 2 and 5 ms
    // remain of six probes.
    const round_statistics statistics = rounds_of({
        {{1, true, 1.0}, {1, false, 3.0}, {2, true, 10.0}, {2, false, 10.0}},
        {{1, true, 2.0}, {2, true, 12.0}, {2, false, 11.0}},
        {{1, false, 5.0}, {2, true, 11.0}, {2, false, 12.0}},
    });
    const rtt_figures hop1 = combined_figures(statistics.hop(1));
    EXPECT_EQ(hop1.sent, 6);
    EXPECT_EQ(hop1.received, 4);
    EXPECT_DOUBLE_EQ(hop1.avg_ms(), (1.0 + 3.0 + 2.0 + 5.0) / 4);
    EXPECT_DOUBLE_EQ(hop1.best_ms, 1.0);
    EXPECT_DOUBLE_EQ(hop1.worst_ms, 5.0);
    // The sample standard deviation of 1, 2, 3, 5 merged from the two kinds.
    const double mean = 2.75;
    const double squares = std::pow(1 - mean, 2) + std::pow(2 - mean, 2) +
                           std::pow(3 - mean, 2) + std::pow(5 - mean, 2);
    // The squares sum to 8.75, and 8.75 / 3 gives a deviation of about 1.708 ms. The tolerance
    // allows for rounding, as merging two kinds adds the terms differently from this direct sum.
    EXPECT_NEAR(hop1.stdev_ms(), std::sqrt(squares / 3), 1e-12);
    // TCP last answered in round 2 with 2.0 ms and ICMP in round 3 with 5.0 ms, so the later round
    // decides, not the kind.
    EXPECT_DOUBLE_EQ(hop1.last_ms, 5.0) << "the newest round's answer";
    // TCP: 1 -> 2 (one pair); ICMP: rounds 1 and 3 are not consecutive.
    EXPECT_DOUBLE_EQ(hop1.jitter_ms(), 1.0);

    const std::array<wxString, 6> cells = statistics_cells(statistics.hop(1));
    // Two of six probes lost: 33.3 percent.
    EXPECT_EQ(cells[0], "33.3");
    EXPECT_EQ(cells[1], "6");
    EXPECT_EQ(cells[2], "2.75");
    EXPECT_EQ(cells[3], "1.00");
    EXPECT_EQ(cells[4], "5.00");
    EXPECT_EQ(cells[5], "1.00");
    // Hop 5 never answered and lies past the destination, so its cells stay blank instead of
    // showing zeros.
    for (const wxString& cell : statistics_cells(statistics.hop(5))) EXPECT_TRUE(cell.empty());
}

TEST(statistics_report, latency_rounds_prefer_tcp_and_mark_losses)
{
    const round_statistics statistics = rounds_of({
        {{1, true, 1.0}, {1, false, 3.0}, {2, true, 10.0}},
        {{1, false, 2.5}, {2, true, 12.0}},
        {{2, false, 11.0}},
    });
    // The time is the caller's and comes back unchanged; ms[0] belongs to hop 1.
    const latency_round_values second = latency_round_of(statistics, 2, 0.5);
    EXPECT_EQ(second.round, 2);
    EXPECT_DOUBLE_EQ(second.seconds, 0.5);
    EXPECT_FLOAT_EQ(second.ms[0], 2.5f) << "the echo answer when TCP got none";
    EXPECT_FLOAT_EQ(second.ms[1], 12.0f);
    EXPECT_EQ(second.ms[2], latency_none) << "behind the destination";
    // In round 3 neither kind got an answer from hop 1, which is a loss, unlike hop 3 above, where
    // nothing is expected.
    EXPECT_EQ(latency_round_of(statistics, 3, 0.5).ms[0], latency_lost);

    const std::vector<latency_round_values> history = latency_history(statistics, 1.0);
    ASSERT_EQ(history.size(), 3u);
    EXPECT_FLOAT_EQ(history[0].ms[0], 1.0f);
    EXPECT_EQ(history[2].ms[0], latency_lost);
    EXPECT_FLOAT_EQ(history[2].ms[1], 11.0f);
    // Round 3 starts two intervals of 1.0 s after round 1.
    EXPECT_DOUBLE_EQ(history[2].seconds, 2.0);
}

TEST(statistics_report, csv_file)
{
    round_statistics statistics;
    statistics.begin_round(1, 0, probe_kinds::both);
    statistics.record_answer(1, 1, true, "=10.0.0.1", 1.5, false);
    statistics.record_answer(1, 2, true, "192.0.2.9", 9.25, true);
    statistics.close_round(1);
    // Hop 1 answers from another address in this round, which gives the change row checked at the
    // end.
    statistics.begin_round(2, 1000, probe_kinds::both);
    statistics.record_answer(2, 1, true, "10.0.0.7", 2.5, false);
    statistics.record_answer(2, 2, true, "192.0.2.9", 9.75, true);
    statistics.close_round(2);

    const std::string csv = statistics_csv(statistics);
    const std::string header =
        "Hop,Addresses,Rounds,TCP Sent,TCP Received,TCP Loss %,TCP Last ms,TCP Avg ms,"
        "TCP Best ms,TCP Worst ms,TCP StDev ms,TCP Jitter ms,ICMP Sent,ICMP Received,"
        "ICMP Loss %,ICMP Last ms,ICMP Avg ms,ICMP Best ms,ICMP Worst ms,ICMP StDev ms,"
        "ICMP Jitter ms\r\n";
    ASSERT_EQ(csv.substr(0, header.size()), header);
    // An address that a spreadsheet would run as a formula is quoted.
    EXPECT_NE(csv.find("\r\n1,\"'=10.0.0.1 (1) 10.0.0.7 (1)\",2,2,2,0.0,2.500,2.000,1.500,"
                       "2.500,0.707,1.000,2,0,100.0,,,,,,\r\n"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find("\r\n2,192.0.2.9 (2),2,2,2,0.0,9.750,9.500,9.250,9.750,0.354,0.500,"),
              std::string::npos)
        << csv;
    // A blank line separates the table of address changes. The From address gets the same
    // apostrophe and quotes as in the first table.
    EXPECT_NE(csv.find("\r\n\r\nRound,Time ms,Hop,From,To,Kind\r\n2,1000.0,1,\"'=10.0.0.1\",10.0.0.7,TCP\r\n"),
              std::string::npos)
        << csv;
}

}  // namespace
