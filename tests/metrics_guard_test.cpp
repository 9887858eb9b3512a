// Who may hold a connection to /metrics: a connection without a whole
// request is closed after its time, any after its longer life; past the
// cap the oldest ones still waiting for a request go first, never one
// being answered; and why is told once per address and reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metrics_guard.h"

namespace {

using std::chrono::milliseconds;
using clock_type = metrics_guard::clock;

metrics_limits small_limits()
{
    metrics_limits limits;
    limits.request_time = milliseconds(5000);
    limits.life_time = milliseconds(30000);
    limits.cap = 3;
    limits.told_cap = 3;
    return limits;
}

TEST(metrics_guard, closes_connections_past_their_time)
{
    metrics_guard guard(small_limits());
    const clock_type::time_point t0{};
    guard.opened(10, "10.0.0.5", t0);  // never sends
    guard.opened(11, "10.0.0.6", t0);  // its request is answered slowly
    guard.request_started(11);
    guard.opened(12, "10.0.0.5", t0 + milliseconds(3000));  // later, also never sends
    EXPECT_TRUE(guard.due(t0 + milliseconds(4999)).empty());
    EXPECT_EQ(guard.due(t0 + milliseconds(5000)), std::vector<int>{10});
    // Once told to close, it is not told again while the library closes it.
    EXPECT_TRUE(guard.due(t0 + milliseconds(6000)).empty());
    EXPECT_EQ(guard.due(t0 + milliseconds(8000)), std::vector<int>{12});
    EXPECT_EQ(guard.due(t0 + milliseconds(30000)), std::vector<int>{11});
    guard.closed(10, false);
    guard.closed(12, false);
    guard.closed(11, false);
    EXPECT_EQ(
        guard.take_lines(),
        (std::vector<std::string>{
            "metrics: closing connections from 10.0.0.5 that send no whole request within 5 s",
            "metrics: closing connections from 10.0.0.6 that stay open over 30 s"}));
    EXPECT_EQ(guard.open_count(), 0u);
}

TEST(metrics_guard, past_the_cap_the_oldest_waiting_connection_goes_first)
{
    metrics_guard guard(small_limits());
    const clock_type::time_point t0{};
    EXPECT_TRUE(guard.opened(1, "10.0.0.7", t0).empty());
    guard.request_started(1);  // the oldest, but being answered
    EXPECT_TRUE(guard.opened(2, "10.0.0.8", t0 + milliseconds(1)).empty());
    EXPECT_TRUE(guard.opened(3, "10.0.0.8", t0 + milliseconds(2)).empty());
    EXPECT_EQ(guard.opened(4, "10.0.0.9", t0 + milliseconds(3)), std::vector<int>{2});
    // Until 2 is gone, 2 does not count: the next one drops 3.
    EXPECT_EQ(guard.opened(5, "10.0.0.9", t0 + milliseconds(4)), std::vector<int>{3});
    guard.closed(2, false);
    guard.closed(3, false);
    // With every other one being answered, the new one is kept over the cap.
    guard.request_started(4);
    guard.request_started(5);
    EXPECT_TRUE(guard.opened(6, "10.0.0.9", t0 + milliseconds(5)).empty());
    EXPECT_EQ(guard.open_count(), 4u);
    EXPECT_EQ(guard.take_lines(),
              std::vector<std::string>{"metrics: closing connections from 10.0.0.8 waiting for a "
                                       "request, the oldest first, when over 3 are open"});
}

TEST(metrics_guard, tells_each_address_and_reason_once_up_to_its_cap)
{
    metrics_guard guard(small_limits());
    const clock_type::time_point t0{};
    int socket = 0;
    // Refused requests from four addresses, each three times; a refusal
    // after a request was answered is the client's own close.
    for (int round = 0; round < 3; ++round)
        for (const char* address : {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}) {
            guard.opened(++socket, address, t0);
            guard.closed(socket, true);
        }
    guard.opened(++socket, "10.0.0.1", t0);
    guard.request_started(socket);
    guard.closed(socket, true);
    guard.opened(++socket, "10.0.0.1", t0);
    guard.closed(socket, false);  // closed by the client before sending
    const std::string refused = " that send a request that is not HTTP or is too long";
    EXPECT_EQ(guard.take_lines(),
              (std::vector<std::string>{
                  "metrics: closing connections from 10.0.0.1" + refused,
                  "metrics: closing connections from 10.0.0.2" + refused,
                  "metrics: closing connections from 10.0.0.3" + refused,
                  "metrics: more clients were closed than are told here; no more are told"}));
    EXPECT_TRUE(guard.take_lines().empty());
}

}  // namespace
