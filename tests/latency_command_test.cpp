// The Latency page's commands: numbers only, in the forms latency.html reads
// (tests/latency_page_test.js drives the page with the same forms).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "latency_command.h"

namespace {

// Fills the hops with latency_none first, so a test sets just the hops it is about and the others
// print as null.
latency_round_values round_of(int number, double seconds)
{
    latency_round_values round;
    round.round = number;
    round.seconds = seconds;
    round.ms.fill(latency_none);
    return round;
}

TEST(latency_command, one_round_carries_a_value_per_hop)
{
    latency_round_values round = round_of(7, 6.0021);
    // Values print with three decimals: 0.4126 becomes 0.413, and the round's 6.0021 seconds
    // become 6.002.
    round.ms[0] = 0.4126;
    round.ms[1] = latency_lost;
    round.ms[2] = std::numeric_limits<double>::quiet_NaN();
    round.ms[3] = std::numeric_limits<double>::infinity();
    round.ms[4] = -0.5;  // a clock step: never drawn
    round.ms[5] = 1234.5;
    std::string expected = "latency_round(7, 6.002, [0.413,-1,null,null,null,1234.500";
    // Six hops are spelled out above, so the padding starts at hop 7 and runs up to and including
    // last_hop.
    for (int hop = 7; hop <= last_hop; ++hop) expected += ",null";
    expected += "]);";
    EXPECT_EQ(latency_round_command(round).utf8_string(), expected);
}

TEST(latency_command, history_highlight_and_reset)
{
    latency_round_values first = round_of(1, 0);
    first.ms[0] = 1;
    const latency_round_values second = round_of(2, 1.5);
    const std::string history = latency_rounds_command({first, second}).utf8_string();
    // A round's number comes first, then its seconds, then its list of hops. The whole history
    // travels in a single call.
    EXPECT_EQ(history.rfind("latency_rounds([[1, 0.000, [1.000,null,", 0), 0u) << history;
    EXPECT_NE(history.find("]],[2, 1.500, [null,"), std::string::npos) << history;
    EXPECT_EQ(history.substr(history.size() - 4), "]]);");
    EXPECT_EQ(latency_rounds_command({}), "latency_rounds([]);");

    EXPECT_EQ(latency_highlight_command({2, 5}), "latency_highlight([2, 5]);");
    // Of 0, 3, 30 and -1 just the 3 is left: numbers outside the hop range are dropped, not sent
    // on to the page.
    EXPECT_EQ(latency_highlight_command({0, 3, 30, -1}), "latency_highlight([3]);");
    EXPECT_EQ(latency_highlight_command({}), "latency_highlight([]);");
    EXPECT_EQ(latency_reset_command(), "latency_reset();");
}

}  // namespace
