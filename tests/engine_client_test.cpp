// The engine inside a test bed's client namespace. These cases run only
// when engine_netns_test starts this binary there (PF_CLIENT_TEST=1, bed
// facts in PF_BED_*); every process starts with a fresh link set-up.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <wx/init.h>

#include "bed_env.h"
#include "capture_bridge_linux.h"
#include "engine_sink.h"
#include "pathfinch.h"
#include "probe_protocol.h"
#include "probe_send_line.h"
#include "prober_choice.h"
#include "process_counts.h"
#include "testbed.h"

namespace {

// aa:bb:.. as the engine's log line writes it: AA-BB-..
std::string dashed_upper(std::string mac)
{
    for (char& c : mac)
        c = c == ':' ? '-' : static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return mac;
}

std::string read_line(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

int64_t wall_us()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

// One datagram to the gateway's discard port.
void send_to_gateway(int fd)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    inet_pton(AF_INET, bed_env("GATEWAY").c_str(), &to.sin_addr);
    ASSERT_EQ(sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 1);
}


class InClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("PF_CLIENT_TEST") == nullptr)
            GTEST_SKIP() << "runs inside a test bed, started by engine_netns_test";
        static wxInitializer initializer;
        ASSERT_TRUE(initializer.IsOk());
    }
};

bool has_record(const std::vector<hop_record>& records, unsigned trace, int hop,
                const std::string& address, bool tcp)
{
    for (const hop_record& r : records)
        if (r.trace == trace && r.hop == hop && r.address == address &&
            (tcp ? r.tcp_reply : r.icmp_reply))
            return true;
    return false;
}

// Every router answered both probe kinds and the destination both its TCP
// answer and its echo reply.
bool trace_complete(const engine_sink& sink, unsigned trace, const std::vector<std::string>& hops)
{
    const auto records = sink.records();
    for (size_t i = 0; i < hops.size(); ++i)
        if (!has_record(records, trace, static_cast<int>(i + 1), hops[i], true) ||
            !has_record(records, trace, static_cast<int>(i + 1), hops[i], false))
            return false;
    return true;
}

// The log text the engine must post for a record, and whether the record
// comes before it.
wxString expected_line(const hop_record& r, const wxString& destination, bool& record_first)
{
    record_first = false;
    if (r.address == destination && r.tcp_reply) {
        record_first = true;
        return wxString::Format("TCP Reply TTL : %d with ack ", r.hop) + r.address;
    }
    if (r.address == destination)
        return wxString::Format("ICMP Reply TTL : %d , IP : ", r.hop) + r.address;
    return wxString::Format(r.tcp_reply ? "TCP Reply TTL : %d , IP : %s , Time : %.2f"
                                        : "ICMP Reply TTL : %d , IP : %s , Time : %.2f",
                            r.hop, r.address, r.rtt_ms);
}

// Checks the answers of one trace that starts at event `from`: each record
// of hop 1 or more is next to its log line in the right order, each hop
// answered once per kind, with a time that is not negative.
void check_answers(const engine_sink& sink, size_t from, unsigned trace,
                   const std::vector<std::string>& hops)
{
    const wxString destination = hops.back();
    int seen[64][2] = {};
    for (size_t i = from; i < sink.events.size(); ++i) {
        const engine_event& e = sink.events[i];
        if (e.is_log || e.record.hop == 0)
            continue;
        const hop_record& r = e.record;
        SCOPED_TRACE(wxString::Format("record of hop %d from %s", r.hop, r.address).ToStdString());
        EXPECT_EQ(r.trace, trace);
        EXPECT_EQ(r.kind, 1);
        EXPECT_EQ(r.ttl, r.hop);
        EXPECT_NE(r.icmp_reply, r.tcp_reply);
        EXPECT_GE(r.rtt_ms, 0.0);
        ASSERT_GE(r.hop, 1);
        ASSERT_LE(static_cast<size_t>(r.hop), hops.size());
        EXPECT_EQ(r.address, wxString(hops[r.hop - 1]));
        ++seen[r.hop][r.tcp_reply ? 1 : 0];
        bool record_first = false;
        const wxString line = expected_line(r, destination, record_first);
        const size_t at = record_first ? i + 1 : i - 1;
        ASSERT_LT(at, sink.events.size());
        EXPECT_TRUE(sink.events[at].is_log);
        EXPECT_EQ(sink.events[at].text, line);
    }
    for (size_t hop = 1; hop <= hops.size(); ++hop) {
        EXPECT_EQ(seen[hop][0], 1) << "echo-probe answers of hop " << hop;
        EXPECT_EQ(seen[hop][1], 1) << "TCP-probe answers of hop " << hop;
    }
}

std::vector<wxString> without_answers(const std::vector<wxString>& logs)
{
    std::vector<wxString> list;
    for (const wxString& line : logs)
        if (!line.StartsWith("TCP Reply TTL") && !line.StartsWith("ICMP Reply TTL"))
            list.push_back(line);
    return list;
}

// The Log of a process's first trace to `destination` (a name resolved
// to it), answers left out.
std::vector<wxString> first_trace_lines(const std::string& destination, const std::string& gateway)
{
    return {
        "Local IP address : 10.0.0.1",
        "Selected device : eth0",
        "Starting sniffer thread...\n",
        "Thread starting\n",
        "Will now resolve : destination.test",
        "destination.test resolved to " + destination,
        "Sniffer initialising...\n",
        "pcap_open successful",
        "Starting to send syn packets\n",
        "Selected device has ip : 10.0.0.1",
        "Selected device has mac address : " +
            dashed_upper(read_line("/sys/class/net/eth0/address")),
        "Selected device has gateway : " + gateway,
        "Gateway Mac : " + dashed_upper(bed_env("GATEWAY_MAC")) + " ",
        "Opened interface for sending packets : eth0",
        "Shutting Down ...",
        "Done",
    };
}

}  // namespace

TEST_F(InClient, TraceChain)
{
    const std::vector<std::string> hops = words(bed_env("HOPS"));
    ASSERT_GE(hops.size(), 2u);
    const std::string destination = hops.back();
    const std::string gateway = bed_env("GATEWAY");
    // The gateway's MAC must come from our own ARP requests.
    std::ifstream neighbours("/proc/net/arp");
    const std::string table((std::istreambuf_iterator<char>(neighbours)), {});
    ASSERT_EQ(table.find(gateway + " "), std::string::npos) << table;

    engine_sink sink;
    size_t records_before_destination = 99;
    wxString published;
    {
        pathfinch engine(&sink);
        engine.on_destination = [&](const wxString& text) {
            published = text;
            records_before_destination = sink.records().size();
        };
        ASSERT_TRUE(engine.ready);
        ASSERT_TRUE(engine.start_trace("destination.test \t"));
        const unsigned first = engine.current_trace();
        EXPECT_TRUE(pump_until([&] { return trace_complete(sink, first, hops); }, 20));
        EXPECT_TRUE(engine.is_tracing());
        engine.stop_trace();
        EXPECT_FALSE(engine.is_tracing());
        pump_for(0.05);

        EXPECT_EQ(published, wxString(destination));
        EXPECT_EQ(records_before_destination, 0u);
        const std::vector<wxString> expected = first_trace_lines(destination, gateway);
        EXPECT_EQ(without_answers(sink.logs()), expected);
        // The answers lie between the set-up lines and the stop.
        const auto logs = sink.logs();
        ASSERT_EQ(logs.size(), expected.size() + 2 * hops.size());
        EXPECT_EQ(logs[expected.size() - 3], "Opened interface for sending packets : eth0");
        const auto records = sink.records();
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records[0].hop, 0);
        EXPECT_EQ(records[0].address, "10.0.0.1");
        EXPECT_EQ(records[0].ttl, 0);
        EXPECT_EQ(records[0].kind, 1);
        EXPECT_FALSE(records[0].icmp_reply || records[0].tcp_reply);
        check_answers(sink, 0, first, hops);

        // A second trace of the process reuses the link set-up silently.
        const size_t mark = sink.events.size();
        ASSERT_TRUE(engine.start_trace(destination));
        const unsigned second = engine.current_trace();
        EXPECT_NE(second, first);
        EXPECT_TRUE(pump_until([&] { return trace_complete(sink, second, hops); }, 20));
        engine.stop_trace();
        pump_for(0.05);
        const std::vector<wxString> again = {
            "Starting sniffer thread...\n",
            "Thread starting\n",
            "Will now resolve : " + destination,
            "Valid IP provided",
            "Sniffer initialising...\n",
            "pcap_open successful",
            "Starting to send syn packets\n",
            "Shutting Down ...",
            "Done",
        };
        EXPECT_EQ(without_answers(sink.logs(mark)), again);
        check_answers(sink, mark, second, hops);
    }
    pump_for(0.02);
}

// The first trace's own capture, before the ring: it captures only once the
// kernel stamps frames at the device's taps, and a frame then carries the
// time it left, not the time it was read.
TEST_F(InClient, BridgeCarriesTheKernelsStamps)
{
    ASSERT_TRUE(kernel_stamps_frames(1000000));
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 256);
    bpf_program filter{};
    ASSERT_EQ(pcap_compile(dead, &filter, "udp dst port 9", 1, PCAP_NETMASK_UNKNOWN), 0);
    capture_bridge bridge;
    ASSERT_TRUE(bridge.open("eth0", filter)) << std::strerror(errno);
    pcap_freecode(&filter);
    pcap_close(dead);

    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    // The first waits for the gateway's address; the second leaves at once.
    send_to_gateway(fd);
    pollfd ready{bridge.fd(), POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 5000), 1);
    int frames = 0;
    const auto count = [&frames](const uint8_t*, size_t, int64_t, bool) { ++frames; };
    ASSERT_TRUE(bridge.read_waiting(count));
    EXPECT_EQ(frames, 1);
    const int64_t before = wall_us();
    send_to_gateway(fd);
    const int64_t after = wall_us();
    ASSERT_EQ(poll(&ready, 1, 5000), 1);
    std::vector<std::pair<int64_t, bool>> seen;
    ASSERT_TRUE(bridge.read_waiting([&seen](const uint8_t*, size_t, int64_t stamp, bool at_tap) {
        seen.emplace_back(stamp, at_tap);
    }));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].second);
    EXPECT_GE(seen[0].first, before);
    EXPECT_LE(seen[0].first, after);
    close(fd);
}

// The prober that a front end gets starts getting ready at once: in this
// process on a thread of its own, or in the probe helper before its first
// request, down to the link's set-up when the gateway is in the neighbour
// table. Its Log lines still come where the trace would have made them.
TEST_F(InClient, EarlySetUpLogsWhereTheTraceWould)
{
    const std::vector<std::string> hops = words(bed_env("HOPS"));
    ASSERT_GE(hops.size(), 2u);
    const std::string gateway = bed_env("GATEWAY");
    const auto first_trace = [&](bool helper) {
        engine_sink sink;
        {
            pathfinch engine(&sink, make_prober(helper));
            EXPECT_TRUE(engine.ready);
            EXPECT_TRUE(engine.start_trace("destination.test"));
            const unsigned trace = engine.current_trace();
            EXPECT_TRUE(pump_until([&] { return trace_complete(sink, trace, hops); }, 20));
            engine.stop_trace();
            pump_for(0.05);
            check_answers(sink, 0, trace, hops);
        }
        return without_answers(sink.logs());
    };
    // Our own ARP requests leave the kernel's neighbour table as it is: with
    // the gateway missing, the link is set up by the first burst itself.
    EXPECT_EQ(first_trace(false), first_trace_lines(hops.back(), gateway));
    // As on most machines, the kernel has the gateway's hardware address:
    // the link is set up ahead.
    const command_result neighbour = run_command("ip neigh replace " + gateway + " lladdr " +
                                                 bed_env("GATEWAY_MAC") +
                                                 " dev eth0 nud permanent 2>&1");
    ASSERT_EQ(neighbour.status, 0) << neighbour.output;
    EXPECT_EQ(first_trace(false), first_trace_lines(hops.back(), gateway));
    {
        SCOPED_TRACE("through the probe helper");
        EXPECT_EQ(first_trace(true), first_trace_lines(hops.back(), gateway));
    }
    pump_for(0.02);
}

// The link is set up once and kept; when the default route changes between
// traces, the next trace sets it up again (its lines show on the Log page
// again), and once more when the route is back.
TEST_F(InClient, RouteChangeSetsUpTheLinkAgain)
{
    const std::vector<std::string> hops = words(bed_env("HOPS"));
    const std::string gateway = bed_env("GATEWAY");
    engine_sink sink;
    const auto trace_once = [&](pathfinch& engine, bool reach) {
        const size_t mark = sink.events.size();
        EXPECT_TRUE(engine.start_trace(hops.back()));
        const unsigned trace = engine.current_trace();
        if (reach)
            EXPECT_TRUE(pump_until([&] { return trace_complete(sink, trace, hops); }, 20));
        else
            pump_until([&] { return sink.records(mark).size() > 0; }, 5);
        engine.stop_trace();
        pump_for(0.05);
        std::vector<wxString> set_up;
        for (const wxString& line : without_answers(sink.logs(mark)))
            if (line.StartsWith("Selected device has gateway") || line.StartsWith("The route changed"))
                set_up.push_back(line);
        return set_up;
    };
    {
        pathfinch engine(&sink);
        ASSERT_TRUE(engine.ready);
        EXPECT_EQ(trace_once(engine, true),
                  std::vector<wxString>{"Selected device has gateway : " + gateway});
        EXPECT_TRUE(trace_once(engine, true).empty()) << "the kept link was set up again";

        ASSERT_EQ(std::system("ip route replace default via 10.0.0.3 dev eth0 && "
                              "ip neigh replace 10.0.0.3 lladdr 02:00:00:00:00:03 dev eth0 "
                              "nud permanent"),
                  0);
        EXPECT_EQ(trace_once(engine, false),
                  (std::vector<wxString>{"The route changed, setting up the link again : eth0 , "
                                         "10.0.0.1",
                                         "Selected device has gateway : 10.0.0.3"}));
        ASSERT_EQ(std::system(("ip route replace default via " + gateway + " dev eth0").c_str()), 0);
        EXPECT_EQ(trace_once(engine, true),
                  (std::vector<wxString>{"The route changed, setting up the link again : eth0 , "
                                         "10.0.0.1",
                                         "Selected device has gateway : " + gateway}));
    }
    pump_for(0.02);
}

// The bed's client has a second default route with a lower metric, through
// 10.0.0.3, whose MAC sits in the neighbour table as a permanent entry.
TEST_F(InClient, GatewayFromRoutesAndNeighbours)
{
    engine_sink sink;
    {
        pathfinch engine(&sink);
        ASSERT_TRUE(engine.ready);
        ASSERT_TRUE(engine.start_trace(words(bed_env("HOPS")).back()));
        EXPECT_TRUE(pump_until(
            [&] {
                const auto logs = sink.logs();
                return std::find(logs.begin(), logs.end(),
                                 "Opened interface for sending packets : eth0") != logs.end();
            },
            5));
        engine.stop_trace();
    }
    pump_for(0.02);
    const auto logs = sink.logs();
    EXPECT_NE(std::find(logs.begin(), logs.end(), "Selected device has gateway : 10.0.0.3"),
              logs.end());
    EXPECT_NE(std::find(logs.begin(), logs.end(), "Gateway Mac : 02-00-00-00-00-03 "), logs.end());
}

TEST_F(InClient, NotReadyWithoutRoute)
{
    engine_sink sink;
    pathfinch engine(&sink);
    EXPECT_FALSE(engine.ready);
    EXPECT_FALSE(engine.start_trace("destination.test"));
    EXPECT_FALSE(engine.is_tracing());
    pump_for(0.05);
    EXPECT_TRUE(sink.ends.empty());
    const std::vector<wxString> expected = {
        "Unable to resolve source ip. Check your internet connection",
        "Local IP address : ",
        "No pcap device selected",
        "Not yet ready",
    };
    EXPECT_EQ(sink.logs(), expected);
    EXPECT_TRUE(sink.records().empty());
}

// The default route leaves through a tunnel (PF_BED_LINK_TYPE: libpcap's
// name of its link type): no MAC addresses, no ARP, the same answers.
TEST_F(InClient, TraceThroughTunnel)
{
    const std::vector<std::string> hops = words(bed_env("HOPS"));
    ASSERT_GE(hops.size(), 2u);
    engine_sink sink;
    {
        pathfinch engine(&sink);
        ASSERT_TRUE(engine.ready);
        ASSERT_TRUE(engine.start_trace("destination.test"));
        const unsigned trace = engine.current_trace();
        EXPECT_TRUE(pump_until([&] { return trace_complete(sink, trace, hops); }, 20));
        engine.stop_trace();
        pump_for(0.05);
        const std::vector<wxString> expected = {
            "Local IP address : 10.0.0.1",
            "Selected device : tun0",
            "Starting sniffer thread...\n",
            "Thread starting\n",
            "Will now resolve : destination.test",
            "destination.test resolved to " + hops.back(),
            "Sniffer initialising...\n",
            "pcap_open successful",
            "Starting to send syn packets\n",
            "Selected device has ip : 10.0.0.1",
            "Selected device has no Ethernet header (link type " + bed_env("LINK_TYPE") +
                "), probes go out as bare IP packets : tun0",
            "Opened interface for sending packets : tun0",
            "Shutting Down ...",
            "Done",
        };
        EXPECT_EQ(without_answers(sink.logs()), expected);
        check_answers(sink, 0, trace, hops);
    }
    pump_for(0.02);
}

// A device whose link type has no framing here is named in one line, and
// the trace ends without sending.
TEST_F(InClient, UnknownLinkType)
{
    engine_sink sink;
    pathfinch engine(&sink);
    ASSERT_TRUE(engine.ready);
    ASSERT_TRUE(engine.start_trace("destination.test"));
    EXPECT_TRUE(pump_until([&] { return !sink.ends.empty(); }, 10));
    EXPECT_EQ(sink.ends, std::vector<trace_end>{trace_end::could_not_run});
    engine.stop_trace();
    pump_for(0.05);
    const std::vector<wxString> expected = {
        "Local IP address : 10.0.0.1",
        "Selected device : tun0",
        "Starting sniffer thread...\n",
        "Thread starting\n",
        "Will now resolve : destination.test",
        "destination.test resolved to " + words(bed_env("HOPS")).back(),
        "Sniffer initialising...\n",
        "Capture device has link type FDDI, which cannot carry our probes, cannot trace : tun0",
        "Shutting Down ...",
        "Done",
    };
    EXPECT_EQ(sink.logs(), expected);
    EXPECT_TRUE(sink.records().empty());
}

TEST_F(InClient, NameDoesNotResolve)
{
    engine_sink sink;
    pathfinch engine(&sink);
    ASSERT_TRUE(engine.ready);
    ASSERT_TRUE(engine.start_trace("nowhere.test"));
    EXPECT_TRUE(pump_until([&] { return !sink.ends.empty(); }, 10));
    EXPECT_EQ(sink.ends, std::vector<trace_end>{trace_end::could_not_run});
    engine.stop_trace();
    pump_for(0.05);
    const std::vector<wxString> expected = {
        "Local IP address : 10.0.0.1",
        "Selected device : eth0",
        "Starting sniffer thread...\n",
        "Thread starting\n",
        "Will now resolve : nowhere.test",
        "Unable to resolve hostname : nowhere.test",
        "Shutting Down ...",
        "Done",
    };
    EXPECT_EQ(sink.logs(), expected);
    EXPECT_TRUE(sink.records().empty());
}

namespace {

// A name server on 127.0.0.1:53 that answers every A query with `address`
// after `delay_ms`, so that a stop can come while the name is resolved.
class slow_name_server {
public:
    slow_name_server(const std::string& address, int delay_ms)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(53);
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
        inet_pton(AF_INET, address.c_str(), answer_address_);
        timeval wake{0, 50000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
        if (ok_)
            thread_ = std::thread([this, delay_ms] { serve(delay_ms); });
    }
    ~slow_name_server()
    {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return ok_; }
    int queries() const { return queries_; }

private:
    void serve(int delay_ms)
    {
        while (!done_) {
            unsigned char query[512];
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const ssize_t n =
                recvfrom(fd_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&peer), &length);
            if (n < 12)
                continue;
            ++queries_;
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            // Header with the query's id, QR+RD+RA, one question, one answer;
            // then the question as asked and an A record pointing back at it.
            std::string reply(reinterpret_cast<char*>(query), static_cast<size_t>(n));
            reply[2] = static_cast<char>(0x81);
            reply[3] = static_cast<char>(0x80);
            reply[7] = 1;
            reply[8] = reply[9] = reply[10] = reply[11] = 0;
            const unsigned char record[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
            reply.append(reinterpret_cast<const char*>(record), sizeof record);
            reply.append(reinterpret_cast<const char*>(answer_address_), 4);
            sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), length);
        }
    }

    int fd_ = -1;
    bool ok_ = false;
    unsigned char answer_address_[4] = {};
    std::atomic<bool> done_{false};
    std::atomic<int> queries_{0};
    std::thread thread_;
};

}  // namespace

TEST_F(InClient, StopWhileResolving)
{
    const std::string destination = words(bed_env("HOPS")).back();
    slow_name_server server(destination, 600);
    ASSERT_TRUE(server.ok());
    engine_sink sink;
    pathfinch engine(&sink);
    ASSERT_TRUE(engine.ready);
    ASSERT_TRUE(engine.start_trace("slow.test"));
    EXPECT_TRUE(pump_until([&] { return server.queries() > 0; }, 2));
    engine.stop_trace();
    EXPECT_FALSE(engine.is_tracing());
    pump_for(0.05);
    const std::vector<wxString> expected = {
        "Local IP address : 10.0.0.1",
        "Selected device : eth0",
        "Starting sniffer thread...\n",
        "Thread starting\n",
        "Will now resolve : slow.test",
        "Shutting Down ...",
        "slow.test resolved to " + destination,
        "Sniffer initialising...\n",
        "Done",
    };
    EXPECT_EQ(sink.logs(), expected);
    EXPECT_TRUE(sink.records().empty());
}

TEST_F(InClient, RestartManyTimes)
{
    const std::string destination = words(bed_env("HOPS")).back();
    engine_sink sink;
    {
        pathfinch engine(&sink);
        ASSERT_TRUE(engine.ready);
        // The first trace opens the process-wide sending handle.
        ASSERT_TRUE(engine.start_trace(destination));
        ASSERT_TRUE(pump_until([&] { return sink.records().size() > 1; }, 10));
        engine.stop_trace();
        pump_for(0.02);
        const int descriptors = count_entries("/proc/self/fd");
        // Stops that land while resolving, sending and capturing.
        const int pauses_us[] = {0, 100, 1000, 5000, 20000};
        const int rounds = 60;
        for (int i = 0; i < rounds; ++i) {
            ASSERT_TRUE(engine.start_trace(destination));
            wxMicroSleep(pauses_us[i % 5]);
            engine.stop_trace();
            ASSERT_FALSE(engine.is_tracing());
            wxAppConsole::GetInstance()->ProcessPendingEvents();
        }
        pump_for(0.05);
        // A lookup of a stopped trace may still hold its socket for a moment.
        EXPECT_TRUE(pump_until([&] { return count_entries("/proc/self/fd") == descriptors; }, 10))
            << count_entries("/proc/self/fd") << " descriptors, " << descriptors << " before";
        const auto logs = sink.logs();
        EXPECT_EQ(std::count(logs.begin(), logs.end(), wxString("Thread starting\n")), rounds + 1);
        EXPECT_EQ(std::count(logs.begin(), logs.end(), wxString("Done")), rounds + 1);
        for (const hop_record& r : sink.records())
            EXPECT_GE(r.hop, 0);
    }
    pump_for(0.02);
}

namespace {

// What an engine gets of an answer.
using answer_key = std::tuple<int, int, std::string, int, int, int, bool, int, bool>;

answer_key key_of(const reply& r)
{
    return {static_cast<int>(r.kind), r.hop, address_text(r.address), r.round, r.target, r.flow,
            r.tcp_reply, r.code, r.reset};
}

// A prober opened on the bed's destination, its Log lines kept.
struct opened_prober {
    std::unique_ptr<prober> probes;
    std::vector<wxString> logs;
    prober::log_sink log = [this](const wxString& text) { logs.push_back(text); };

    explicit opened_prober(bool helper) : probes(make_prober(helper))
    {
        EXPECT_TRUE(probes->prepare(log));
        EXPECT_TRUE(probes->open(*parse_address(words(bed_env("HOPS")).back()), 80, log));
        EXPECT_TRUE(probes->may_send(log));
    }

    // The answers to `list` once `done` holds of them (20 s at most).
    std::set<answer_key> send(const probe_list& list,
                              const std::function<bool(const std::set<answer_key>&)>& done)
    {
        probes->send(list, log);
        std::set<answer_key> got;
        const int64_t deadline = steady_us() + 20000000;
        while (!done(got) && steady_us() < deadline)
            probes->receive(std::min(deadline, steady_us() + 100000),
                            [&](const reply& r, int64_t) { got.insert(key_of(r)); }, log);
        return got;
    }

    std::vector<wxString> helper_lines() const
    {
        std::vector<wxString> lines;
        for (const wxString& line : logs)
            if (line.StartsWith("The probe helper")) lines.push_back(line);
        return lines;
    }
};

}  // namespace

// The probe helper sends every list as this process's own prober does, and
// the engine gets the same answers back: the one-shot burst, and a
// discovery's probes in more send lines than one. A list longer than the
// helper takes is refused whole with one Log line, as is one to a target
// it was not given.
TEST_F(InClient, HelperSendsWhatTheProberSends)
{
    const std::vector<std::string> hops = words(bed_env("HOPS"));
    const int length = static_cast<int>(hops.size());
    ASSERT_GE(length, 2);
    const auto count_at_hops = [length](const std::set<answer_key>& got, int flow) {
        int count = 0;
        for (const answer_key& key : got)
            count += int(std::get<1>(key) <= length && (flow == 0) == (std::get<5>(key) == 0));
        return count;
    };
    // Both kinds at each hop up to the destination.
    const auto burst_done = [&](const std::set<answer_key>& got) {
        return count_at_hops(got, 0) == 2 * length;
    };
    std::vector<flow_probe> flows;
    for (int ttl = 1; ttl <= length; ++ttl)
        for (uint16_t flow = 1; flow <= 16; ++flow) flows.push_back({ttl, flow});
    const probe_list discovery = flow_list(flows);
    const auto lines = send_lines(1, discovery, request_line_limit);
    ASSERT_TRUE(lines);
    ASSERT_GT(lines->size(), 1u);
    const auto discovery_done = [&](const std::set<answer_key>& got) {
        return count_at_hops(got, 1) == static_cast<int>(flows.size());
    };
    std::set<answer_key> own_burst, own_flows;
    {
        opened_prober own(false);
        own_burst = own.send(burst_list(), burst_done);
        own_flows = own.send(discovery, discovery_done);
    }
    ASSERT_TRUE(burst_done(own_burst));
    ASSERT_TRUE(discovery_done(own_flows));
    const auto at_hops = [length](std::set<answer_key> got) {
        for (auto it = got.begin(); it != got.end();)
            it = std::get<1>(*it) <= length ? std::next(it) : got.erase(it);
        return got;
    };

    opened_prober helper(true);
    EXPECT_EQ(at_hops(helper.send(burst_list(), burst_done)), at_hops(own_burst));
    EXPECT_EQ(at_hops(helper.send(discovery, discovery_done)), at_hops(own_flows));
    EXPECT_TRUE(helper.helper_lines().empty());

    // In a trace of rounds (opened anew, as each trace is), round 1 of more
    // probes than the helper takes, then round 2: only round 2 is answered.
    EXPECT_TRUE(helper.probes->open(*parse_address(hops.back()), 80, helper.log));
    EXPECT_TRUE(helper.probes->may_send(helper.log));
    probe_list over;
    over.matching = probe_matching::rounds;
    while (over.probes.size() <= probe_list_limit) {
        const probe_list round = round_list(1, probe_kinds::both);
        over.probes.insert(over.probes.end(), round.probes.begin(), round.probes.end());
    }
    helper.probes->send(over, helper.log);
    const std::set<answer_key> second = helper.send(round_list(2, probe_kinds::both), burst_done);
    EXPECT_TRUE(burst_done(second));
    for (const answer_key& key : second) EXPECT_EQ(std::get<3>(key), 2);
    // A target the helper was not given.
    probe_list other = round_list(3, probe_kinds::tcp);
    for (probe_id& probe : other.probes) probe.target = 1;
    helper.probes->send(other, helper.log);
    EXPECT_EQ(helper.helper_lines(),
              (std::vector<wxString>{
                  wxString::Format("The probe helper sends at most %d probes at once : %d refused",
                                   static_cast<int>(probe_list_limit),
                                   static_cast<int>(over.probes.size())),
                  "The probe helper refused : send: no such target"}));
}
