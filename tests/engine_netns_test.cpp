// The trace engine and pathfinch-cli against real kernels: every case
// builds its own test bed and runs the engine in the bed's client
// namespace, in a process of its own (the link set-up is process-wide).
#include <pcap/pcap.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testbed.h"

namespace {

// The link's target comes without a terminating zero, so the string is built from the returned
// length. A failed readlink gives an empty path.
std::string self_path()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// Runs one InClient case of this binary in the bed's client namespace;
// `environment` adds NAME=VALUE words.
void run_in_client(const testbed& bed, const std::string& test, const std::string& environment = "")
{
    // The bed's values and the binary's path are quoted for the shell, but `environment` goes in
    // as it is, so its words must need no quoting. The case's stderr is joined to its stdout so
    // that a failure here can show all of it.
    const std::string command = bed.in_client() + "env PF_CLIENT_TEST=1 " + environment +
                                " PF_BED_HOPS=" + shell_quote(bed.value("hops")) +
                                " PF_BED_GATEWAY=" + shell_quote(bed.value("gateway")) +
                                " PF_BED_GATEWAY_MAC=" + shell_quote(bed.value("gateway_mac")) +
                                " timeout 120 " + shell_quote(self_path()) +
                                " --gtest_filter=InClient." + test + " 2>&1";
    const command_result result = run_command(command);
    EXPECT_EQ(result.status, 0) << result.output;
    // The exit status alone is not enough: a gtest binary also exits with 0 when its filter
    // matches no test or when the test skips itself. A misspelt case name in `test` is caught by
    // this line.
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("SKIPPED"), std::string::npos) << result.output;
}

// Already quoted for the shell, so callers append it to a command line without quoting it again.
std::string cli_path() { return shell_quote(PF_CLI_PATH); }

// The process id keeps test processes that run at the same time apart. Within one process the same
// stem always gives the same path, so users of a stem must run one after the other.
std::string temporary_path(const std::string& stem)
{
    return "/tmp/pf-engine-" + std::to_string(getpid()) + "-" + stem;
}

// A file that cannot be opened reads as an empty string; wait_until_gone and the wait for
// tcpdump's log both rely on that.
std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

// The parameter decides whether the destination's port is open; the trace has to reach the
// destination either way.
class EngineChain : public ::testing::TestWithParam<bool> {};

TEST_P(EngineChain, FiveRoutersHopByHop)
{
    testbed_options options;
    options.port_open = GetParam();
    testbed bed(options);
    ASSERT_TRUE(bed.ok()) << bed.error();
    run_in_client(bed, "TraceChain");
    run_in_client(bed, "EarlySetUpLogsWhereTheTraceWould");
    run_in_client(bed, "BridgeCarriesTheKernelsStamps");
    run_in_client(bed, "HelperSendsWhatTheProberSends");

    // The same chain through the console front end.
    const command_result cli =
        run_command(bed.in_client() + cli_path() + " --format table destination.test 2>/dev/null");
    EXPECT_EQ(cli.status, 0) << cli.output;
    EXPECT_NE(cli.output.find("destination " + bed.hops().back() + " reached"), std::string::npos)
        << cli.output;
    // Five routers put the destination at hop 6 of the table.
    EXPECT_NE(cli.output.find("  6  " + bed.hops().back()), std::string::npos) << cli.output;
}

INSTANTIATE_TEST_SUITE_P(PortOpenOrClosed, EngineChain, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "open" : "closed"; });

namespace {

// Times are in microseconds. Both maps are filled with emplace, which keeps the first entry of a
// key, so a repeated frame does not move a time.
struct wire_times {
    std::map<std::pair<int, bool>, int64_t> probes;  // (hop, tcp) -> first seen
    std::map<std::tuple<int, std::string, std::string>, int64_t> answers;  // (hop, kind, from)
};

uint16_t be16(const u_char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// The cast comes before the shift because a uint16_t is promoted to int, and a high half of 0x8000
// or more would overflow it.
uint32_t be32(const u_char* p) { return static_cast<uint32_t>(be16(p)) << 16 | be16(p + 2); }
std::string dotted(const u_char* p)
{
    return std::to_string(p[0]) + "." + std::to_string(p[1]) + "." + std::to_string(p[2]) + "." +
           std::to_string(p[3]);
}

// Probe and answer times on the client's link as tcpdump recorded them, on
// an Ethernet link (EN10MB) or a tunnel (RAW, LINUX_SLL).
wire_times read_capture(const std::string& path, const std::string& client)
{
    wire_times times;
    char errbuf[PCAP_ERRBUF_SIZE];
    pcap_t* file = pcap_open_offline(path.c_str(), errbuf);
    if (file == nullptr)
        return times;
    const int link_type = pcap_datalink(file);
    // Length of the header in front of the IP packet. In both the Ethernet and the LINUX_SLL
    // header the last two bytes hold the protocol, which is why the loop reads it at link - 2; a
    // raw link has no header and skips that check.
    const size_t link = link_type == DLT_EN10MB ? 14 : link_type == DLT_LINUX_SLL ? 16 : 0;
    pcap_pkthdr* header;
    const u_char* frame;
    // Anything but 1 ends the loop, be it the end of the file or a read error, and the packets
    // read up to then are kept.
    while (pcap_next_ex(file, &header, &frame) == 1) {
        const int64_t t = int64_t{header->ts.tv_sec} * 1000000 + header->ts.tv_usec;
        if (header->caplen < link + 20 || (link > 0 && be16(frame + link - 2) != 0x0800))
            continue;
        const u_char* ip = frame + link;
        // The low four bits count 32-bit words: a first byte of 0x45 gives 5 * 4 = 20 bytes. The
        // check below drops shorter values and makes sure that 8 bytes of payload were captured.
        const size_t ihl = (ip[0] & 15u) * 4;
        const u_char* payload = ip + ihl;
        if (ihl < 20 || header->caplen < link + ihl + 8)
            continue;
        const size_t payload_length = header->caplen - link - ihl;
        const std::string source = dotted(ip + 12);
        const int identification = be16(ip + 4);
        // A probe carries 50000 plus its hop as IP identification, so 50003 is the probe for hop
        // 3. Other traffic of the client falls outside the range and is not taken for a probe.
        if (source == client && identification > 50000 && identification < 50030) {
            times.probes.emplace(std::make_pair(identification - 50000, ip[9] == 6), t);
        } else if (ip[9] == 1 && payload[0] == 11 && payload_length >= 8 + 20) {
            // An ICMP time exceeded message quotes the IP header of the packet that ran out, after
            // its own 8 bytes. The quoted identification gives the hop and the quoted protocol
            // tells which of the hop's two probes it answers.
            const u_char* quoted = payload + 8;
            times.answers.emplace(
                std::make_tuple(be16(quoted + 4) - 50000, quoted[9] == 6 ? "tcp" : "icmp", source),
                t);
        } else if (ip[9] == 1 && payload[0] == 0) {
            // An echo reply quotes no packet, so the hop comes from the ICMP identifier, which the
            // reply copies from the request.
            times.answers.emplace(std::make_tuple(be16(payload + 4) - 50000, "echo", source), t);
        } else if (ip[9] == 6 && payload_length >= 14) {
            // A TCP answer acknowledges the probe's sequence number plus one, and that sequence
            // number is a fixed base plus the hop: an acknowledgement of 1105024985 gives
            // 1105024985 - 1105024978 - 1 = 6.
            const int hop = static_cast<int>(be32(payload + 8) - 1105024978u - 1u);
            times.answers.emplace(std::make_tuple(hop, "answer", source), t);
        }
    }
    pcap_close(file);
    return times;
}

// Polls /proc for at most 3 seconds and then returns without an error. A zombie counts as gone,
// since it has already closed its files.
void wait_until_gone(pid_t pid)
{
    for (int i = 0; i < 300; ++i) {
        const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        // The process name stands in parentheses and may itself contain some, so the state letter
        // is looked up behind the last one.
        const size_t close_paren = stat.rfind(')');
        if (stat.empty() || (close_paren != std::string::npos && stat.size() > close_paren + 2 &&
                             stat[close_paren + 2] == 'Z'))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

// Each time that pathfinch-cli (with `cli_options`) reports in its JSON
// against the probe-to-answer time that tcpdump saw on the client's link.
void expect_times_of_the_client_link(const testbed& bed, const std::string& cli_options,
                                     double tolerance_ms)
{
    const std::string capture = temporary_path("link.pcap");
    const std::string capture_log = temporary_path("tcpdump.log");
    // Both output streams of tcpdump go elsewhere, which leaves the process id from `echo $!` as
    // the only output to parse.
    const command_result started =
        run_command(bed.in_client() + "tcpdump -n -i " + bed.value("client_if") +
                    " -U --immediate-mode -s 200 -B 8192 -Z root "
                    "--time-stamp-precision=micro -w " +
                    capture + " >/dev/null 2>" + capture_log + " & echo $!");
    const pid_t tcpdump = static_cast<pid_t>(std::stol(started.output));
    // The trace must not start before tcpdump reports that it is listening, or the first probes
    // would be missing from the capture. The wait gives up after 3 seconds.
    for (int i = 0; i < 300 && read_file(capture_log).find("listening") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    const std::string errors = temporary_path("cli.err");
    const command_result cli = run_command(bed.in_client() + cli_path() + " -v " + cli_options +
                                           " --format json destination.test 2>" + errors);
    // Leaves time for the last frames to be captured. SIGINT then makes tcpdump end in an orderly
    // way, and the capture is read only after it has gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(tcpdump, SIGINT);
    wait_until_gone(tcpdump);
    // Both logs are read before their files are removed, so that the checks below can print them.
    const std::string log = read_file(errors) + read_file(capture_log);
    std::remove(errors.c_str());
    if (getenv("PF_KEEP_CAPTURE") == nullptr)
        std::remove(capture_log.c_str());
    ASSERT_EQ(cli.status, 0) << cli.output << log;
    // Every probe's send time is the kernel's stamp of its frame leaving.
    EXPECT_EQ(log.find("was not seen leaving"), std::string::npos) << log;

    // With exceptions turned off, output that is not JSON gives a discarded value, which the next
    // line turns into a test failure showing the output.
    const auto result = nlohmann::json::parse(cli.output, nullptr, false);
    ASSERT_FALSE(result.is_discarded()) << cli.output;
    const std::vector<std::string> hops = bed.hops();
    EXPECT_EQ(result["destination"], hops.back());
    EXPECT_EQ(result["reached"], true);
    // Entry 0 is the client itself, so the address in hops[i] belongs to entry i + 1, whose hop
    // number is also i + 1.
    ASSERT_EQ(result["hops"].size(), hops.size() + 1) << cli.output;
    EXPECT_EQ(result["hops"][0]["address"], "10.0.0.1");
    for (size_t i = 0; i < hops.size(); ++i) {
        EXPECT_EQ(result["hops"][i + 1]["hop"], i + 1);
        EXPECT_EQ(result["hops"][i + 1]["address"], hops[i]);
    }
    EXPECT_EQ(result["hops"][hops.size()]["tcp_reply"], true);

    const wire_times wire = read_capture(capture, "10.0.0.1");
    // The capture is removed only after this check, so a run that fails up to here leaves it on
    // disk.
    ASSERT_FALSE(wire.probes.empty()) << log;
    if (getenv("PF_KEEP_CAPTURE") == nullptr)
        std::remove(capture.c_str());
    double worst = 0;
    double last_elapsed = 0;
    ASSERT_GE(result["replies"].size(), hops.size()) << cli.output;
    for (const auto& reply : result["replies"]) {
        const int hop = reply["hop"];
        const std::string from = reply["address"];
        const bool tcp = reply["tcp_reply"];
        const bool from_destination = from == hops.back();
        // These words must match the keys that read_capture writes: routers are told apart by the
        // protocol they quote, the destination by the kind of its own reply.
        const std::string kind =
            from_destination ? (tcp ? "answer" : "echo") : (tcp ? "tcp" : "icmp");
        SCOPED_TRACE(reply.dump());
        const auto probe = wire.probes.find({hop, tcp});
        const auto answer = wire.answers.find({hop, kind, from});
        ASSERT_NE(probe, wire.probes.end());
        ASSERT_NE(answer, wire.answers.end());
        // Microseconds to milliseconds: stamps 3150 apart are 3.15 ms on the link.
        const double on_link = static_cast<double>(answer->second - probe->second) / 1000.0;
        const double error = reply["rtt_ms"].get<double>() - on_link;
        EXPECT_LE(std::fabs(error), tolerance_ms) << "on the link " << on_link << " ms";
        worst = std::max(worst, std::fabs(error));
        const double elapsed = reply["elapsed_ms"];
        // Replies are listed in order of time; equal times are allowed.
        EXPECT_GE(elapsed, last_elapsed);
        // Holds only for values with at most three decimals, that is whole microseconds: 12.346
        // passes, 12.3456 does not.
        EXPECT_EQ(std::round(elapsed * 1000) / 1000, elapsed);
        last_elapsed = elapsed;
    }
    std::cout << "largest round-trip error against the client's link " << bed.value("client_if")
              << " (" << cli_options << "): " << worst * 1000 << " us over "
              << result["replies"].size() << " replies\n";
    ::testing::Test::RecordProperty("largest_rtt_error_us",
                                    static_cast<int>(std::lround(worst * 1000)));
}

TEST(EngineTiming, RoundTripTimesMatchTheClientLink)
{
    testbed_options options;
    options.delay_ms = 3;
    testbed bed(options);
    ASSERT_TRUE(bed.ok()) << bed.error();
    expect_times_of_the_client_link(bed, "", 0.3);
}

// The client's default route leaves through a tunnel: the hops and their
// times as on Ethernet, in the process and through the probe helper.
TEST(EngineTunnel, HopsAndTimesOfTheTunnel)
{
    testbed_options options;
    options.delay_ms = 3;
    options.tun_type = "none";
    testbed bed(options);
    ASSERT_TRUE(bed.ok()) << bed.error();
    // Without this check a bed that fell back to another interface would still pass, and the
    // tunnel would go untested.
    ASSERT_EQ(bed.value("client_if"), "tun0");
    {
        SCOPED_TRACE("in the process");
        expect_times_of_the_client_link(bed, "", 0.2);
    }
    {
        // A fatal failure in the first run returns only from the called function, so this run
        // takes place regardless. Both use the same temporary paths, one after the other.
        SCOPED_TRACE("through the probe helper");
        expect_times_of_the_client_link(bed, "--helper", 0.2);
    }
}

// The engine's Log lines and answers on each kind of tunnel link.
TEST(EngineTunnel, LogAndAnswersOnEachLinkType)
{
    const struct {
        const char* tun_type;
        const char* link_type;
    } links[] = {{"none", "RAW"}, {"ppp", "LINUX_SLL"}};
    // The link type is handed to the client case as an unquoted word of its environment, so it has
    // to stay free of spaces and shell characters.
    for (const auto& link : links) {
        SCOPED_TRACE(link.link_type);
        testbed_options options;
        options.routers = 2;
        options.tun_type = link.tun_type;
        testbed bed(options);
        ASSERT_TRUE(bed.ok()) << bed.error();
        run_in_client(bed, "TraceThroughTunnel", std::string("PF_BED_LINK_TYPE=") + link.link_type);
    }
}

TEST(EngineSetUp, NotReadyWithoutDefaultRoute)
{
    testbed_options options;
    options.routers = 1;
    options.default_route = false;
    testbed bed(options);
    ASSERT_TRUE(bed.ok()) << bed.error();
    run_in_client(bed, "NotReadyWithoutRoute");
    const command_result cli = run_command(bed.in_client() + cli_path() + " destination.test 2>&1");
    // Exit status 2 and the log line together show that the program gave up on the set-up.
    EXPECT_EQ(cli.status, 2) << cli.output;
    EXPECT_NE(cli.output.find("log: Not yet ready\n"), std::string::npos) << cli.output;
}

TEST(EngineSetUp, GatewayOfLowestMetricFromNeighbourTable)
{
    testbed_options options;
    options.routers = 1;
    testbed bed(options);
    ASSERT_TRUE(bed.ok()) << bed.error();
    const std::string client = "ip -n " + bed.value("client") + " ";
    const command_result changed =
        run_command(client + "route del default && " + client +
                    "route add default via 10.0.0.2 metric 100 && " + client +
                    "route add default via 10.0.0.3 metric 50 && " + client +
                    "neigh replace 10.0.0.3 lladdr 02:00:00:00:00:03 dev eth0 nud permanent 2>&1");
    ASSERT_EQ(changed.status, 0) << changed.output;
    run_in_client(bed, "GatewayFromRoutesAndNeighbours");
}

TEST(EngineSetUp, TunnelOfUnknownLinkType)
{
    testbed_options options;
    options.routers = 1;
    options.tun_type = "fddi";
    testbed bed(options);
    ASSERT_TRUE(bed.ok()) << bed.error();
    run_in_client(bed, "UnknownLinkType");
    const command_result cli =
        run_command(bed.in_client() + cli_path() + " --no-lookup destination.test 2>&1");
    EXPECT_NE(cli.status, 0) << cli.output;
    // The message has to name both the link type and the device, here tun0.
    EXPECT_NE(cli.output.find("log: Capture device has link type FDDI, which cannot carry our "
                              "probes, cannot trace : tun0\n"),
              std::string::npos)
        << cli.output;
}

TEST(EngineLifecycle, NamesStopsAndRestarts)
{
    testbed_options options;
    options.routers = 2;
    testbed bed(options);
    ASSERT_TRUE(bed.ok()) << bed.error();
    run_in_client(bed, "NameDoesNotResolve");
    run_in_client(bed, "StopWhileResolving");
    run_in_client(bed, "RestartManyTimes");
    run_in_client(bed, "RouteChangeSetsUpTheLinkAgain");

    // The arguments are split into words by the shell. A name that does not resolve ends with the
    // same status 2 as a wrong command line, so only the message tells the cases apart.
    const struct {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"nowhere.test", "log: Unable to resolve hostname : nowhere.test\n"},
        {"", "usage: pathfinch-cli"},
        {"--format xml destination.test", "--format is table or json"},
        {"--wait -1 destination.test", "--wait needs a positive number"},
        {"--wait", "usage: pathfinch-cli"},
        {"--format csv a.test b.test", "--format csv, --csv, --save and --alert take one HOST"},
    };
    for (const auto& c : cases) {
        const command_result cli =
            run_command(bed.in_client() + cli_path() + " " + c.arguments + " 2>&1");
        EXPECT_EQ(cli.status, 2) << c.arguments << "\n" << cli.output;
        EXPECT_NE(cli.output.find(c.message), std::string::npos) << cli.output;
    }
}
