// pathfinch-cli --port against a destination that listens only on port 443
// (port 80 gets the kernel's RST), over both families, in process and
// through the probe helper, checked against tcpdump on the client's link:
// the destination's SYN-ACK comes from 443 and no probe goes to 80. Bad
// ports are refused before anything is sent.
#include <pcap/pcap.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "link_capture.h"
#include "testbed.h"

namespace {

// Frames of a capture file that `filter` (tcpdump's syntax) keeps; -1 when
// the file or the filter cannot be read.
int frames_matching(const std::string& path, const std::string& filter)
{
    char errbuf[PCAP_ERRBUF_SIZE];
    pcap_t* file = pcap_open_offline(path.c_str(), errbuf);
    if (file == nullptr)
        return -1;
    bpf_program program{};
    if (pcap_compile(file, &program, filter.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0) {
        ADD_FAILURE() << filter << ": " << pcap_geterr(file);
        pcap_close(file);
        return -1;
    }
    int count = 0;
    pcap_pkthdr* header;
    const u_char* frame;
    while (pcap_next_ex(file, &header, &frame) == 1)
        if (pcap_offline_filter(&program, header, frame) != 0)
            ++count;
    pcap_freecode(&program);
    pcap_close(file);
    return count;
}

std::string file_text(const std::string& path)
{
    std::string text = link_capture_file_text(path);
    std::remove(path.c_str());
    return text;
}

struct cli_result {
    command_result run;  // standard output
    std::string errors;
};

class port_bed : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testbed_options options;
        options.routers = 2;
        options.ipv6 = true;
        options.service_port = 443;
        bed = new testbed(options);
    }
    static void TearDownTestSuite()
    {
        delete bed;
        bed = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(bed->ok()) << bed->error(); }

    static std::string client_mac()
    {
        return run_command(bed->in_client() + "cat /sys/class/net/eth0/address")
            .output.substr(0, 17);
    }

    // pathfinch-cli in the client's namespace.
    static cli_result run_cli(const std::string& arguments)
    {
        cli_result out;
        const std::string errors = "/tmp/pf-port-" + std::to_string(getpid()) + "-cli.err";
        out.run = run_command(bed->in_client() + "timeout 60 " + shell_quote(PF_CLI_PATH) +
                              " --no-lookup " + arguments + " 2>" + errors);
        out.errors = file_text(errors);
        return out;
    }

    // The SYN probes from the client to `port`, of either family (an IPv6
    // probe carries no extension header).
    static std::string probes_to(int port)
    {
        const std::string from =
            "ether src " + client_mac() + " and tcp dst port " + std::to_string(port);
        return from + " and ((ip and tcp[tcpflags] == tcp-syn) or (ip6 and ip6[40 + 13] == 2))";
    }

    static testbed* bed;
};

testbed* port_bed::bed = nullptr;

TEST_F(port_bed, reaches_the_port_given_and_sends_nothing_to_80)
{
    const std::string mac = client_mac();
    const std::string destination = bed->value("destination");
    const std::string destination6 = bed->value("destination6");
    // IPv6 TCP flags are read at a fixed offset: the answers carry no
    // extension headers.
    const std::string syn_ack4 =
        "ether dst " + mac + " and ip src " + destination +
        " and tcp src port 443 and tcp[tcpflags] & (tcp-syn|tcp-ack) == (tcp-syn|tcp-ack)";
    const std::string syn_ack6 = "ether dst " + mac + " and ip6 src " + destination6 +
                                 " and tcp src port 443 and ip6[40 + 13] & 0x12 == 0x12";
    const struct {
        std::string arguments;
        std::string syn_ack;
        std::string title;  // the table's title, or empty for JSON
    } cases[] = {
        {"-v --port 443 " + destination, syn_ack4,
         "destination " + destination + " port 443 reached"},
        {"--helper --format json --port 443 " + destination, syn_ack4, ""},
        {"--helper --format json --port 443 " + destination6, syn_ack6, ""},
        {"--format json --port 443 " + destination6, syn_ack6, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        link_capture capture(*bed, "ip or ip6", "port");
        const cli_result cli = run_cli(c.arguments);
        const std::string& link = capture.stop();
        SCOPED_TRACE(cli.errors);
        EXPECT_EQ(cli.run.status, 0) << cli.run.output;
        EXPECT_EQ(frames_matching(link, "ether src " + mac + " and tcp dst port 80"), 0);
        EXPECT_EQ(frames_matching(link, probes_to(443)), 29);
        EXPECT_GE(frames_matching(link, c.syn_ack), 1);
        if (!c.title.empty()) {
            EXPECT_EQ(cli.run.output.rfind(c.title + "\n", 0), 0u) << cli.run.output;
            EXPECT_NE(cli.errors.find("log: Starting sniffer thread for TCP port 443...\n"),
                      std::string::npos);
            continue;
        }
        const nlohmann::json json = nlohmann::json::parse(cli.run.output, nullptr, false);
        ASSERT_TRUE(json.is_object()) << cli.run.output;
        EXPECT_EQ(json["port"], 443);
        EXPECT_EQ(json["reached"], true);
    }
}

// With port 80 this destination answers RST-ACK: reached all the same, and
// neither the title nor the JSON names the port.
TEST_F(port_bed, port_80_is_the_trace_as_it_always_was)
{
    link_capture capture(*bed, "ip", "port-80");
    const cli_result cli = run_cli("--format json --port 80 " + bed->value("destination"));
    const std::string& link = capture.stop();
    EXPECT_EQ(cli.run.status, 0) << cli.errors;
    const nlohmann::json json = nlohmann::json::parse(cli.run.output, nullptr, false);
    ASSERT_TRUE(json.is_object()) << cli.run.output;
    EXPECT_FALSE(json.contains("port"));
    EXPECT_EQ(frames_matching(link, probes_to(80)), 29);
    EXPECT_EQ(frames_matching(link, "tcp port 443"), 0);
}

// Every bad port: exit status 2, one line on standard error that says what
// a port is, nothing on standard output and nothing on the link.
TEST_F(port_bed, bad_ports_are_refused_before_anything_is_sent)
{
    const std::string line =
        "pathfinch-cli: --port: a TCP port is a whole number from 1 to 65535\n";
    const std::string destination = bed->value("destination");
    link_capture capture(*bed, "ether src " + client_mac(), "port-bad");
    // --port as the last word has no value to be a port.
    for (const std::string& arguments :
         {"--port 0 " + destination, "--port 65536 " + destination, "--port -1 " + destination,
          "--port '' " + destination, "--port http " + destination, "--port 443x " + destination,
          "--port ' 443' " + destination, "--port 0x50 " + destination, "--port 4e2 " + destination,
          "--port +443 " + destination, destination + " --port"}) {
        SCOPED_TRACE(arguments);
        const cli_result cli = run_cli(arguments);
        EXPECT_EQ(cli.run.status, 2);
        EXPECT_EQ(cli.errors, line);
        EXPECT_EQ(cli.run.output, "");
    }
    // Probes of either family; the kernel's own IPv6 router and neighbour
    // solicitations may come at any time.
    const std::string& link = capture.stop();
    EXPECT_EQ(frames_matching(link, "ip or tcp or (icmp6 and ip6[40] == 128)"), 0)
        << run_command("tcpdump -nn -e -r " + link + " 2>&1").output;
}

}  // namespace
