// IPv6 traces of pathfinch-cli against real kernels: a bed whose links all
// carry IPv6 (testbed.sh --ipv6), tcpdump on the client's link, and every
// hop the JSON reports checked against the frames: who answered which probe
// and how long after it left (within 0.2 ms of tcpdump's own stamps).
// Probes are told apart on the wire as the program tells them apart: the
// TCP sequence carries the hop, and so does the ICMPv6 echo identifier.
#include <arpa/inet.h>
#include <pcap/pcap.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "link_capture.h"
#include "probe_constants.h"
#include "testbed.h"

namespace {

constexpr double rtt_tolerance_ms = 0.2;
constexpr int tcp_protocol = 6;
constexpr int icmpv6_protocol = 58;
constexpr int icmpv6_unreachable = 1;
constexpr int icmpv6_time_exceeded = 3;
constexpr int icmpv6_echo_request = 128;
constexpr int icmpv6_echo_reply = 129;

// The first answer on the link to one probe.
struct wire_answer {
    int64_t t = 0;
    std::string from;
    int icmp_type = -1;  // -1: a TCP answer
    int icmp_code = -1;
    int tcp_flags = -1;
};

using probe_key = std::pair<int, bool>;  // (hop, TCP probe)

struct wire_trace {
    std::map<probe_key, int64_t> probes;  // when each probe first left
    std::map<probe_key, wire_answer> answers;
    int ipv4_probes = 0;  // from the client's IPv4 address
};

uint16_t be16(const u_char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const u_char* p) { return static_cast<uint32_t>(be16(p)) << 16 | be16(p + 2); }

std::string address6_text(const u_char* p)
{
    char text[INET6_ADDRSTRLEN] = "";
    inet_ntop(AF_INET6, p, text, sizeof text);
    return text;
}

// The transport header of an IPv6 packet of `length` bytes: its protocol
// and offset past any extension headers, or false when it lies beyond them.
bool find_transport(const u_char* ip, size_t length, int& protocol, size_t& offset)
{
    if (length < 40)
        return false;
    protocol = ip[6];
    offset = 40;
    for (int headers = 0; headers < 8; ++headers) {
        if (protocol != 0 && protocol != 43 && protocol != 44 && protocol != 60)
            return offset < length;
        if (offset + 8 > length)
            return false;
        const size_t size = protocol == 44 ? 8 : (ip[offset + 1] + 1u) * 8;
        protocol = ip[offset];
        offset += size;
    }
    return false;
}

// The probe an IPv6 packet is (or quotes): hop and kind, hop 0 when none.
probe_key probe_of(const u_char* ip, size_t length)
{
    int protocol = 0;
    size_t offset = 0;
    if (!find_transport(ip, length, protocol, offset) || offset + 8 > length)
        return {0, false};
    const u_char* transport = ip + offset;
    int hop = 0;
    if (protocol == tcp_protocol)
        hop = static_cast<int>(be32(transport + 4) - default_base_sequence);
    else if (protocol == icmpv6_protocol && transport[0] == icmpv6_echo_request)
        hop = be16(transport + 4) - static_cast<int>(default_base_identification);
    if (hop < first_hop || hop > last_hop)
        return {0, false};
    return {hop, protocol == tcp_protocol};
}

void note_answer(wire_trace& wire, probe_key probe, const wire_answer& answer)
{
    if (probe.first != 0)
        wire.answers.emplace(probe, answer);
}

void note_ipv6(wire_trace& wire, int64_t t, const u_char* ip, size_t length,
               const std::string& client)
{
    int protocol = 0;
    size_t offset = 0;
    if (!find_transport(ip, length, protocol, offset) || offset + 8 > length)
        return;
    const std::string source = address6_text(ip + 8);
    const u_char* transport = ip + offset;
    const size_t transport_length = length - offset;
    wire_answer answer;
    answer.t = t;
    answer.from = source;
    // Without a client address (one that has no IPv6 of its own), every
    // packet shaped as a probe counts as one of its probes.
    if (source == client || (client.empty() && probe_of(ip, length).first != 0)) {
        const probe_key probe = probe_of(ip, length);
        if (probe.first != 0)
            wire.probes.emplace(probe, t);
    } else if (protocol == icmpv6_protocol) {
        answer.icmp_type = transport[0];
        answer.icmp_code = transport[1];
        if (answer.icmp_type == icmpv6_time_exceeded || answer.icmp_type == icmpv6_unreachable)
            note_answer(wire, probe_of(transport + 8, transport_length - 8), answer);
        else if (answer.icmp_type == icmpv6_echo_reply)
            note_answer(wire,
                        {be16(transport + 4) - static_cast<int>(default_base_identification),
                         false},
                        answer);
    } else if (protocol == tcp_protocol && transport_length >= 14 && (transport[13] & 0x10) != 0) {
        answer.tcp_flags = transport[13];
        note_answer(
            wire, {static_cast<int>(be32(transport + 8) - 1u - default_base_sequence), true},
            answer);
    }
}

// Every probe and answer on the client's link, read only as far as captured.
wire_trace read_wire(const std::string& path, const std::string& client4,
                     const std::string& client6)
{
    // A client without IPv4 has no address to send from: any IPv4 probe counts.
    in_addr client{};
    const bool any_source = inet_pton(AF_INET, client4.c_str(), &client) != 1;
    wire_trace wire;
    char errbuf[PCAP_ERRBUF_SIZE];
    pcap_t* file = pcap_open_offline(path.c_str(), errbuf);
    if (file == nullptr)
        return wire;
    pcap_pkthdr* header;
    const u_char* frame;
    // Behind a tunnel the capture holds bare IP packets.
    const size_t link = pcap_datalink(file) == DLT_RAW ? 0 : 14;
    while (pcap_next_ex(file, &header, &frame) == 1) {
        if (header->caplen < link + 20)
            continue;
        const int64_t t = int64_t{header->ts.tv_sec} * 1000000 + header->ts.tv_usec;
        const u_char* ip = frame + link;
        const size_t length = header->caplen - link;
        const int version = link == 0 ? ip[0] >> 4 : be16(frame + 12) == 0x86DD ? 6
                                                   : be16(frame + 12) == 0x0800 ? 4 : 0;
        if (version == 6) {
            note_ipv6(wire, t, ip, length, client6);
        } else if (version == 4) {
            const unsigned identification = be16(ip + 4);
            if ((any_source || std::memcmp(ip + 12, &client, 4) == 0) &&
                identification > default_base_identification &&
                identification <= default_base_identification + last_hop)
                ++wire.ipv4_probes;
        }
    }
    pcap_close(file);
    return wire;
}

std::string file_text(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

struct cli_trace {
    command_result run;
    std::string log;  // standard error: the engine's "log:" lines
    nlohmann::json json;
    wire_trace wire;
};

// pathfinch-cli in the bed's client namespace with tcpdump on its link.
cli_trace trace_in(const testbed& bed, const std::string& arguments)
{
    cli_trace out;
    const std::string errors = "/tmp/pf-ipv6-" + std::to_string(getpid()) + "-cli.err";
    link_capture capture(bed, "ip or ip6", "ipv6");
    out.run = run_command(bed.in_client() + "timeout 60 " + shell_quote(PF_CLI_PATH) +
                          " -v --no-lookup --format json " + arguments + " 2>" + errors);
    out.wire =
        read_wire(capture.stop(), bed.value("client_address"), bed.value("client_address6"));
    out.log = file_text(errors) + capture.log();
    std::remove(errors.c_str());
    out.json = nlohmann::json::parse(out.run.output, nullptr, false);
    return out;
}

// Each reply of the JSON was on the link: its probe left, the reported
// address answered that probe first, and the time matches.
void expect_replies_on_the_wire(const cli_trace& trace)
{
    // Every probe's send time is the kernel's stamp of its frame leaving.
    EXPECT_EQ(trace.log.find("was not seen leaving"), std::string::npos) << trace.log;
    double worst = 0;
    for (const auto& reply : trace.json["replies"]) {
        SCOPED_TRACE(reply.dump());
        const probe_key probe{reply["hop"].get<int>(), reply["tcp_reply"].get<bool>()};
        const auto sent = trace.wire.probes.find(probe);
        const auto answer = trace.wire.answers.find(probe);
        ASSERT_NE(sent, trace.wire.probes.end());
        ASSERT_NE(answer, trace.wire.answers.end());
        EXPECT_EQ(reply["address"], answer->second.from);
        const double on_link = static_cast<double>(answer->second.t - sent->second) / 1000.0;
        const double error = std::fabs(reply["rtt_ms"].get<double>() - on_link);
        EXPECT_LE(error, rtt_tolerance_ms) << "on the link " << on_link << " ms";
        worst = std::max(worst, error);
    }
    std::cout << "largest round-trip error against the link: " << worst * 1000 << " us over "
              << trace.json["replies"].size() << " replies\n";
}

struct bed_case {
    const char* name;
    int routers;
    int delay_ms;
    const char* port;  // open, closed, filtered
    int silent_router;
    int unreachable_router;
    bool by_name;   // the AAAA-only name, without -6
    int status;     // 0: the destination answered over TCP
    int tcp_flags;  // the destination's TCP answer on the link; -1 none
    const char* extra = "";  // more arguments: --helper
    bool tunnel = false;     // the client's link is a TUN device
};

testbed_options options_of(const bed_case& c)
{
    testbed_options options;
    options.ipv6 = true;
    options.routers = c.routers;
    options.delay_ms = c.delay_ms;
    options.port_open = std::string(c.port) == "open";
    options.port_filtered = std::string(c.port) == "filtered";
    options.silent_router = c.silent_router;
    options.unreachable_router = c.unreachable_router;
    if (c.tunnel) options.tun_type = "none";
    return options;
}

// (hop, address) of each hop the JSON should list: the client, the routers
// that answer, and the destination unless a router refuses to reach it.
std::vector<std::pair<int, std::string>> expected_hops(const testbed& bed, const bed_case& c)
{
    const std::vector<std::string> hops = bed.hops6();
    std::vector<std::pair<int, std::string>> out{{0, bed.value("client_address6")}};
    const int last = c.unreachable_router > 0 ? c.unreachable_router : static_cast<int>(hops.size());
    for (int hop = 1; hop <= last; ++hop)
        if (hop != c.silent_router)
            out.emplace_back(hop, hops[static_cast<size_t>(hop - 1)]);
    return out;
}

// What the routers sent on the link, whatever the program made of it: time
// exceeded from each router's left side, nothing from a silent one, and
// address unreachable (ICMPv6 type 1 code 3) from a refusing one for every
// probe that reaches it.
void expect_routers_on_the_wire(const testbed& bed, const bed_case& c, const wire_trace& wire)
{
    const std::vector<std::string> hops = bed.hops6();
    for (int hop = 1; hop <= c.routers; ++hop)
        for (const bool tcp : {true, false}) {
            SCOPED_TRACE("hop " + std::to_string(hop) + (tcp ? " tcp" : " echo"));
            const auto answer = wire.answers.find({hop, tcp});
            if (hop == c.silent_router) {
                EXPECT_EQ(answer, wire.answers.end());
                continue;
            }
            ASSERT_NE(answer, wire.answers.end());
            const bool refused = c.unreachable_router > 0 && hop >= c.unreachable_router;
            const int from = refused ? c.unreachable_router : hop;
            EXPECT_EQ(answer->second.from, hops[static_cast<size_t>(from - 1)]);
            EXPECT_EQ(answer->second.icmp_type,
                      refused ? icmpv6_unreachable : icmpv6_time_exceeded);
            EXPECT_EQ(answer->second.icmp_code, refused ? 3 : 0);
        }
}

const bed_case bed_cases[] = {
    // name, routers, delay, port, silent, unreachable, by name, status, TCP flags
    {"delay chain, open port (SYN-ACK)", 3, 2, "open", 0, 0, false, 0, 0x12},
    {"silent router, closed port (RST)", 3, 0, "closed", 2, 0, false, 0, 0x14},
    {"filtered port: the echo reply ends the path", 2, 0, "filtered", 0, 0, false, 1, -1},
    {"router refusing the destination", 3, 0, "open", 0, 2, false, 1, -1},
    {"AAAA-only name without -6", 2, 0, "open", 0, 0, true, 0, 0x12},
    {"through the probe helper", 2, 1, "closed", 0, 0, false, 0, 0x14, "--helper"},
    {"through a tunnel (TUN device, bare IPv6 packets)", 2, 1, "open", 0, 0, false, 0, 0x12, "",
     true},
};

// How the path ends: the destination's TCP answer, its echo reply when
// the port is filtered, or the refusing router's unreachable, which its
// hop names in the JSON and in a Log line.
void expect_path_end(const testbed& bed, const bed_case& c, const cli_trace& trace)
{
    const int end = c.routers + 1;
    const auto tcp_answer = trace.wire.answers.find({end, true});
    const nlohmann::json& last = trace.json["hops"].back();
    if (c.tcp_flags >= 0) {
        ASSERT_NE(tcp_answer, trace.wire.answers.end());
        EXPECT_EQ(tcp_answer->second.tcp_flags, c.tcp_flags);
        EXPECT_EQ(last["tcp_reply"], true);
    } else if (c.unreachable_router == 0) {
        EXPECT_EQ(tcp_answer, trace.wire.answers.end());
        const auto echo = trace.wire.answers.find({end, false});
        ASSERT_NE(echo, trace.wire.answers.end());
        EXPECT_EQ(echo->second.icmp_type, icmpv6_echo_reply);
        EXPECT_EQ(last["hop"], end);
        EXPECT_EQ(last["icmp_reply"], true);
    } else {
        const int hop = c.unreachable_router;
        const std::string from = bed.hops6()[static_cast<size_t>(hop - 1)];
        EXPECT_TRUE(last.contains("tcp_unreachable"));
        const size_t at =
            trace.log.find("Reply TTL : " + std::to_string(hop) + " , IP : " + from + " , ");
        ASSERT_NE(at, std::string::npos);
        const std::string line = trace.log.substr(at, trace.log.find('\n', at) - at);
        EXPECT_NE(line.find("unreachable"), std::string::npos) << line;
    }
}

// A trace of case c to the bed's IPv6 destination, against the link.
void check_trace(const testbed& bed, const bed_case& c, const cli_trace& trace)
{
    const std::string destination = bed.value("destination6");
    SCOPED_TRACE(trace.run.output + trace.log);
    EXPECT_EQ(trace.run.status, c.status);
    ASSERT_TRUE(trace.json.is_object());
    EXPECT_EQ(trace.json["destination"], destination);
    EXPECT_EQ(trace.json["reached"], c.status == 0);
    EXPECT_EQ(trace.wire.ipv4_probes, 0);

    std::vector<std::pair<int, std::string>> listed;
    for (const auto& hop : trace.json["hops"])
        listed.emplace_back(hop["hop"].get<int>(), hop["address"].get<std::string>());
    EXPECT_EQ(listed, expected_hops(bed, c));
    ASSERT_FALSE(listed.empty());
    expect_replies_on_the_wire(trace);
    expect_routers_on_the_wire(bed, c, trace.wire);
    expect_path_end(bed, c, trace);
}

// One case in a bed of its own; a failed assertion ends only this case.
void check_case(const bed_case& c)
{
    testbed bed(options_of(c));
    ASSERT_TRUE(bed.ok()) << bed.error();
    check_trace(bed, c,
                trace_in(bed, std::string(c.extra) + " " +
                                  (c.by_name ? bed.value("destination6_name")
                                             : "-6 " + bed.value("destination6"))));
}

}  // namespace

TEST(ipv6_bed, hops_and_times_match_the_link)
{
    for (const bed_case& c : bed_cases) {
        SCOPED_TRACE(c.name);
        check_case(c);
    }
}

// A name with both an A and an AAAA record traces over IPv4 as before, also
// in a bed that carries IPv6.
TEST(ipv6_bed, a_name_with_an_ipv4_address_traces_over_ipv4)
{
    testbed_options options;
    options.ipv6 = true;
    options.routers = 2;
    testbed bed(options);
    ASSERT_TRUE(bed.ok()) << bed.error();
    const cli_trace trace = trace_in(bed, bed.value("destination_name"));
    SCOPED_TRACE(trace.run.output + trace.log);
    EXPECT_EQ(trace.run.status, 0);
    ASSERT_TRUE(trace.json.is_object());
    EXPECT_EQ(trace.json["destination"], bed.value("destination"));
    EXPECT_EQ(trace.json["reached"], true);
    std::vector<std::string> listed;
    for (const auto& hop : trace.json["hops"])
        listed.push_back(hop["address"]);
    std::vector<std::string> expected{bed.value("client_address")};
    for (const std::string& hop : bed.hops())
        expected.push_back(hop);
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(trace.wire.ipv4_probes, 2 * last_hop);
    EXPECT_TRUE(trace.wire.probes.empty());
}

namespace {

// -4 and -6 choose the family of a name with both, and refuse an address or
// a name that has none of the chosen family, sending nothing.
TEST(ipv6_bed, family_options)
{
    testbed_options options;
    options.ipv6 = true;
    options.routers = 1;
    testbed bed(options);
    ASSERT_TRUE(bed.ok()) << bed.error();
    const cli_trace forced = trace_in(bed, "-6 " + bed.value("destination_name"));
    SCOPED_TRACE(forced.log);
    EXPECT_EQ(forced.run.status, 0);
    EXPECT_EQ(forced.json["destination"], bed.value("destination6"));
    EXPECT_EQ(forced.wire.ipv4_probes, 0);
    const struct {
        std::string arguments;
        const char* log_line;
    } refused[] = {
        {"-4 " + bed.value("destination6_name"), "Unable to resolve hostname : "},
        {"-4 " + bed.value("destination6"), " is no IPv4 address"},
        {"-6 " + bed.value("destination"), " is no IPv6 address"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.arguments);
        const cli_trace trace = trace_in(bed, r.arguments);
        EXPECT_EQ(trace.run.status, 2);
        EXPECT_NE(trace.log.find(r.log_line), std::string::npos) << trace.log;
        EXPECT_EQ(trace.wire.ipv4_probes, 0);
        EXPECT_TRUE(trace.wire.probes.empty());
    }
}

}  // namespace

// A client with no IPv4 at all: the engine starts from its IPv6 address,
// and a literal, the AAAA-only name and the name with both addresses all
// trace over IPv6 (also through the probe helper). Forcing IPv4 is refused
// in one line, and nothing is sent.
TEST(ipv6_bed, a_client_without_ipv4_traces_over_ipv6)
{
    testbed_options options;
    options.ipv6 = true;
    options.ipv6_only = true;
    options.routers = 2;
    testbed bed(options);
    ASSERT_TRUE(bed.ok()) << bed.error();
    ASSERT_EQ(bed.value("client_address"), "");
    const bed_case c{"IPv6-only client", 2, 0, "open", 0, 0, false, 0, 0x12};
    const std::string start_up = "log: Local IP address : " + bed.value("client_address6") +
                                 "\nlog: Selected device : " + bed.value("client_if") + "\n";
    for (const std::string& arguments :
         {bed.value("destination6"), bed.value("destination6_name"), bed.value("destination_name"),
          "--helper " + bed.value("destination_name")}) {
        SCOPED_TRACE(arguments);
        const cli_trace trace = trace_in(bed, arguments);
        check_trace(bed, c, trace);
        EXPECT_NE(trace.log.find(start_up), std::string::npos) << trace.log;
        for (const char* absent : {"Unable to resolve source ip", "No pcap device selected",
                                   "Not yet ready"})
            EXPECT_EQ(trace.log.find(absent), std::string::npos) << absent;
    }

    const std::string destination4 = bed.hops().back();
    for (const std::string& arguments :
         {"-4 " + bed.value("destination_name"), destination4, "--helper -4 " + destination4}) {
        SCOPED_TRACE(arguments);
        const cli_trace trace = trace_in(bed, arguments);
        EXPECT_EQ(trace.run.status, 2);
        EXPECT_NE(trace.log.find("pathfinch-cli: cannot trace " + destination4 +
                                 ": this machine has no IPv4 route to it\n"),
                  std::string::npos)
            << trace.log;
        EXPECT_EQ(trace.wire.ipv4_probes, 0);
        EXPECT_TRUE(trace.wire.probes.empty());
    }
}

// A client without IPv6 asked for an IPv6 address: one line says why, the
// exit status is 2, and nothing leaves the client.
TEST(ipv6_bed, an_ipv4_only_client_refuses_an_ipv6_destination)
{
    testbed_options options;
    options.routers = 1;
    testbed bed(options);
    ASSERT_TRUE(bed.ok()) << bed.error();
    const std::string destination = "2001:db8:0:1::2";
    link_capture capture(bed, "ip or ip6", "ipv4-only");
    const command_result run = run_command(bed.in_client() + shell_quote(PF_CLI_PATH) +
                                           " --no-lookup " + destination + " 2>&1");
    const wire_trace wire = read_wire(capture.stop(), bed.value("client_address"), "");
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("log: Cannot trace " + destination +
                              " : this machine has no IPv6 route to it\n"),
              std::string::npos)
        << run.output;
    const std::string error =
        "pathfinch-cli: cannot trace " + destination + ": this machine has no IPv6 route to it\n";
    EXPECT_NE(run.output.find(error), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("pathfinch-cli:"), run.output.rfind("pathfinch-cli:")) << run.output;
    EXPECT_EQ(run.output.find("Sniffer initialising"), std::string::npos) << run.output;
    EXPECT_EQ(wire.ipv4_probes, 0);
    EXPECT_TRUE(wire.probes.empty());
}
