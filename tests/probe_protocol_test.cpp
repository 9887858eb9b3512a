// The probe helper's requests and answers: a table of request lines, the
// answer and log lines back and forth, and the helper itself on a pipe
// refusing malformed requests one by one and serving on.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "probe_protocol.h"

namespace {

ip_address address(const char* text) { return *parse_address(text); }

TEST(probe_protocol, request_lines)
{
    struct row {
        const char* line;
        bool accepted;
        probe_request_kind kind;
    } rows[] = {
        {"prepare", true, probe_request_kind::prepare},
        {"may-send", true, probe_request_kind::may_send},
        {"open 10.0.3.2", true, probe_request_kind::open},
        {"trace 10.0.3.2 1 29 0", true, probe_request_kind::trace},
        {"trace 10.0.3.2 5 5 4294967295", true, probe_request_kind::trace},
        {"", false, {}},
        {"prepare now", false, {}},
        {"open", false, {}},
        {"open 10.0.3", false, {}},
        {"open 10.0.3.256", false, {}},
        {"open 10.0.3.2.1", false, {}},
        {"open 10.0.3.-2", false, {}},
        {"open  10.0.3.2", false, {}},
        {"open example.org", false, {}},
        {"open 127.0.0.1", false, {}},
        {"open 0.0.0.0", false, {}},
        {"open 224.0.0.1", false, {}},
        {"open 255.255.255.255", false, {}},
        {"open 240.1.2.3", false, {}},
        {"open 2001:db8:0:7::2", true, probe_request_kind::open},
        {"trace 2001:db8:0:7::2 1 29 3 2 tcp", true, probe_request_kind::trace},
        {"open 2001:db8::7::2", false, {}},
        {"open ::", false, {}},
        {"open ::1", false, {}},
        {"open ff02::1", false, {}},
        {"open ::ffff:10.0.3.2", false, {}},
        {"open fe80::1%eth0", false, {}},
        {"trace 10.0.3.2 0 29 0", false, {}},
        {"trace 10.0.3.2 1 30 0", false, {}},
        {"trace 10.0.3.2 9 3 0", false, {}},
        {"trace 10.0.3.2 1 29", false, {}},
        {"trace 10.0.3.2 1 29 0 extra", false, {}},
        {"trace 10.0.3.2 1 29 0 2", false, {}},
        {"trace 10.0.3.2 1 29 0 0 both", false, {}},
        {"trace 10.0.3.2 1 29 0 2 udp", false, {}},
        {"trace 10.0.3.2 1 29 0 2 tcp x", false, {}},
        {"trace 10.0.3.2 1 29 -1", false, {}},
        {"trace 10.0.3.2 1 29 4294967296", false, {}},
        {"trace 10.0.3.2 +1 29 0", false, {}},
        {"send 02:00:00:00:00:01 ffffffff", false, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        std::string error;
        const auto request = parse_probe_request(r.line, error);
        ASSERT_EQ(request.has_value(), r.accepted) << error;
        if (r.accepted) EXPECT_EQ(request->kind, r.kind);
        else EXPECT_FALSE(error.empty());
    }
    std::string error;
    const auto trace = parse_probe_request("trace 10.0.3.2 2 28 17", error);
    ASSERT_TRUE(trace);
    EXPECT_EQ(trace->destination, address("10.0.3.2"));
    EXPECT_EQ(trace->first_hop, 2);
    EXPECT_EQ(trace->last_hop, 28);
    EXPECT_EQ(trace->round, 17u);
    EXPECT_EQ(trace->probe_round, 0);
    const auto round = parse_probe_request("trace 10.0.3.2 1 29 17 4 icmp", error);
    ASSERT_TRUE(round) << error;
    EXPECT_EQ(round->round, 17u);
    EXPECT_EQ(round->probe_round, 4);
    EXPECT_EQ(round->kinds, probe_kinds::icmp);
    EXPECT_FALSE(parse_probe_request("open " + std::string(request_line_limit, '1'), error));
}

TEST(probe_protocol, answers_and_log_text_come_back_as_they_were)
{
    reply reset{reply_kind::tcp_answer, 11, address("10.0.10.2"), 2.5, false, true, true};
    reset.reset = true;
    const reply kinds[] = {
        {reply_kind::tcp_time_exceeded, 3, address("10.0.2.2"), 14.381, false, true, false},
        reset,
        {reply_kind::icmp_time_exceeded, 1, address("10.0.0.2"), 0.012, true, false, false},
        {reply_kind::tcp_answer, 11, address("10.0.10.2"), 117.5, false, true, true},
        {reply_kind::echo_reply, 29, address("10.0.10.2"), 0.0, true, false, false},
        {reply_kind::tcp_unreachable, 5, address("10.0.4.2"), 2.25, false, true, false, 3},
        {reply_kind::icmp_unreachable, 6, address("10.0.4.2"), 2.5, true, false, false, 13},
        {reply_kind::tcp_time_exceeded, 2, address("2001:db8:0:2::1"), 0.5, false, true, false},
        {reply_kind::tcp_unreachable, 4, address("2001:db8::4"), 1.5, false, true, false,
         icmpv6_code_base + 4},
    };
    for (const reply& sent : kinds) {
        const std::string line = answer_line(sent, 7, 1797330881757466, std::llround(sent.rtt_ms * 1000));
        ASSERT_EQ(line.rfind("answer ", 0), 0u);
        ASSERT_EQ(line.back(), '\n');
        const auto back = parse_answer_line(std::string_view(line).substr(7, line.size() - 8));
        ASSERT_TRUE(back) << line;
        EXPECT_EQ(back->answer.kind, sent.kind);
        EXPECT_EQ(back->answer.hop, sent.hop);
        EXPECT_EQ(back->answer.address, sent.address);
        EXPECT_EQ(back->answer.rtt_ms, sent.rtt_ms);
        EXPECT_EQ(back->answer.tcp_reply, sent.tcp_reply);
        EXPECT_EQ(back->answer.icmp_reply, sent.icmp_reply);
        EXPECT_EQ(back->answer.record_before_log, sent.record_before_log);
        EXPECT_EQ(back->answer.code, sent.code);
        EXPECT_EQ(back->answer.reset, sent.reset) << line;
        EXPECT_EQ(back->round, 7u);
        EXPECT_EQ(back->capture_us, 1797330881757466);
    }
    // A later round of a trace of several rounds comes back with its round.
    reply later = kinds[0];
    later.round = 70000;
    const std::string line = answer_line(later, 7, 1, 2);
    EXPECT_EQ(line, "answer tcp-te 3 7 10.0.2.2 1 2 70000\n");
    const auto back = parse_answer_line(std::string_view(line).substr(7, line.size() - 8));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->answer.round, 70000);
    for (const char* bad : {"", "tcp-te 3 7 10.0.2.2 1 2 3 4", "tcp-te 3 7 10.0.2.2 1 2 0",
                            "tcp-te 3 7 10.0.2.2 1 2 x", "tcp-te 30 7 10.0.2.2 1 2",
                            "udp 3 7 10.0.2.2 1 2", "tcp-te 3 7 10.0.2 1 2",
                            "tcp-unreach 3 7 10.0.2.2 1 2", "tcp-unreach:512 3 7 10.0.2.2 1 2", "tcp-te 3 7 ::ffff:1 1 2 3 4",
                            "tcp-unreach:x 3 7 10.0.2.2 1 2", "tcp-te:3 3 7 10.0.2.2 1 2",
                            "tcp:syn 11 7 10.0.10.2 1 2", "tcp-te:rst 3 7 10.0.2.2 1 2"})
        EXPECT_FALSE(parse_answer_line(bad)) << bad;
    const std::string text = "Error in pcap_findalldevs_ex: \nno \\ devices\r";
    EXPECT_EQ(escape_line_text(text), "Error in pcap_findalldevs_ex: \\nno \\\\ devices\\r");
    EXPECT_EQ(unescape_line_text(escape_line_text(text)), text);
}

// The helper itself: every malformed request gets its error line and the
// next request is still served; a request line too long for the helper is
// refused once, as a whole.
TEST(probe_helper, refuses_malformed_requests_and_serves_on)
{
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        close(in[1]);
        close(out[0]);
        execl(PF_PROBE_HELPER, "pathfinch-probe", nullptr);
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    const std::string requests = "hello\n"
                                 "open 127.0.0.1\n"
                                 "trace 10.0.3.2 1 30 0\n" +
                                 std::string(3 * request_line_limit, 'x') + "\n"
                                 "trace 10.0.3.2 1 29 0\n";
    ASSERT_EQ(write(in[1], requests.data(), requests.size()), static_cast<ssize_t>(requests.size()));
    close(in[1]);
    std::string output;
    char chunk[4096];
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) output.append(chunk, n);
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(output,
              "error unknown request\n"
              "error open: not a destination to send probes to\n"
              "error trace: hops outside 1..29\n"
              "error request too long\n"
              "error trace: open the destination first\n");
}

}  // namespace
