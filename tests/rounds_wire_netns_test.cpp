// pathfinch-cli's loss and round-trip figures of a run of rounds against the
// frames on the client's link. One router drops a share of the probes it
// forwards and another a share of its time-exceeded messages (nft); tcpdump
// records every probe and answer. Per hop and probe kind, the probes sent
// and answered within their round's wait, counted up to where that round's
// path ended, must equal the JSON's counts exactly, and its times must lie
// within 0.2 ms of the link's.
#include <pcap/pcap.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "link_capture.h"
#include "probe_constants.h"
#include "nft_rules.h"
#include "testbed.h"

namespace {

constexpr int64_t round_wait_us = 3000000;  // below 3 s between rounds
constexpr double rtt_tolerance_ms = 0.2;

// One probe kind of one round on the link: when each hop's probe left, when
// its first answer came, and whether that answer ended the path.
struct kind_on_link {
    int64_t sent_us[hop_capacity];
    int64_t answer_us[hop_capacity];
    bool ends_path[hop_capacity];
    bool any_sent = false;
    kind_on_link()
    {
        std::fill(std::begin(sent_us), std::end(sent_us), -1);
        std::fill(std::begin(answer_us), std::end(answer_us), -1);
        std::fill(std::begin(ends_path), std::end(ends_path), false);
    }
};

struct round_on_link {
    kind_on_link tcp;
    kind_on_link icmp;
    kind_on_link& of(bool is_tcp) { return is_tcp ? tcp : icmp; }
    const kind_on_link& of(bool is_tcp) const { return is_tcp ? tcp : icmp; }
};

using link_rounds = std::map<int, round_on_link>;

uint16_t be16(const u_char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const u_char* p) { return static_cast<uint32_t>(be16(p)) << 16 | be16(p + 2); }
uint32_t address_of(const u_char* p) { return be32(p); }

uint32_t parse_address(const std::string& dotted)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(dotted.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    return a << 24 | b << 16 | c << 8 | d;
}

int hop_of_identification(uint16_t identification)
{
    const int hop = identification - static_cast<int>(default_base_identification);
    return hop >= first_hop && hop <= last_hop ? hop : 0;
}

// The round of a TCP sequence number of `hop`, 0 when it is none of ours.
int tcp_round(uint32_t sequence, int hop)
{
    const uint32_t offset = sequence - default_base_sequence - static_cast<uint32_t>(hop);
    if (offset % round_sequence_stride != 0 || offset / round_sequence_stride > 100000)
        return 0;
    return static_cast<int>(offset / round_sequence_stride) + 1;
}

int echo_round(uint16_t sequence)
{
    return static_cast<uint16_t>(sequence - round_echo_sequence(default_base_sequence, 1)) + 1;
}

struct frame_view {
    int64_t t;
    const u_char* ip;
    size_t ihl;
    const u_char* payload;
    size_t payload_length;
};

void note_probe(link_rounds& rounds, const frame_view& f)
{
    const int hop = hop_of_identification(be16(f.ip + 4));
    if (hop == 0 || f.payload_length < 8)
        return;
    const bool tcp = f.ip[9] == 6;
    if (!tcp && (f.ip[9] != 1 || f.payload[0] != 8))
        return;
    const int round = tcp ? tcp_round(be32(f.payload + 4), hop) : echo_round(be16(f.payload + 6));
    if (round == 0)
        return;
    kind_on_link& kind = rounds[round].of(tcp);
    kind.any_sent = true;
    if (kind.sent_us[hop] < 0)
        kind.sent_us[hop] = f.t;
}

void note_answer(link_rounds& rounds, int round, int hop, bool tcp, bool ends_path, int64_t t)
{
    if (round <= 0 || hop < first_hop || hop > last_hop)
        return;
    const auto found = rounds.find(round);
    if (found == rounds.end())
        return;
    kind_on_link& kind = found->second.of(tcp);
    const int64_t sent = kind.sent_us[hop];
    if (sent < 0 || kind.answer_us[hop] >= 0 || t - sent > round_wait_us)
        return;
    kind.answer_us[hop] = t;
    kind.ends_path[hop] = ends_path;
}

// A router's time-exceeded or unreachable message names its probe by the
// quoted header and the 8 bytes after it.
void note_icmp_error(link_rounds& rounds, const frame_view& f)
{
    if (f.payload_length < 8 + 20 + 8)
        return;
    const u_char* quoted = f.payload + 8;
    const size_t quoted_ihl = (quoted[0] & 15u) * 4;
    if (quoted_ihl < 20 || f.payload_length < 8 + quoted_ihl + 8)
        return;
    const int hop = hop_of_identification(be16(quoted + 4));
    const u_char* transport = quoted + quoted_ihl;
    const bool tcp = quoted[9] == 6;
    const int round = tcp ? tcp_round(be32(transport + 4), hop) : echo_round(be16(transport + 6));
    note_answer(rounds, round, hop, tcp, f.payload[0] == 3, f.t);
}

void note_destination_answer(link_rounds& rounds, const frame_view& f)
{
    if (f.ip[9] == 6 && f.payload_length >= 14 && (f.payload[13] & 0x10) != 0) {
        const uint32_t offset = be32(f.payload + 8) - 1u - default_base_sequence;
        const int hop = static_cast<int>(offset % round_sequence_stride);
        note_answer(rounds, static_cast<int>(offset / round_sequence_stride) + 1, hop, true, true,
                    f.t);
    } else if (f.ip[9] == 1 && f.payload_length >= 8 && f.payload[0] == 0) {
        note_answer(rounds, echo_round(be16(f.payload + 6)),
                    hop_of_identification(be16(f.payload + 4)), false, true, f.t);
    }
}

// Every probe and answer of the capture, read only as far as it was captured.
link_rounds read_link(const std::string& path, uint32_t client, uint32_t destination)
{
    link_rounds rounds;
    char errbuf[PCAP_ERRBUF_SIZE];
    pcap_t* file = pcap_open_offline(path.c_str(), errbuf);
    if (file == nullptr)
        return rounds;
    pcap_pkthdr* header;
    const u_char* frame;
    while (pcap_next_ex(file, &header, &frame) == 1) {
        if (header->caplen < 14 + 20 || be16(frame + 12) != 0x0800)
            continue;
        frame_view f{int64_t{header->ts.tv_sec} * 1000000 + header->ts.tv_usec, frame + 14, 0,
                     nullptr, 0};
        f.ihl = (f.ip[0] & 15u) * 4;
        if (f.ihl < 20 || header->caplen < 14 + f.ihl)
            continue;
        f.payload = f.ip + f.ihl;
        f.payload_length = header->caplen - 14 - f.ihl;
        const uint32_t source = address_of(f.ip + 12);
        if (source == client)
            note_probe(rounds, f);
        else if (source == destination)
            note_destination_answer(rounds, f);
        else if (f.ip[9] == 1 && f.payload_length >= 1 && (f.payload[0] == 11 || f.payload[0] == 3))
            note_icmp_error(rounds, f);
    }
    pcap_close(file);
    return rounds;
}

// What the link says of one hop and kind over the run.
struct link_figures {
    long sent = 0;
    long received = 0;
    std::vector<double> rtts;
    double jitter_sum = 0.0;
    long jitter_pairs = 0;
    bool previous_answered = false;

    void count(bool answered, double rtt)
    {
        ++sent;
        if (answered) {
            ++received;
            if (previous_answered) {
                jitter_sum += std::fabs(rtt - rtts.back());
                ++jitter_pairs;
            }
            rtts.push_back(rtt);
        }
        previous_answered = answered;
    }
};

struct link_statistics {
    link_figures tcp[hop_capacity];
    link_figures icmp[hop_capacity];
};

// Each round's probes of a kind count at the hops up to the nearest one
// where the destination (or an unreachable) answered that kind in the round,
// or, in a round without such an answer, where the path last ended.
link_statistics count_link(const link_rounds& rounds, std::string& problems)
{
    link_statistics out;
    int known_end[2] = {0, 0};
    for (const auto& [number, round] : rounds) {
        for (const bool tcp : {true, false}) {
            const kind_on_link& kind = round.of(tcp);
            if (!kind.any_sent)
                continue;
            int end = 0;
            for (int hop = first_hop; hop <= last_hop && end == 0; ++hop)
                if (kind.answer_us[hop] >= 0 && kind.ends_path[hop])
                    end = hop;
            int& known = known_end[tcp ? 0 : 1];
            // A destination answer deeper than the known end: the probe at
            // the end was lost, a deeper one reached the destination.
            if (end != 0 && (known == 0 || end <= known))
                known = end;
            end = known;
            if (end == 0)
                problems += "round " + std::to_string(number) + ": no path end yet\n";
            for (int hop = first_hop; hop <= end; ++hop) {
                if (kind.sent_us[hop] < 0)
                    problems += "round " + std::to_string(number) + " hop " + std::to_string(hop) +
                                ": no probe on the link\n";
                const bool answered = kind.answer_us[hop] >= 0;
                const double rtt =
                    answered ? static_cast<double>(kind.answer_us[hop] - kind.sent_us[hop]) / 1000.0
                             : 0.0;
                (tcp ? out.tcp : out.icmp)[hop].count(answered, rtt);
            }
            // A router answered where the path ended: it got longer.
            if (known != 0 && kind.answer_us[known] >= 0 && !kind.ends_path[known])
                known = 0;
        }
    }
    return out;
}

// Round 1 sends both kinds, then TCP in even rounds and echo in odd ones,
// each to all 29 hops.
void expect_schedule(const link_rounds& rounds, int count)
{
    ASSERT_EQ(rounds.size(), static_cast<size_t>(count));
    for (const auto& [number, round] : rounds) {
        SCOPED_TRACE("round " + std::to_string(number));
        EXPECT_EQ(round.tcp.any_sent, number == 1 || number % 2 == 0);
        EXPECT_EQ(round.icmp.any_sent, number == 1 || number % 2 == 1);
        for (const kind_on_link* kind : {&round.tcp, &round.icmp}) {
            if (!kind->any_sent)
                continue;
            EXPECT_EQ(std::count_if(std::begin(kind->sent_us), std::end(kind->sent_us),
                                    [](int64_t t) { return t >= 0; }),
                      last_hop);
        }
    }
}

double worst_error = 0.0;

void expect_near(const nlohmann::json& reported, double on_link, const char* what)
{
    ASSERT_TRUE(reported.is_number()) << what;
    const double error = std::fabs(reported.get<double>() - on_link);
    worst_error = std::max(worst_error, error);
    EXPECT_LE(error, rtt_tolerance_ms) << what << ": on the link " << on_link;
}

void expect_figures(const nlohmann::json& reported, const link_figures& wire)
{
    EXPECT_EQ(reported["sent"].get<long>(), wire.sent);
    EXPECT_EQ(reported["received"].get<long>(), wire.received);
    const double loss = wire.sent > 0 ? 100.0 * static_cast<double>(wire.sent - wire.received) /
                                            static_cast<double>(wire.sent)
                                      : 0.0;
    // The JSON gives figures to three decimals.
    EXPECT_NEAR(reported["loss_pct"].get<double>(), loss, 0.0005);
    if (wire.rtts.empty()) {
        EXPECT_TRUE(reported["avg_ms"].is_null());
        return;
    }
    const std::vector<double>& t = wire.rtts;
    double sum = 0.0;
    for (double x : t)
        sum += x;
    const double mean = sum / static_cast<double>(t.size());
    double squares = 0.0;
    for (double x : t)
        squares += (x - mean) * (x - mean);
    expect_near(reported["last_ms"], t.back(), "last");
    expect_near(reported["avg_ms"], mean, "avg");
    expect_near(reported["best_ms"], *std::min_element(t.begin(), t.end()), "best");
    expect_near(reported["worst_ms"], *std::max_element(t.begin(), t.end()), "worst");
    expect_near(reported["stdev_ms"],
                t.size() > 1 ? std::sqrt(squares / static_cast<double>(t.size() - 1)) : 0.0,
                "stdev");
    expect_near(reported["jitter_ms"],
                wire.jitter_pairs > 0 ? wire.jitter_sum / static_cast<double>(wire.jitter_pairs)
                                      : 0.0,
                "jitter");
}

}  // namespace

TEST(rounds_bed, loss_and_times_match_the_link)
{
    testbed_options options;
    options.routers = 3;
    testbed bed(options);
    ASSERT_TRUE(bed.ok()) << bed.error();
    const std::vector<std::string> routers = bed.routers();
    ASSERT_EQ(routers.size(), 3u);
    const std::string client = bed.value("client_address");
    // Router 1 drops about 3 in 10 of the probes it forwards (so hops 2 and
    // on lose them), router 2 about 3 in 10 of its time-exceeded messages.
    const std::string probes = "ip saddr " + client + " ip id 50001-50029 ";
    const std::string share = " numgen random mod 10 < 3 drop\n";
    ASSERT_TRUE(load_rules(routers[0], "table ip loss {\nchain forward {\n"
                                       "type filter hook forward priority 0;\n" +
                                           probes + "tcp flags syn" + share + probes +
                                           "icmp type echo-request" + share + "}\n}"));
    ASSERT_TRUE(load_rules(routers[1], "table ip loss {\nchain output {\n"
                                       "type filter hook output priority 0;\n"
                                       "icmp type time-exceeded" +
                                           share + "}\n}"));

    constexpr int round_count = 36;
    link_capture capture(bed, "ip", "rounds-wire");
    const command_result cli =
        run_command(bed.in_client() + "timeout 120 " + shell_quote(PF_CLI_PATH) +
                    " --no-lookup --format json --rounds " + std::to_string(round_count) +
                    " --interval 0.2 " + bed.value("destination") + " 2>/dev/null");
    const std::string& pcap_file = capture.stop();
    ASSERT_EQ(cli.status, 0) << cli.output;
    const nlohmann::json result = nlohmann::json::parse(cli.output, nullptr, false);
    ASSERT_TRUE(result.is_object()) << cli.output;
    EXPECT_EQ(result["rounds"], round_count);

    const link_rounds rounds =
        read_link(pcap_file, parse_address(client), parse_address(bed.value("destination")));
    expect_schedule(rounds, round_count);
    std::string problems;
    const link_statistics wire = count_link(rounds, problems);
    EXPECT_EQ(problems, "");

    std::map<int, nlohmann::json> reported;
    for (const nlohmann::json& hop : result["hops"])
        if (hop["hop"].get<int>() >= first_hop)
            reported[hop["hop"].get<int>()] = hop;
    long lost_at_hop_2 = 0;
    for (int hop = first_hop; hop <= last_hop; ++hop) {
        for (const bool tcp : {true, false}) {
            const link_figures& on_link = (tcp ? wire.tcp : wire.icmp)[hop];
            const auto found = reported.find(hop);
            SCOPED_TRACE("hop " + std::to_string(hop) + (tcp ? " tcp" : " icmp"));
            if (found == reported.end()) {
                EXPECT_EQ(on_link.received, 0);
                continue;
            }
            SCOPED_TRACE(found->second.dump());
            expect_figures(found->second[tcp ? "tcp" : "icmp"], on_link);
            if (hop == 2)
                lost_at_hop_2 += on_link.sent - on_link.received;
        }
    }
    // Both rules dropped something, or the comparison proved little.
    EXPECT_GT(lost_at_hop_2, 0);
    EXPECT_GT(wire.tcp[4].sent - wire.tcp[4].received + wire.icmp[4].sent - wire.icmp[4].received,
              0);
    std::cout << "probes answered of those counted, on the link:";
    for (int hop = first_hop; hop <= last_hop; ++hop)
        if (wire.tcp[hop].sent + wire.icmp[hop].sent > 0)
            std::cout << "  hop " << hop << " tcp " << wire.tcp[hop].received << "/"
                      << wire.tcp[hop].sent << " icmp " << wire.icmp[hop].received << "/"
                      << wire.icmp[hop].sent;
    std::cout << "\nlargest time error against the client's link: " << worst_error * 1000 << " us\n"
              << capture.log();
}
