// The probe helper's requests and answers: a table of request lines, probe
// lists as send lines, the answer and log lines back and forth, and the
// helper itself on a pipe refusing malformed requests one by one and
// serving on.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "probe_protocol.h"
#include "probe_send_line.h"

namespace {

// The result of parse_address is dereferenced unchecked, so a text passed here must be a
// well-formed address; a typo in a table would be undefined behaviour rather than a failed
// expectation.
ip_address address(const char* text) { return *parse_address(text); }

// Runs a table of single lines, given without their line end, through parse_probe_request, then
// looks closer at what the table cannot show: the default port, the order in which a send line's
// masks unfold into probes, and the exact length at which a line is refused.
TEST(probe_protocol, request_lines)
{
    // In a group's masks, written in hexadecimal, bit n stands for TTL n. Bits 1 to 29 are
    // therefore the valid ones, and 3ffffffe is the full set; a mask with bit 0 or bit 30 set is
    // refused.
    struct row {
        const char* line;
        bool accepted;
        // Compared for accepted lines alone; the refused rows leave it value-initialised as a
        // filler.
        probe_request_kind kind;
    } rows[] = {
        {"prepare", true, probe_request_kind::prepare},
        {"may-send", true, probe_request_kind::may_send},
        {"open 10.0.3.2", true, probe_request_kind::open},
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
        {"open 0.1.2.3", false, {}},
        {"open 224.0.0.1", false, {}},
        {"open 255.255.255.255", false, {}},
        {"open 240.1.2.3", false, {}},
        {"open 2001:db8:0:7::2", true, probe_request_kind::open},
        {"open 10.0.3.2 443", true, probe_request_kind::open},
        {"open 2001:db8:0:7::2 65535", true, probe_request_kind::open},
        {"open 10.0.3.2 1", true, probe_request_kind::open},
        {"open 10.0.3.2 0", false, {}},
        {"open 10.0.3.2 65536", false, {}},
        {"open 10.0.3.2 -1", false, {}},
        {"open 10.0.3.2 +443", false, {}},
        {"open 10.0.3.2 ", false, {}},
        {"open 10.0.3.2 https", false, {}},
        {"open 10.0.3.2 443x", false, {}},
        {"open 10.0.3.2 443 80", false, {}},
        {"open 10.0.3.2  443", false, {}},
        {"open 10.0.3.2 0x1bb", false, {}},
        {"open 10.0.3.2 123456", false, {}},
        {"open 127.0.0.1 443", false, {}},
        {"open 2001:db8::7::2", false, {}},
        {"open ::", false, {}},
        {"open ::1", false, {}},
        {"open ff02::1", false, {}},
        {"open ::ffff:10.0.3.2", false, {}},
        {"open fe80::1%eth0", false, {}},
        {"send 02:00:00:00:00:01 ffffffff", false, {}},
        // Targets beside the opened one.
        {"add 10.0.2.3", true, probe_request_kind::add},
        {"add 10.0.2.3 443", true, probe_request_kind::add},
        {"add 10.0.2.3 0", false, {}},
        {"add 2001:db8::3", true, probe_request_kind::add},
        {"add ::1", false, {}},
        {"add 127.0.0.1", false, {}},
        {"add", false, {}},
        {"add 10.0.2.3 ", false, {}},
        // The one send request: TAG MATCHING TARGET.ROUND.FLOW:TCP:ICMP...
        {"send 0 one-shot 0.1.0:3ffffffe:3ffffffe", true, probe_request_kind::send},
        {"send 4294967295 rounds 1023.2147483647.0:2:20000000", true, probe_request_kind::send},
        {"send 7 flows 0.1.255:8:0 0.1.1:8:0 0.1.255:10:0", true, probe_request_kind::send},
        {"send 7 rounds 0.1.0:2:0 0.1.0:2:0", true, probe_request_kind::send},  // twice
        {"send 4294967296 rounds 0.1.0:2:0", false, {}},
        {"send -1 rounds 0.1.0:2:0", false, {}},
        {"send 07 rounds 0.1.0:2:0", false, {}},
        {"send 7 round 0.1.0:2:0", false, {}},
        {"send 7 rounds", false, {}},
        {"send 7 rounds ", false, {}},
        {"send 7", false, {}},
        {"send", false, {}},
        {"send 7 rounds 0.1.0:2:0 ", false, {}},
        {"send 7 rounds 0.1.0:2:0  0.2.0:2:0", false, {}},
        {"send 7 rounds 10000.1.0:2:0", false, {}},      // no such target
        {"send 7 rounds 0.0.0:2:0", false, {}},          // rounds count from 1
        {"send 7 rounds 0.2147483648.0:2:0", false, {}},
        {"send 7 flows 0.1.256:2:0", false, {}},
        {"send 7 rounds 0.1.0:0:0", false, {}},          // no probe
        {"send 7 rounds 0.1.0:1:0", false, {}},          // bit 0 is no TTL
        {"send 7 rounds 0.1.0:0:40000000", false, {}},   // nor is bit 30
        {"send 7 rounds 0.1.0:02:0", false, {}},
        {"send 7 rounds 0.1.0:2A:0", false, {}},
        {"send 7 rounds 0.1.0:-2:0", false, {}},
        {"send 7 rounds 0.1.0:2", false, {}},
        {"send 7 rounds 0.1.0:2:0:0", false, {}},
        {"send 7 rounds 0.1.0:2:", false, {}},
        {"send 7 rounds 0.1:2:0", false, {}},
        {"send 7 rounds 0.1.0.0:2:0", false, {}},
        {"send 7 rounds .1.0:2:0", false, {}},
        {"send 7 rounds 00.1.0:2:0", false, {}},
        {"send 7 rounds +1.1.0:2:0", false, {}},
        {"send 7 rounds 0.1.0:2:0 x", false, {}},
        // UDP probes: a fourth field, only after the list's port.
        {"send 7 one-shot udp=443 0.1.0:3ffffffe:3ffffffe:3ffffffe", true,
         probe_request_kind::send},
        {"send 7 rounds udp=65535 0.1.0:0:0:4", true, probe_request_kind::send},
        {"send 7 rounds udp=53 0.1.0:2:0", true, probe_request_kind::send},  // none here
        {"send 7 rounds 0.1.0:2:0:4", false, {}},         // no port
        {"send 7 rounds udp=443 0.1.0:2:0:0", false, {}},  // a UDP field without bits
        {"send 7 rounds udp=443 0.1.0:2:0:4:4", false, {}},
        {"send 7 rounds udp=443 0.1.0:2:0:", false, {}},
        {"send 7 rounds udp=443 0.1.0:2:0:40000000", false, {}},
        {"send 7 rounds udp=0 0.1.0:2:0", false, {}},
        {"send 7 rounds udp=65536 0.1.0:2:0", false, {}},
        {"send 7 rounds udp=0443 0.1.0:2:0", false, {}},
        {"send 7 rounds udp= 0.1.0:2:0", false, {}},
        {"send 7 rounds udp=443", false, {}},
        {"send 7 rounds udp=443 udp=443 0.1.0:2:0", false, {}},
        {"send 7 rounds 0.1.0:2:0 udp=443", false, {}},
        {"send 7 udp=443 rounds 0.1.0:2:0", false, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        std::string error;
        const auto request = parse_probe_request(r.line, error);
        // A mismatch has to end the test here, because the next check reads through the optional,
        // which is empty for a refused line. The parser's own message is printed to tell why a
        // line that should pass was refused.
        ASSERT_EQ(request.has_value(), r.accepted) << error;
        // A refusal must also say why: the helper's replies to malformed requests carry such a
        // text, so an empty one would leave the client with nothing to show.
        if (r.accepted) EXPECT_EQ(request->kind, r.kind);
        else EXPECT_FALSE(error.empty());
    }
    std::string error;
    // An open request without a port is the one for port 80.
    EXPECT_EQ(parse_probe_request("open 10.0.3.2", error)->port, 80);
    EXPECT_EQ(parse_probe_request("open 2001:db8:0:7::2 443", error)->port, 443);
    // Five bytes over the limit: the word and its space come on top of request_line_limit digits.
    EXPECT_FALSE(parse_probe_request("open " + std::string(request_line_limit, '1'), error));

    // A send line's groups are its probes in their order: each group's TCP
    // TTLs rising, then its echo TTLs.
    const auto sent = parse_probe_request("send 9 flows 3.12.17:6:20000000 0.1.2:8:0", error);
    // The checks that follow read through the optional, so a refused line must stop the test here.
    ASSERT_TRUE(sent) << error;
    // A send request carries its tag in `round`. The rounds of the probes themselves are in the
    // list, here 12 and 1, and have nothing to do with the 9.
    EXPECT_EQ(sent->round, 9u);
    EXPECT_EQ(sent->list.matching, probe_matching::flows);
    // Traced by bits: in 3.12.17:6:20000000 the 6 is bits 1 and 2, so TCP TTLs 1 and 2, and
    // 20000000 is bit 29, so one echo probe at TTL 29. In 0.1.2:8:0 the 8 is bit 3, so TCP TTL 3,
    // and the echo mask is empty. The groups stay in line order although target 3 comes before
    // target 0.
    EXPECT_EQ(sent->list.probes, (std::vector<probe_id>{{3, 12, 17, probe_kind::tcp, 1},
                                                        {3, 12, 17, probe_kind::tcp, 2},
                                                        {3, 12, 17, probe_kind::icmp, 29},
                                                        {0, 1, 2, probe_kind::tcp, 3}}));
    EXPECT_EQ(sent->list.udp_port, 0);
    // The UDP probes follow the echo probes of their group.
    const auto udp = parse_probe_request("send 9 rounds udp=443 0.2.0:2:4:a", error);
    ASSERT_TRUE(udp) << error;
    EXPECT_EQ(udp->list.udp_port, 443);
    // The masks 2, 4 and a are bit 1, bit 2, and bits 1 and 3, giving TCP TTL 1, echo TTL 2 and
    // UDP TTLs 1 and 3.
    EXPECT_EQ(udp->list.probes, (std::vector<probe_id>{{0, 2, 0, probe_kind::tcp, 1},
                                                       {0, 2, 0, probe_kind::icmp, 2},
                                                       {0, 2, 0, probe_kind::udp, 1},
                                                       {0, 2, 0, probe_kind::udp, 3}}));
    // A line one byte longer than the helper takes, and one as long.
    std::string full = "send 4294967295 rounds";
    while (full.size() + 38 <= request_line_limit) full += " 1023.2147483647.255:3ffffffe:3ffffffe";
    // Each group added by the loop is 38 bytes with its space. What is left is filled by one group
    // whose round is a 1 padded with zeros: 4 bytes before the zeros and 6 after them, so limit -
    // size - 9 zeros make the line limit + 1 bytes long. If request_line_limit changes, the gap
    // must still leave room for at least one zero and keep the shortened round within 2147483647.
    full += " 0.1" + std::string(request_line_limit - full.size() - 9, '0') + ".0:2:0";
    ASSERT_EQ(full.size(), request_line_limit + 1);
    EXPECT_FALSE(parse_probe_request(full, error));
    // The last six bytes are ".0:2:0", so the seventh from the end is the last padding zero.
    // Dropping it leaves a well-formed group with a round ten times smaller, and a line of exactly
    // the limit, which must be accepted.
    full.erase(full.size() - 7, 1);
    ASSERT_EQ(full.size(), request_line_limit);
    EXPECT_TRUE(parse_probe_request(full, error)) << error;
}

// Every request the client writes is read back by the helper as it was,
// in either family, with and without a port.
TEST(probe_protocol, requests_come_back_as_they_were)
{
    // A null `to` leaves the destination at its default, which is what a request without an
    // address must read back as.
    const auto make = [](probe_request_kind kind, const char* to, uint16_t port) {
        probe_request r;
        r.kind = kind;
        if (to != nullptr) r.destination = address(to);
        r.port = port;
        return r;
    };
    // The two requests without a destination have no port on their line either, so they are given
    // 80, the port the parser is expected to report when none is named. Send requests need a list
    // and are covered by the test of probe lists.
    const probe_request requests[] = {
        make(probe_request_kind::prepare, nullptr, 80),
        make(probe_request_kind::may_send, nullptr, 80),
        make(probe_request_kind::open, "10.0.3.2", 80),
        make(probe_request_kind::open, "2001:db8::80", 443),
        make(probe_request_kind::add, "10.0.2.3", 8080),
        make(probe_request_kind::add, "2001:db8::3", 80),
    };
    for (const probe_request& sent : requests) {
        const std::string line = request_line(sent);
        SCOPED_TRACE(line);
        // The writer ends the line but the parser takes it without its end, so the last byte is
        // checked here and cut off before parsing.
        ASSERT_EQ(line.back(), '\n');
        std::string error;
        // The view points into `line`, which must outlive the call.
        const auto got = parse_probe_request(std::string_view(line).substr(0, line.size() - 1), error);
        ASSERT_TRUE(got.has_value()) << error;
        EXPECT_EQ(got->kind, sent.kind);
        EXPECT_EQ(got->destination, sent.destination);
        EXPECT_EQ(got->port, sent.port);
    }
    // Port 80 is left out, as helpers have always been sent it.
    EXPECT_EQ(request_line(requests[2]), "open 10.0.3.2\n");
    EXPECT_EQ(request_line(requests[4]), "add 10.0.2.3 8080\n");
    EXPECT_EQ(added_line(3), "added 1 3\n");
    // parse_added takes what follows the reply word and gives the target's number, or -1 for a
    // failed add or a malformed reply. The numbers 0 and 10000 are both refused; 0 is the target
    // that the burst and the plain rounds use.
    EXPECT_EQ(parse_added("1 3"), 3);
    for (const char* bad : {"0", "1", "1 0", "1 10000", "1 x", "1 3 4", ""})
        EXPECT_EQ(parse_added(bad), -1) << bad;
}

// The probes of `lines` (send lines, each with its line end) as the helper
// reads them, with the tag of each line.
probe_list read_back(const std::string& lines, uint32_t tag, size_t& line_count)
{
    probe_list back;
    line_count = 0;
    // Cuts at line ends, so text after the last one would not be read; a caller comparing the
    // probes would then find some missing.
    for (size_t start = 0, end; (end = lines.find('\n', start)) != std::string::npos;
         start = end + 1) {
        ++line_count;
        // The line end counts towards the limit here: end - start is the text alone, and the 1 is
        // its '\n'.
        EXPECT_LE(end - start + 1, request_line_limit);
        std::string error;
        const auto got = parse_probe_request(std::string_view(lines).substr(start, end - start), error);
        // An ASSERT cannot be used in a function that returns a value, so a refused line is
        // recorded as a failure and then skipped, and the lines after it are still read.
        EXPECT_TRUE(got) << error;
        if (!got) continue;
        EXPECT_EQ(got->kind, probe_request_kind::send);
        EXPECT_EQ(got->round, tag);
        back.matching = got->list.matching;
        // Every line of a list names its UDP port.
        if (line_count > 1) {
            // Compared with the line before, so the first line, which has none before it, is left
            // out.
            EXPECT_EQ(got->list.udp_port, back.udp_port);
        }
        back.udp_port = got->list.udp_port;
        // Appending line by line restores the order of the whole list, which the caller compares
        // probe by probe; a list cut at the wrong place or sent out of order would show up there.
        back.probes.insert(back.probes.end(), got->list.probes.begin(), got->list.probes.end());
    }
    return back;
}

// Wraps a list as the request that request_line writes; the tag goes into `round`, the field the
// parser fills with it.
probe_request send_request(uint32_t tag, const probe_list& list)
{
    probe_request request;
    request.kind = probe_request_kind::send;
    request.round = tag;
    request.list = list;
    return request;
}

// Every list a measurement sends goes as send lines that the helper reads
// back as that list, in its order, cut into as many lines as it takes.
TEST(probe_protocol, probe_lists_come_back_as_they_were)
{
    // TTLs 1, 7 and 29 together make the mask 20000082: both ends of the range and one in between.
    hop_set some{}, none{};
    some[1] = some[7] = some[29] = true;
    probe_list targets;
    targets.matching = probe_matching::rounds;
    // Targets 0, 11, 22 and so on up to 1023 are 94 rounds. Counting the round down from
    // 2147483647 gives long ten-digit numbers, so the list overflows one line, and the odd targets
    // have no echo probes, so groups with an empty second mask are written too.
    for (int target = 0; target < 1024; target += 11)
        add_round(targets, target, 2147483647 - target, some, target % 2 ? none : some);
    // The highest target number still in range, with the lowest round.
    add_round(targets, target_limit - 1, 1, some, some);
    // A discovery's probes flow by flow at each TTL in turn: each probe a
    // group of its own.
    std::vector<flow_probe> discovery;
    // The TTL is the outer loop, so neighbouring probes differ in flow and cannot share a group;
    // this makes the list far longer on the wire than its number of probes suggests.
    for (int ttl = 1; ttl <= 4; ++ttl)
        for (uint16_t flow = 1; flow < flow_count; ++flow) discovery.push_back({ttl, flow});
    // Out of the burst's order, and a probe twice.
    probe_list unordered;
    // Breaks the order a group unfolds to, rising TCP TTLs and then echo TTLs, in three ways: a
    // TTL lower than the one before, a TTL repeated, and a TCP probe after an echo probe. Each
    // must start a new group, or the list would come back sorted or without its repeat.
    unordered.matching = probe_matching::rounds;
    for (const int ttl : {5, 3, 9, 9})
        unordered.probes.push_back({0, 1, 0, probe_kind::tcp, ttl});
    unordered.probes.push_back({0, 1, 0, probe_kind::icmp, 2});
    unordered.probes.push_back({0, 1, 0, probe_kind::tcp, 4});
    struct row {
        const char* what;
        probe_list list;
        size_t lines;
    } rows[] = {
        {"the one-shot burst", burst_list(), 1},
        {"a round of echo probes", round_list(70000, probe_kinds::icmp), 1},
        {"rounds of many targets", targets, 4},
        {"a discovery", flow_list(discovery), 13},
        {"probes out of order", unordered, 1},
        {"nothing", probe_list{}, 0},
        {"a burst with UDP", with_udp(burst_list(), 443), 1},
        {"rounds of many targets with UDP", with_udp(targets, 65535), 4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const auto lines = send_lines(4294967295u, r.list, request_line_limit);
        // send_lines gives no lines at all when a probe is out of range, so this must hold before
        // the result is read.
        ASSERT_TRUE(lines);
        std::string joined;
        for (size_t i = 0; i < lines->size(); ++i) {
            joined += (*lines)[i];
            // A line ends where the next group would not have fitted.
            if (i + 1 == lines->size()) continue;
            // Checks that no line was cut too early: the first group of the following line, with a
            // space before it, must not have fitted at the end of this one.
            const std::string& next = (*lines)[i + 1];
            // The search starts at 5, the first byte of the tag after "send ", and so finds the
            // space after the tag; the outer search finds the one after the matching word. In
            // "send 4294967295 rounds 0.1.0:2:0" these are bytes 15 and 22, so the group starts at
            // 23.
            size_t group = next.find(' ', next.find(' ', 5) + 1) + 1;
            // With UDP, the port stands between the matching word and the groups. It is repeated
            // on each line and is not part of what would have been moved up, so it is skipped.
            if (next.compare(group, 4, "udp=") == 0) group = next.find(' ', group) + 1;
            // The group ends at the next space or, when it is the last on its line, at the line
            // end; find then returns npos and the minimum picks the '\n'.
            const size_t group_end = std::min(next.find(' ', group), next.size() - 1);
            // The current line's size already holds its '\n', so adding the space and the group
            // gives the size the joined line would have had.
            EXPECT_GT((*lines)[i].size() + 1 + group_end - group, request_line_limit);
        }
        size_t count = 0;
        const probe_list back = read_back(joined, 4294967295u, count);
        EXPECT_EQ(count, r.lines);
        // An empty list makes no lines, so nothing carries its matching or its port across;
        // read_back then returns its defaults, which say nothing about the list sent.
        if (!r.list.probes.empty()) {
            EXPECT_EQ(back.matching, r.list.matching);
        }
        EXPECT_EQ(back.probes, r.list.probes);
        if (!r.list.probes.empty()) {
            EXPECT_EQ(back.udp_port, r.list.udp_port);
        }
        // request_line must cut a send request exactly as send_lines does with request_line_limit,
        // so one request may be several lines of text.
        EXPECT_EQ(request_line(send_request(4294967295u, r.list)), joined);
    }
    EXPECT_EQ(request_line(send_request(7, burst_list())),
              "send 7 one-shot 0.1.0:3ffffffe:3ffffffe\n");
    EXPECT_EQ(request_line(send_request(7, with_udp(burst_list(), 443))),
              "send 7 one-shot udp=443 0.1.0:3ffffffe:3ffffffe:3ffffffe\n");
    // The probes are TCP 5, 3, 9, 9, echo 2, TCP 4. TTL 5 is bit 5, mask 20. TTL 3 is lower, so a
    // new group takes 3 and 9: 8 + 200 = 208. The second 9 starts another, 200, which also takes
    // echo TTL 2 as 4. TCP 4 cannot follow an echo probe, so it gets a group of its own, 10.
    EXPECT_EQ(request_line(send_request(7, unordered)),
              "send 7 rounds 0.1.0:20:0 0.1.0:208:0 0.1.0:200:4 0.1.0:10:0\n");
    // A probe out of its ranges is sent in no line.
    for (const probe_id& bad : {probe_id{0, 1, 0, probe_kind::tcp, 0},
                                probe_id{0, 1, 0, probe_kind::icmp, 30},
                                probe_id{target_limit, 1, 0, probe_kind::tcp, 1},
                                probe_id{0, 0, 0, probe_kind::tcp, 1},
                                probe_id{0, 1, flow_count, probe_kind::tcp, 1},
                                // a UDP probe in a list without a port
                                probe_id{0, 1, 0, probe_kind::udp, 1}}) {
        // The bad probe is added behind a valid burst, so the whole list must be refused rather
        // than sent without that probe.
        probe_list list = burst_list();
        list.probes.push_back(bad);
        EXPECT_FALSE(send_lines(1, list, request_line_limit));
    }
}

// The helper's replies as the client reads them, cut after the reply word
// the way the client cuts them.
TEST(probe_protocol, replies_come_back_as_they_were)
{
    // Drops the reply word from the front and the '\n' from the end, hence the extra 1. The prefix
    // is checked first, since the cut goes by length alone.
    const auto after_word = [](const std::string& line, probe_request_kind kind) {
        const std::string word = reply_word(kind);
        EXPECT_EQ(line.rfind(word, 0), 0u) << line;
        return line.substr(word.size(), line.size() - word.size() - 1);
    };
    // Picked for what could break a line into wrong fields: an empty address, an empty fix, spaces
    // inside the fix, and a line break and a backslash that must not end the line or be lost.
    const prepared_reply prepared[] = {
        {true, "10.0.0.1", ""},
        {false, "", "setcap cap_net_raw=ep /opt/path with spaces/pathfinch-probe"},
        {true, "2001:db8::1", "two\nlines \\ and a backslash"},
    };
    for (const prepared_reply& sent : prepared) {
        const prepared_reply got =
            parse_prepared(after_word(prepared_line(sent), probe_request_kind::prepare));
        EXPECT_EQ(got.ready, sent.ready);
        EXPECT_EQ(got.local_address, sent.local_address);
        EXPECT_EQ(got.rights_fix, sent.rights_fix);
    }
    const opened_reply opened = parse_opened(after_word(opened_line(true, "10.0.0.9"), probe_request_kind::open));
    EXPECT_TRUE(opened.opened);
    EXPECT_EQ(opened.source_address, std::optional<std::string>("10.0.0.9"));
    // The address is handed to opened_line even for a refusal; the client must still see none, so
    // that it does not take a source address from a failed open.
    const opened_reply refused = parse_opened(after_word(opened_line(false, "10.0.0.9"), probe_request_kind::open));
    EXPECT_FALSE(refused.opened);
    EXPECT_FALSE(refused.source_address.has_value());
    for (const bool may : {true, false})
        EXPECT_EQ(parse_may_send(after_word(may_send_line(may), probe_request_kind::may_send)), may);
    EXPECT_EQ(sent_line().rfind(reply_word(probe_request_kind::send), 0), 0u);

    std::string rest;
    const std::string text = "pcap_open_live failed\nsecond line";
    // The text holds a line break, which would split one message into two lines if it were written
    // as it is.
    for (const auto& [line, kind] : {std::pair{log_line(text), helper_line_kind::log},
                                     std::pair{error_line(text), helper_line_kind::error}}) {
        // The first '\n' being the last byte proves that the one inside the text was escaped.
        // classify_helper_line then has to undo that, as `rest` is compared with the original
        // text.
        ASSERT_EQ(line.find('\n'), line.size() - 1);
        EXPECT_EQ(classify_helper_line(line.substr(0, line.size() - 1), rest), kind);
        EXPECT_EQ(rest, text);
    }
    // For an answer, `rest` is the line without its first word, in the form parse_answer_line
    // takes.
    EXPECT_EQ(classify_helper_line("answer tcp 1 1 10.0.0.2 5 5", rest), helper_line_kind::answer);
    EXPECT_EQ(rest, "tcp 1 1 10.0.0.2 5 5");
    EXPECT_EQ(classify_helper_line("opened 1 10.0.0.9", rest), helper_line_kind::reply);
}

TEST(probe_protocol, answers_and_log_text_come_back_as_they_were)
{
    // The same answer as the plain tcp_answer further down, with `reset` set, so that the two must
    // stay apart on the line.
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
        {reply_kind::udp_time_exceeded, 2, address("10.0.1.2"), 0.75, false, false, false},
        {reply_kind::udp_unreachable, 4, address("10.0.10.2"), 1.25, false, false, false, 3},
        {reply_kind::udp_unreachable, 4, address("2001:db8::4"), 1.5, false, false, false,
         icmpv6_code_base + 4},
        {reply_kind::udp_answer, 4, address("10.0.10.2"), 1.5, false, false, true},
    };
    for (const reply& sent : kinds) {
        // The line carries whole microseconds: 14.381 ms goes as 14381. Rounding to the nearest
        // keeps a product that falls a hair below a whole number from being cut to one microsecond
        // less.
        const std::string line = answer_line(sent, 7, 1797330881757466, std::llround(sent.rtt_ms * 1000));
        ASSERT_EQ(line.rfind("answer ", 0), 0u);
        ASSERT_EQ(line.back(), '\n');
        // The 7 is the length of "answer "; the 8 adds the line end.
        const auto back = parse_answer_line(std::string_view(line).substr(7, line.size() - 8));
        ASSERT_TRUE(back) << line;
        EXPECT_EQ(back->answer.kind, sent.kind);
        EXPECT_EQ(back->answer.hop, sent.hop);
        EXPECT_EQ(back->answer.address, sent.address);
        // Compared exactly, which works because the times in the table are whole microseconds; one
        // with a finer fraction would not come back equal.
        EXPECT_EQ(back->answer.rtt_ms, sent.rtt_ms);
        // The line has no field for these flags, as the expected tcp-te lines further down show,
        // so the parser has to restore them from the kind. A new kind needs its flags set there
        // too.
        EXPECT_EQ(back->answer.tcp_reply, sent.tcp_reply);
        EXPECT_EQ(back->answer.icmp_reply, sent.icmp_reply);
        EXPECT_EQ(back->answer.record_before_log, sent.record_before_log);
        // An unreachable answer has its code joined to the kind by a colon, as in tcp-unreach:3.
        // ICMPv6 codes are moved up by icmpv6_code_base, so that the same number from either
        // family stays distinct.
        EXPECT_EQ(back->answer.code, sent.code);
        EXPECT_EQ(back->answer.reset, sent.reset) << line;
        // This is the request's tag, apart from the probe's own round in answer.round, which is
        // checked further down.
        EXPECT_EQ(back->round, 7u);
        EXPECT_EQ(back->capture_us, 1797330881757466);
    }
    // A later round of a trace of several rounds comes back with its round.
    reply later = kinds[0];
    later.round = 70000;
    const std::string line = answer_line(later, 7, 1, 2);
    // The fields are kind, hop, tag, address, capture time and round trip in microseconds, then
    // the round, which is left out when it and the fields after it have their default values.
    EXPECT_EQ(line, "answer tcp-te 3 7 10.0.2.2 1 2 70000\n");
    const auto back = parse_answer_line(std::string_view(line).substr(7, line.size() - 8));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->answer.round, 70000);
    // An answer of another target, or of a discovery's flow, names it; the
    // round is then written even when it is 1.
    reply other = kinds[0];
    other.target = 2;
    // The trailing fields go by position: round, target, flow, arriving TTL. To name target 2,
    // round 1 has to be written before it, while the flow and TTL after it can be left out.
    EXPECT_EQ(answer_line(other, 7, 1, 2), "answer tcp-te 3 7 10.0.2.2 1 2 1 2\n");
    reply flow = kinds[0];
    flow.flow = 255;
    EXPECT_EQ(answer_line(flow, 7, 1, 2), "answer tcp-te 3 7 10.0.2.2 1 2 1 0 255\n");
    // The TTL an answer arrived with comes last, after all the others.
    reply arrived = kinds[0];
    arrived.reply_ttl = 62;
    // The TTL is the fourth of these, so target 0 and flow 0 are written as placeholders.
    EXPECT_EQ(answer_line(arrived, 7, 1, 2), "answer tcp-te 3 7 10.0.2.2 1 2 1 0 0 62\n");
    for (const reply& sent : {other, flow, arrived}) {
        const std::string text = answer_line(sent, 7, 1, 2);
        const auto got = parse_answer_line(std::string_view(text).substr(7, text.size() - 8));
        ASSERT_TRUE(got) << text;
        EXPECT_EQ(got->answer.target, sent.target);
        EXPECT_EQ(got->answer.flow, sent.flow);
        EXPECT_EQ(got->answer.round, 1);
        EXPECT_EQ(got->answer.reply_ttl, sent.reply_ttl);
    }
    // Covers each numeric bound from just outside: arriving TTL 0 and 256, round 0, target 10000
    // and -1, flow 256, hop 30, code 512. The suffixes have to suit the kind: an unreachable
    // answer needs a code, a time-exceeded one may have none, and a reset is refused on UDP and
    // time-exceeded answers.
    for (const char* bad : {"", "tcp-te 3 7 10.0.2.2 1 2 3 4 5 6 7", "tcp-te 3 7 10.0.2.2 1 2 1 0 0 0",
                            "tcp-te 3 7 10.0.2.2 1 2 1 0 0 256", "tcp-te 3 7 10.0.2.2 1 2 0",
                            "tcp-te 3 7 10.0.2.2 1 2 1 10000", "tcp-te 3 7 10.0.2.2 1 2 1 -1",
                            "tcp-te 3 7 10.0.2.2 1 2 1 0 256", "tcp-te 3 7 10.0.2.2 1 2 1 0 x",
                            "tcp-te 3 7 10.0.2.2 1 2 x", "tcp-te 30 7 10.0.2.2 1 2",
                            "sctp 3 7 10.0.2.2 1 2", "tcp-te 3 7 10.0.2 1 2",
                            "udp:rst 4 7 10.0.2.2 1 2", "udp-unreach 4 7 10.0.2.2 1 2",
                            "udp-te:3 3 7 10.0.2.2 1 2",
                            "tcp-unreach 3 7 10.0.2.2 1 2", "tcp-unreach:512 3 7 10.0.2.2 1 2", "tcp-te 3 7 ::ffff:1 1 2 3 4 5 6 7",
                            "tcp-unreach:x 3 7 10.0.2.2 1 2", "tcp-te:3 3 7 10.0.2.2 1 2",
                            "tcp:syn 11 7 10.0.10.2 1 2", "tcp-te:rst 3 7 10.0.2.2 1 2"})
        EXPECT_FALSE(parse_answer_line(bad)) << bad;
    const std::string text = "Error in pcap_findalldevs_ex: \nno \\ devices\r";
    // The backslash is escaped as well; otherwise a text that already holds a backslash followed
    // by n would come back with a line break in it.
    EXPECT_EQ(escape_line_text(text), "Error in pcap_findalldevs_ex: \\nno \\\\ devices\\r");
    EXPECT_EQ(unescape_line_text(escape_line_text(text)), text);
}

// What a router appended to its error crosses the pipe with its answer, after
// the other fields; a line with a broken field is refused.
TEST(probe_protocol, answers_keep_interfaces_and_labels)
{
    reply sent{reply_kind::tcp_time_exceeded, 3, address("2001:db8:0:2::2"), 0.5, false, true, false};
    // The two interfaces differ in the fields they fill in: this one keeps the default role and
    // has an index and an MTU, the outgoing one has neither. A field left unset must come back
    // unset, not as some value.
    interface_info in;
    in.ifindex = 23;
    in.address = address("2001:db8:0:2::2");
    in.name = "left3";
    in.mtu = 1492;
    interface_info outgoing;
    outgoing.role = interface_role::outgoing;
    outgoing.address = address("10.0.3.1");
    // A name of 63 characters, to show that a long one is not cut on the way.
    outgoing.name = std::string(63, 'n');
    sent.extensions.interfaces = {in, outgoing};
    sent.extensions.mpls = {{24001, 0, false, 1}, {16, 5, true, 254}};
    // With round 1 and target 0 the optional fields are left out and the extension follows the
    // round trip directly; with 70000 and 2 it comes after them. The parser must find it in both
    // places.
    for (const auto& [round, target] : {std::pair{1, 0}, std::pair{70000, 2}}) {
        sent.round = round;
        sent.target = target;
        const std::string line = answer_line(sent, 7, 1, 2);
        EXPECT_NE(line.find(" ext:"), std::string::npos) << line;
        const auto back = parse_answer_line(std::string_view(line).substr(7, line.size() - 8));
        ASSERT_TRUE(back) << line;
        EXPECT_EQ(back->answer.extensions.interfaces, sent.extensions.interfaces);
        // Compared as a vector, so the order of the label stack counts as well as its entries.
        EXPECT_EQ(back->answer.extensions.mpls, sent.extensions.mpls);
        EXPECT_EQ(back->answer.round, round);
        EXPECT_EQ(back->answer.target, target);
    }
    // The field must be a non-empty, even number of lowercase hexadecimal digits: these are no
    // digits, one digit, letters that are none, and an uppercase A.
    for (const char* bad : {"tcp-te 3 7 10.0.2.2 1 2 ext:", "tcp-te 3 7 10.0.2.2 1 2 ext:0",
                            "tcp-te 3 7 10.0.2.2 1 2 ext:zz", "tcp-te 3 7 10.0.2.2 1 2 ext:0A"})
        EXPECT_FALSE(parse_answer_line(bad)) << bad;
    // Well-formed digits, but 4096 of them, must be refused too.
    EXPECT_FALSE(parse_answer_line("tcp-te 3 7 10.0.2.2 1 2 ext:" + std::string(4096, '0')));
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
        // The child has to drop its own copy of the writing end, or the helper would hold its
        // standard input open itself and wait for an end that cannot come.
        close(in[1]);
        close(out[0]);
        execl(PF_PROBE_HELPER, "pathfinch-probe", nullptr);
        // Reached when the exec failed. _exit leaves without running the exit handlers or flushing
        // the buffers copied from the test process, and 127 then shows up in the status check.
        _exit(127);
    }
    close(in[0]);
    // While the parent holds this end open, the read loop below would not see the end of the
    // output, even after the helper has exited.
    close(out[1]);
    // Nine requests for nine error lines. No open among them succeeds, so the last three, though
    // well formed, are refused for want of a destination. The overlong one is three times the
    // limit, so a helper that took it in pieces would answer more than once.
    const std::string requests = "hello\n"
                                 "open 127.0.0.1\n"
                                 "open 10.0.3.2 0\n"
                                 "send 1 rounds 0.1.0:1:0\n"
                                 "trace 10.0.3.2 1 29 0\n" +
                                 std::string(3 * request_line_limit, 'x') + "\n"
                                 "send 1 one-shot 0.1.0:3ffffffe:3ffffffe\n"
                                 "add 10.0.3.3\n"
                                 "send 1 flows 0.1.1:2:0\n";
    // The requests are written in full before any output is read, so the replies must fit into the
    // pipe's buffer; with far more requests, both processes could block on a full pipe.
    ASSERT_EQ(write(in[1], requests.data(), requests.size()), static_cast<ssize_t>(requests.size()));
    // The end of its input is what makes the helper finish; without this close, the read loop
    // would wait for ever.
    close(in[1]);
    std::string output;
    char chunk[4096];
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) output.append(chunk, n);
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Refused requests are no failure of the helper: it must exit with 0 once its input ends.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Comparing the whole output fixes the number and order of the lines as well as their text.
    // The fourth line shows that a send's groups are checked before the missing destination is:
    // its mask 1 is bit 0, which is no TTL.
    EXPECT_EQ(output,
              "error unknown request\n"
              "error open: not a destination to send probes to\n"
              "error open: the port is no TCP port (1..65535)\n"
              "error send: a group is no TARGET.ROUND.FLOW:TCP:ICMP of probes in range\n"
              "error unknown request\n"
              "error request too long\n"
              "error send: open a destination first\n"
              "error add: open a destination first\n"
              "error send: open a destination first\n");
}

}  // namespace
