// Where a path ends other than at the destination's TCP answer, and which
// destinations are refused, with pathfinch-cli against real kernels: each
// case against the frames on the client's link (tcpdump) and against what
// traceroute -T shows in the same bed.
#include <pcap/pcap.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "link_capture.h"
#include "testbed.h"

namespace {

constexpr uint32_t base_sequence = 1105024978u;

struct wire_frame {
    std::string ethernet_destination;  // aa:bb:cc:dd:ee:ff
    std::string source;
    std::string destination;
    int protocol = 0;
    int icmp_type = -1;
    int icmp_code = -1;
    int quoted_protocol = -1;
    int quoted_hop = -1;  // from the quoted identification
    int tcp_flags = -1;
    uint32_t acknowledgement = 0;
};

uint16_t be16(const u_char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

std::string dotted(const u_char* p)
{
    return std::to_string(p[0]) + "." + std::to_string(p[1]) + "." + std::to_string(p[2]) + "." +
           std::to_string(p[3]);
}

std::string mac_text(const u_char* p)
{
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", p[0], p[1], p[2], p[3], p[4],
                  p[5]);
    return text;
}

// Every IPv4 frame of a capture, read only as far as it was captured.
std::vector<wire_frame> read_frames(const std::string& path)
{
    std::vector<wire_frame> frames;
    char errbuf[PCAP_ERRBUF_SIZE];
    pcap_t* file = pcap_open_offline(path.c_str(), errbuf);
    if (file == nullptr)
        return frames;
    pcap_pkthdr* header;
    const u_char* frame;
    while (pcap_next_ex(file, &header, &frame) == 1) {
        if (header->caplen < 14 + 20 || be16(frame + 12) != 0x0800)
            continue;
        const u_char* ip = frame + 14;
        const size_t ihl = (ip[0] & 15u) * 4;
        if (ihl < 20 || header->caplen < 14 + ihl + 14)
            continue;
        const u_char* payload = ip + ihl;
        wire_frame f;
        f.ethernet_destination = mac_text(frame);
        f.source = dotted(ip + 12);
        f.destination = dotted(ip + 16);
        f.protocol = ip[9];
        if (f.protocol == 1) {
            f.icmp_type = payload[0];
            f.icmp_code = payload[1];
            if ((f.icmp_type == 3 || f.icmp_type == 11) && header->caplen >= 14 + ihl + 8 + 20) {
                f.quoted_protocol = payload[8 + 9];
                f.quoted_hop = be16(payload + 8 + 4) - 50000;
            }
        } else if (f.protocol == 6) {
            f.tcp_flags = payload[13];
            f.acknowledgement = static_cast<uint32_t>(be16(payload + 8)) << 16 | be16(payload + 10);
        }
        frames.push_back(f);
    }
    pcap_close(file);
    return frames;
}

// The text of a table cell: from where its heading starts to the next gap.
std::string cell_under(const std::string& line, const std::string& heading, const char* name)
{
    const size_t at = heading.find(name);
    if (at == std::string::npos || at >= line.size())
        return "";
    return line.substr(at, line.find("  ", at) - at);
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string nft(const std::string& ns, const std::string& script)
{
    return "ip netns exec " + ns + " nft -f - <<'NFT'\n" + script + "\nNFT\n";
}

// Hop 1 is r1, whose side towards the client now sits on a bridge with a
// neighbour at 10.0.0.9; hop 2 is r2, hop 3 the destination 10.0.2.2.
void add_neighbour_on_client_link(const std::string& r1, const std::string& neighbour)
{
    const std::string at_r1 = "ip -n " + r1 + " ";
    const std::string at_neighbour = "ip -n " + neighbour + " ";
    const std::string commands[] = {
        at_r1 + "link add br0 type bridge",
        at_r1 + "addr del 10.0.0.2/24 dev left",
        at_r1 + "link set left master br0",
        at_r1 + "addr add 10.0.0.2/24 dev br0",
        at_r1 + "link set br0 up",
        "ip netns add " + neighbour,
        "ip link add nb netns " + r1 + " type veth peer name eth0 netns " + neighbour,
        at_r1 + "link set nb master br0",
        at_r1 + "link set nb up",
        at_neighbour + "addr add 10.0.0.9/24 dev eth0",
        at_neighbour + "link set eth0 up",
        at_neighbour + "route add default via 10.0.0.2",
    };
    for (const std::string& command : commands) {
        const command_result done = run_command(command + " 2>&1");
        ASSERT_EQ(done.status, 0) << command << "\n" << done.output;
    }
}

// The first line of a command's output.
std::string output_line(const std::string& command)
{
    const std::string output = run_command(command).output;
    return output.substr(0, output.find('\n'));
}

// Every frame of a capture.
int frame_count(const std::string& path)
{
    char errbuf[PCAP_ERRBUF_SIZE];
    pcap_t* file = pcap_open_offline(path.c_str(), errbuf);
    if (file == nullptr)
        return -1;
    int count = 0;
    pcap_pkthdr* header;
    const u_char* frame;
    while (pcap_next_ex(file, &header, &frame) == 1)
        ++count;
    pcap_close(file);
    return count;
}

struct end_case {
    const char* name;
    // nft rules for the destination's input hook or r1's forward hook.
    const char* destination_rules;
    const char* router_rules;
    std::string target;
    int hop;           // the last hop shown: where the path ends
    std::string from;  // who answers there
    int wire_code;     // the unreachable's code on the wire; -1: a TCP answer
    const char* tcp_cell;
    // Not compared at a destination that answered over TCP: its echo reply
    // may come after the trace ended.
    const char* icmp_cell;
    const char* json;  // "unreachable" of that hop's TCP reply; "" none
    const char* summary;
    int status;
    const char* traceroute_mark;  // what traceroute -T writes after that hop's time
};

}  // namespace

TEST(EngineUnreachable, CliAgreesWithTheWireAndTraceroute)
{
    testbed_options options;
    options.routers = 2;
    testbed bed(options);
    ASSERT_TRUE(bed.ok()) << bed.error();
    const std::vector<std::string> routers = words(bed.value("routers"));
    const std::string destination_ns = bed.value("destination_ns");
    const std::string neighbour = bed.value("name") + "-n";
    add_neighbour_on_client_link(routers[0], neighbour);
    const std::string gateway_mac =
        output_line("ip netns exec " + routers[0] + " cat /sys/class/net/br0/address");
    const std::string neighbour_mac =
        output_line("ip netns exec " + neighbour + " cat /sys/class/net/eth0/address");

    const std::string dest = "10.0.2.2";
    // traceroute -T takes a port unreachable from the destination for the
    // destination reached, and writes no mark.
    const end_case cases[] = {
        {"port unreachable, echo prohibited",
         "tcp dport 80 reject\n"
         "icmp type echo-request reject with icmp type admin-prohibited",
         "", dest, 3, dest, 3, "!P", "!X", "port", ", destination answered: port unreachable", 1,
         ""},
        {"host unreachable", "tcp dport 80 reject with icmp type host-unreachable", "", dest, 3,
         dest, 1, "!H", "yes", "host", ", destination answered: host unreachable", 1, "!H"},
        {"administratively prohibited", "tcp dport 80 reject with icmp type admin-prohibited", "",
         dest, 3, dest, 13, "!X", "yes", "admin-prohibited",
         ", destination answered: administratively prohibited", 1, "!X"},
        {"TCP reset", "tcp dport 80 reject with tcp reset", "", dest, 3, dest, -1, "yes", nullptr,
         "", "", 0, ""},
        {"router without a route", "", "ip daddr 10.0.2.2 reject with icmp type net-unreachable",
         dest, 2, "10.0.0.2", 0, "!N", "!N", "network",
         ", 10.0.0.2 at hop 2 answered: network unreachable", 1, "!N"},
        {"neighbour on the client's link", "", "", "10.0.0.9", 1, "10.0.0.9", -1, "yes", nullptr,
         "", "", 0, ""},
    };
    for (const end_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string rules =
            nft(destination_ns, std::string("table ip pf {\n chain in {\n"
                                            "  type filter hook input priority 0;\n") +
                                    c.destination_rules + "\n }\n}") +
            nft(routers[0], std::string("table ip pf {\n chain pass {\n"
                                        "  type filter hook forward priority 0;\n") +
                                c.router_rules + "\n }\n}");
        const command_result applied = run_command(rules + " 2>&1");
        ASSERT_EQ(applied.status, 0) << applied.output;

        link_capture capture(bed, "not ip6", "unreachable");
        const command_result json_run =
            run_command(bed.in_client() + shell_quote(PF_CLI_PATH) + " --no-lookup --format json " +
                        c.target + " 2>/dev/null");
        const std::vector<wire_frame> wire = read_frames(capture.stop());
        const command_result table_run = run_command(bed.in_client() + shell_quote(PF_CLI_PATH) +
                                                     " --no-lookup " + c.target + " 2>/dev/null");
        // The same answers through the probe helper's pipe.
        const command_result helper_run =
            run_command(bed.in_client() + shell_quote(PF_CLI_PATH) +
                        " --helper --no-lookup --format json " + c.target + " 2>/dev/null");
        // traceroute waits a second for each probe; on a loaded machine one
        // answer may come later than that, so the reference gets three tries.
        command_result traceroute;
        for (int attempt = 0; attempt < 3; ++attempt) {
            traceroute = run_command(bed.in_client() + "traceroute -T -n -q 1 -w 1 -m 6 " +
                                     c.target + " 2>&1");
            if (lines_of(traceroute.output).size() == static_cast<size_t>(c.hop + 1)) break;
        }
        run_command("ip netns exec " + destination_ns + " nft flush ruleset; ip netns exec " +
                    routers[0] + " nft flush ruleset");

        // pathfinch-cli: JSON, table and exit status.
        EXPECT_EQ(json_run.status, c.status) << json_run.output;
        EXPECT_EQ(table_run.status, c.status) << table_run.output;
        const auto json = nlohmann::json::parse(json_run.output, nullptr, false);
        ASSERT_FALSE(json.is_discarded()) << json_run.output;
        EXPECT_EQ(json["reached"], c.status == 0);
        ASSERT_FALSE(json["hops"].empty());
        EXPECT_EQ(json["hops"].back()["hop"], c.hop) << json_run.output;
        EXPECT_EQ(json["hops"].back()["address"], c.from);
        // The findings say the same: a reset is a closed port, an
        // unreachable a refusal by whoever sent it.
        bool finding_seen = false;
        for (const auto& f : json["findings"])
            finding_seen = finding_seen ||
                           (f["kind"] == (c.wire_code < 0 ? "port_closed" : "refused") &&
                            f["hop"] == c.hop && f["address"] == c.from);
        EXPECT_TRUE(finding_seen) << json["findings"].dump(1);
        bool tcp_reply_seen = false;
        for (const auto& reply : json["replies"]) {
            if (reply["hop"] != c.hop || reply["tcp_reply"] != true)
                continue;
            tcp_reply_seen = true;
            EXPECT_EQ(reply.value("unreachable", ""), c.json) << reply.dump();
        }
        EXPECT_TRUE(tcp_reply_seen) << json_run.output;
        EXPECT_EQ(helper_run.status, c.status) << helper_run.output;
        const auto helped = nlohmann::json::parse(helper_run.output, nullptr, false);
        ASSERT_FALSE(helped.is_discarded()) << helper_run.output;
        ASSERT_FALSE(helped["hops"].empty()) << helper_run.output;
        EXPECT_EQ(helped["hops"].back()["hop"], c.hop) << helper_run.output;
        EXPECT_EQ(helped["hops"].back()["address"], c.from) << helper_run.output;
        for (const auto& reply : helped["replies"]) {
            if (reply["hop"] == c.hop && reply["tcp_reply"] == true) {
                EXPECT_EQ(reply.value("unreachable", ""), c.json) << reply.dump();
            }
        }

        // The table ends at the empty line before the findings.
        std::vector<std::string> table = lines_of(table_run.output);
        table.erase(std::find(table.begin(), table.end(), std::string()), table.end());
        ASSERT_GE(table.size(), 3u) << table_run.output;
        EXPECT_EQ(table[0], "destination " + c.target +
                                (c.status == 0 ? " reached" : " not reached") + c.summary);
        const std::string& last = table.back();
        EXPECT_EQ(last.rfind("  " + std::to_string(c.hop) + "  " + c.from, 0), 0u) << last;
        EXPECT_EQ(cell_under(last, table[1], "tcp"), c.tcp_cell) << table_run.output;
        if (c.icmp_cell != nullptr) {
            EXPECT_EQ(cell_under(last, table[1], "icmp"), c.icmp_cell) << table_run.output;
        }

        // The wire: the answer that ends the path, and where the probes went.
        int lowest_unreachable = 99;
        bool tcp_answer = false;
        bool unreachable_seen = false;
        for (const wire_frame& f : wire) {
            if (f.icmp_type == 3 && f.quoted_protocol == 6) {
                lowest_unreachable = std::min(lowest_unreachable, f.quoted_hop);
                if (f.quoted_hop == c.hop && f.source == c.from && f.icmp_code == c.wire_code)
                    unreachable_seen = true;
            }
            if (f.protocol == 6 && f.source == c.from && (f.tcp_flags & 0x10) &&
                (f.tcp_flags & 0x06) && f.acknowledgement == base_sequence + c.hop + 1)
                tcp_answer = true;
            if (f.source == "10.0.0.1" && f.destination == c.target) {
                EXPECT_EQ(f.ethernet_destination,
                          c.target == "10.0.0.9" ? neighbour_mac : gateway_mac);
            }
        }
        if (c.wire_code >= 0) {
            EXPECT_TRUE(unreachable_seen);
            EXPECT_EQ(lowest_unreachable, c.hop);
        } else {
            EXPECT_TRUE(tcp_answer);
            EXPECT_EQ(lowest_unreachable, 99);
        }

        // traceroute -T: the same last hop, with the usual mark after its time.
        const std::vector<std::string> traced = lines_of(traceroute.output);
        ASSERT_EQ(traced.size(), static_cast<size_t>(c.hop + 1)) << traceroute.output;
        const std::vector<std::string> last_traced = words(traced.back());
        ASSERT_GE(last_traced.size(), 4u) << traceroute.output;
        EXPECT_EQ(last_traced[0], std::to_string(c.hop)) << traceroute.output;
        EXPECT_EQ(last_traced[1], c.from) << traceroute.output;
        EXPECT_EQ(last_traced[3], "ms") << traceroute.output;
        EXPECT_EQ(last_traced.size() > 4 ? last_traced[4] : "", c.traceroute_mark)
            << traceroute.output;
    }
}

// Destinations that no trace can mean anything for: one log line and one
// error, exit status 2, and nothing from the client on its link.
TEST(EngineUnreachable, RefusedDestinationsSendNothing)
{
    testbed_options options;
    options.routers = 1;
    testbed bed(options);
    ASSERT_TRUE(bed.ok()) << bed.error();
    const std::string client_mac = output_line(bed.in_client() + "cat /sys/class/net/eth0/address");
    const std::string filter = "ether src " + client_mac + " and not ip6";
    link_capture capture(bed, filter, "unreachable");

    const struct {
        const char* host;
        const char* address;
        const char* reason;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", "it is a loopback address"},
        {"localhost", "127.0.0.1", "it is a loopback address"},
        {"0.0.0.0", "0.0.0.0", "it is the unspecified address"},
        {"255.255.255.255", "255.255.255.255", "it is the broadcast address"},
        {"10.0.0.255", "10.0.0.255", "it is the broadcast address of a local network"},
        {"224.0.0.1", "224.0.0.1", "it is a multicast address"},
        {"240.0.0.1", "240.0.0.1", "it is a reserved address"},
        {"10.0.0.1", "10.0.0.1", "it is this machine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        const command_result cli = run_command(bed.in_client() + shell_quote(PF_CLI_PATH) +
                                               " --no-lookup " + c.host + " 2>&1");
        EXPECT_EQ(cli.status, 2) << cli.output;
        const std::string log_line =
            std::string("log: Cannot trace ") + c.address + " : " + c.reason + "\n";
        const std::string error =
            std::string("pathfinch-cli: cannot trace ") + c.address + ": " + c.reason + "\n";
        EXPECT_NE(cli.output.find(log_line), std::string::npos) << cli.output;
        EXPECT_NE(cli.output.find(error), std::string::npos) << cli.output;
        EXPECT_EQ(cli.output.find("Sniffer initialising"), std::string::npos) << cli.output;
    }
    EXPECT_EQ(frame_count(capture.stop()), 0);

    // The same capture sees the probes of a destination that can be traced.
    link_capture control(bed, filter, "unreachable-control");
    const command_result traced = run_command(bed.in_client() + shell_quote(PF_CLI_PATH) +
                                              " --no-lookup " + bed.hops().back() + " 2>&1");
    EXPECT_EQ(traced.status, 0) << traced.output;
    EXPECT_GE(frame_count(control.stop()), 58);
}
