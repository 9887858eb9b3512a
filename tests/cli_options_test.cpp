// pathfinch-cli's command line around saved traces and alerts: what goes
// together and what is refused with one line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_options.h"
#include "probe_constants.h"

namespace {

// Puts the program name in front of `words`, as a shell would, and returns what parse_arguments
// returns. The words come by value because argv needs writable char pointers. They point into this
// copy, so nothing read from `options` afterwards may still refer to them.
bool parsed(std::vector<std::string> words, cli_options& options, std::string& message)
{
    // No null pointer ends this array, so the parser has to stop at argc.
    std::vector<char*> argv{const_cast<char*>("pathfinch-cli")};
    for (std::string& word : words) argv.push_back(word.data());
    return parse_arguments(static_cast<int>(argv.size()), argv.data(), options, message);
}

TEST(cli_options, saved_traces_and_alerts)
{
    // A row's refusal is a part of the message, not all of it: "--udp: the port" serves both for
    // 65536 and for a missing value.
    const struct {
        std::vector<std::string> words;
        const char* refusal;  // nullptr: accepted
    } cases[] = {
        {{"--save", "t.pftrace", "host"}, nullptr},
        {{"--open", "t.pftrace", "--format", "json", "--csv", "c.csv"}, nullptr},
        {{"--rounds", "0", "--alert", "loss>5", "--alert", "route-change", "--alert-exec", "true", "host"}, nullptr},
        {{"--open", "t.pftrace", "host"}, "usage: "},
        {{"--open", "t.pftrace", "--save", "u.pftrace"}, "usage: "},
        {{"--open"}, "usage: "},
        {{"--alert", "loss>5", "host"}, "--alert needs --rounds"},
        {{"--rounds", "5", "--alert", "loss>200", "host"}, "--alert: an alert rule is"},
        {{"--rounds", "5", "--alert-exec", "true", "host"}, "--alert-exec needs --alert"},
        // The measurements that combine: the engine's one rule, and the
        // trace file's lack of flows.
        {{"--multipath", "host", "other"}, nullptr},
        {{"--multipath", "--rounds", "3", "host"}, nullptr},
        {{"--multipath", "--rounds", "0", "--save", "t.pftrace", "host"}, nullptr},
        {{"--multipath", "--rounds", "3", "host", "other"},
         "pathfinch-cli: the branches of one target are watched in rounds, not those of several"},
        {{"--multipath", "--open", "t.pftrace"}, "--multipath is not for it"},
        // UDP beside one-shot traces and rounds of one target, in process
        // or through the probe helper.
        {{"--udp", "443", "host"}, nullptr},
        {{"--udp", "53", "--rounds", "3", "host"}, nullptr},
        {{"--udp", "0", "host"}, "--udp: the port is a whole number from 1 to 65535"},
        {{"--udp", "65536", "host"}, "--udp: the port"},
        {{"--udp"}, "--udp: the port"},
        {{"--udp", "443", "--multipath", "host"},
         "pathfinch-cli: --udp: UDP probes are not sent in a multipath discovery"},
        {{"--udp", "443", "host", "other"}, "--udp: UDP probes go to one target at a time"},
        {{"--udp", "443", "--helper", "host"}, nullptr},
    };
    for (const auto& c : cases) {
        // Names the failing row by its first and last word, so a row needs at least one;
        // {"--open"} shows as "--open --open".
        SCOPED_TRACE(c.words.front() + " " + c.words.back());
        // Fresh for each row, so that no option or message of one row reaches the next.
        cli_options options;
        std::string message;
        // A row with a refusal must return false as well as give its text: "--udp 0 host" fails
        // here if it is accepted, whatever the message says.
        EXPECT_EQ(parsed(c.words, options, message), c.refusal == nullptr) << message;
        if (c.refusal != nullptr) {
            EXPECT_NE(message.find(c.refusal), std::string::npos) << message;
        }
    }
    cli_options options;
    std::string message;
    // A repeated --alert adds a rule and keeps the order given, so "unreachable" is at index 1.
    // The size is asserted first because a shorter list would make that index invalid.
    ASSERT_TRUE(parsed({"--rounds", "3", "--alert", "rtt>50", "--alert", "unreachable", "h"}, options, message));
    ASSERT_EQ(options.alerts.size(), 2u);
    EXPECT_EQ(options.alerts[1].kind, alert_kind::unreachable);
    cli_options udp;
    ASSERT_TRUE(parsed({"--udp", "443", "h"}, udp, message));
    EXPECT_EQ(udp.udp_port, 443);
    // Zero stands for no --udp given. It can't be mistaken for a chosen port, since the table
    // above has "--udp 0" refused.
    EXPECT_EQ(cli_options{}.udp_port, 0);
}

// As many hosts as one trace takes, and one more.
TEST(cli_options, hosts_up_to_the_target_limit)
{
    std::vector<std::string> hosts;
    for (int i = 0; i < target_limit; ++i) hosts.push_back("10.1." + std::to_string(i / 250) + "." +
                                                           std::to_string(i % 250 + 1));
    cli_options options;
    std::string message;
    EXPECT_TRUE(parsed(hosts, options, message)) << message;
    // Outside 10.1.x.x, so it repeats none of the hosts above and the count alone can cause the
    // refusal.
    hosts.push_back("10.9.9.9");
    cli_options more;
    EXPECT_FALSE(parsed(hosts, more, message));
    // The whole message is compared and spells the limit out, so a change of target_limit has to
    // be made here too.
    EXPECT_EQ(message, "pathfinch-cli: at most 10000 HOSTs at once");
}

}  // namespace
