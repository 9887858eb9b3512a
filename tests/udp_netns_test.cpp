// The UDP kind on the wire: the libpcap prober sends a one-shot burst with
// a UDP probe at every TTL through a bed of kernel routers, and its answers
// name the right hops: a router that drops UDP 443 stops the UDP probes
// there while TCP goes on, and the destination answers with a datagram
// (a listener sends it back) or with port unreachable (none), over IPv4
// and IPv6. pathfinch-cli --udp says the same in its JSON and findings. Cases named InBed* run
// inside the bed's client namespace, started by the outer cases (PF_IN_BED=1, bed facts in
// PF_BED_*).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <wx/init.h>

#include "prober_pcap.h"
#include "testbed.h"

namespace {

std::string self_path()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

const char* kind_word(reply_kind kind)
{
    switch (kind) {
    case reply_kind::udp_time_exceeded:
        return "udp_time_exceeded";
    case reply_kind::udp_unreachable:
        return "udp_unreachable";
    case reply_kind::udp_answer:
        return "udp_answer";
    case reply_kind::tcp_answer:
        return "tcp_answer";
    default:
        return "other";
    }
}

struct answer_line {
    std::string kind;
    int hop;
    std::string address;
    int code;
};

// What the InBed case printed: one "ANSWER kind hop address code" a line.
std::vector<answer_line> answers_in(const std::string& output)
{
    std::vector<answer_line> answers;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string word;
        answer_line a;
        if (in >> word && word == "ANSWER" && in >> a.kind >> a.hop >> a.address >> a.code)
            answers.push_back(a);
    }
    return answers;
}

struct udp_case {
    const char* name;
    testbed_options bed;
    uint16_t port;
    // The hop whose router drops UDP (0: none), else what the destination
    // answers UDP with.
    int drop_router;
    const char* destination_kind;
};

// Runs the InBed case in the bed's client namespace and returns what it saw.
std::vector<answer_line> trace_in(const testbed& bed, const udp_case& c, std::string& output)
{
    const bool v6 = c.bed.ipv6;
    const std::string until = c.drop_router > 0 ? "router " + std::to_string(c.drop_router)
                                                : std::string("destination ") + c.destination_kind;
    const std::string command = bed.in_client() + "env PF_IN_BED=1 PF_BED_DESTINATION=" +
                                shell_quote(bed.value(v6 ? "destination6" : "destination")) +
                                " PF_BED_UDP_PORT=" + std::to_string(c.port) +
                                " PF_BED_UNTIL=" + shell_quote(until) + " timeout 120 " +
                                shell_quote(self_path()) + " --gtest_filter=InBed.UdpBurst 2>&1";
    const command_result result = run_command(command);
    output = result.output;
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
    return answers_in(result.output);
}

}  // namespace

// Inside the bed: prepare, open, one burst of TCP, echo and UDP probes,
// and the answers until the one awaited has come (PF_BED_UNTIL: "router K",
// UDP's time exceeded at hop K and the destination's TCP answer; or
// "destination KIND"), printed one a line.
TEST(InBed, UdpBurst)
{
    if (std::getenv("PF_IN_BED") == nullptr)
        GTEST_SKIP() << "runs inside a test bed, started by the other cases of this binary";
    static wxInitializer initializer;
    ASSERT_TRUE(initializer.IsOk());
    const auto destination = parse_address(std::getenv("PF_BED_DESTINATION"));
    ASSERT_TRUE(destination);
    const auto port = static_cast<uint16_t>(std::atoi(std::getenv("PF_BED_UDP_PORT")));
    std::istringstream until(std::getenv("PF_BED_UNTIL"));
    std::string awaited, detail;
    until >> awaited >> detail;

    std::vector<std::string> log;
    const prober::log_sink to_log = [&](const wxString& line) {
        log.push_back(line.utf8_string());
    };
    prober_pcap probes;
    ASSERT_TRUE(probes.prepare(to_log));
    ASSERT_TRUE(probes.open(*destination, 80, to_log));
    ASSERT_TRUE(probes.may_send(to_log));
    probe_list list = burst_list();
    hop_set all{};
    for (int hop = first_hop; hop <= last_hop; ++hop)
        all[hop] = true;
    add_udp_round(list, 0, 1, all);
    list.udp_port = port;
    probes.send(list, to_log);

    bool tcp_reached = false, router_reached = false, done = false;
    const prober::answer_sink on_answer = [&](const reply& answer, int64_t) {
        const bool udp = answer.kind == reply_kind::udp_time_exceeded ||
                         answer.kind == reply_kind::udp_unreachable ||
                         answer.kind == reply_kind::udp_answer;
        if (answer.kind == reply_kind::tcp_answer)
            tcp_reached = true;
        if (udp || answer.kind == reply_kind::tcp_answer)
            std::printf("ANSWER %s %d %s %d\n", kind_word(answer.kind), answer.hop,
                        address_text(answer.address).c_str(), answer.code);
        if (awaited == "router" && answer.kind == reply_kind::udp_time_exceeded &&
            answer.hop == std::atoi(detail.c_str()))
            router_reached = true;
        if (awaited == "destination" && detail == kind_word(answer.kind))
            done = true;
        if (awaited == "router" && router_reached && tcp_reached)
            done = true;
    };
    // Until the awaited answer, and as long again after it for any that
    // should not come (a UDP answer from beyond a router that drops them).
    const int64_t start = steady_us();
    int64_t stop_at = start + 60 * 1000000LL;
    while (steady_us() < stop_at) {
        ASSERT_TRUE(probes.receive(std::min(stop_at, steady_us() + 200000), on_answer, to_log));
        if (done && stop_at == start + 60 * 1000000LL)
            stop_at = steady_us() + (steady_us() - start);
    }
    std::fflush(stdout);
    for (const std::string& line : log)
        std::printf("LOG %s\n", line.c_str());
    EXPECT_TRUE(done);
}

class udp_on_the_wire : public ::testing::TestWithParam<udp_case> {};

TEST_P(udp_on_the_wire, stops_and_answers_at_the_right_hop)
{
    const udp_case& c = GetParam();
    testbed bed(c.bed);
    ASSERT_TRUE(bed.ok()) << bed.error();
    const std::vector<std::string> hops = words(bed.value(c.bed.ipv6 ? "hops6" : "hops"));
    std::string output;
    const std::vector<answer_line> answers = trace_in(bed, c, output);
    SCOPED_TRACE(output);
    const int destination_hop = static_cast<int>(hops.size());
    std::map<int, std::string> routers;  // UDP time exceeded by hop
    std::vector<answer_line> at_destination;
    bool tcp_reached = false;
    for (const answer_line& a : answers) {
        if (a.kind == "udp_time_exceeded")
            routers[a.hop] = a.address;
        if (a.kind == "udp_answer" || a.kind == "udp_unreachable")
            at_destination.push_back(a);
        if (a.kind == "tcp_answer")
            tcp_reached = a.hop == destination_hop;
    }
    const int last_router = c.drop_router > 0 ? c.drop_router : destination_hop - 1;
    for (int hop = 1; hop <= last_router; ++hop)
        EXPECT_EQ(routers[hop], hops[hop - 1]) << hop;
    EXPECT_EQ(routers.size(), static_cast<size_t>(last_router));
    EXPECT_TRUE(tcp_reached);
    if (c.drop_router > 0) {
        EXPECT_TRUE(at_destination.empty());
        return;
    }
    // The first answer of its kind counts once: at the destination's hop.
    ASSERT_EQ(at_destination.size(), 1u);
    EXPECT_EQ(at_destination[0].kind, c.destination_kind);
    EXPECT_EQ(at_destination[0].hop, destination_hop);
    EXPECT_EQ(at_destination[0].address, hops.back());
    if (at_destination[0].kind == std::string("udp_unreachable")) {
        EXPECT_EQ(at_destination[0].code, c.bed.ipv6 ? icmpv6_code_base + 4 : 3);
    }
}

// pathfinch-cli --udp on the same bed: each hop's "udp" and the finding, in
// process and through the probe helper, which tell the same answers.
TEST_P(udp_on_the_wire, cli_json_names_hops_and_finding)
{
    const udp_case& c = GetParam();
    testbed bed(c.bed);
    ASSERT_TRUE(bed.ok()) << bed.error();
    const std::vector<std::string> hops = words(bed.value(c.bed.ipv6 ? "hops6" : "hops"));
    std::map<std::string, std::map<int, std::string>> told;  // "address answer" by hop
    for (const std::string extra : {"", "--helper "}) {
        SCOPED_TRACE(extra);
        const command_result r =
            run_command(bed.in_client() + shell_quote(PF_CLI_PATH) + " " + extra +
                        "--no-lookup --format json --udp " + std::to_string(c.port) + " " +
                        bed.value(c.bed.ipv6 ? "destination6" : "destination") + " 2>&1");
        ASSERT_EQ(r.status, 0) << r.output;
        const nlohmann::json out = nlohmann::json::parse(r.output, nullptr, false);
        ASSERT_FALSE(out.is_discarded()) << r.output;
        EXPECT_EQ(out["udp_port"], c.port);
        const int destination_hop = static_cast<int>(hops.size());
        const int last_router = c.drop_router > 0 ? c.drop_router : destination_hop - 1;
        std::map<int, nlohmann::json> udp;
        for (const nlohmann::json& hop : out["hops"])
            if (hop.contains("udp")) {
                udp[hop["hop"].get<int>()] = hop["udp"];
                told[extra][hop["hop"].get<int>()] = hop["udp"]["address"].get<std::string>() +
                                                     " " + hop["udp"]["answer"].get<std::string>();
            }
        for (int hop = 1; hop <= last_router; ++hop) {
            EXPECT_EQ(udp[hop]["address"], hops[hop - 1]) << hop;
            EXPECT_EQ(udp[hop]["answer"], "time_exceeded") << hop;
        }
        std::vector<std::string> kinds;
        for (const nlohmann::json& f : out["findings"])
            kinds.push_back(f["kind"]);
        auto has = [&](const char* kind) {
            return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
        };
        if (c.drop_router > 0) {
            EXPECT_EQ(udp.count(destination_hop), 0u);
            EXPECT_TRUE(has("udp_blocked")) << r.output;
            for (const nlohmann::json& f : out["findings"]) {
                if (f["kind"] == "udp_blocked") {
                    EXPECT_EQ(f["hop"], c.drop_router);
                }
            }
            continue;
        }
        EXPECT_EQ(udp[destination_hop]["address"], hops.back());
        const bool open = c.destination_kind == std::string("udp_answer");
        EXPECT_EQ(udp[destination_hop]["answer"], open ? "datagram" : "unreachable");
        EXPECT_TRUE(has(open ? "udp_port_open" : "udp_port_closed")) << r.output;
        EXPECT_FALSE(has("udp_blocked"));
    }
    EXPECT_EQ(told[""], told["--helper "]);
}

testbed_options bed_of(bool ipv6, int listener, int drop)
{
    testbed_options options;
    options.routers = 3;
    options.ipv6 = ipv6;
    options.udp_listener = listener;
    options.udp_drop_router = drop;
    return options;
}

INSTANTIATE_TEST_SUITE_P(
    beds, udp_on_the_wire,
    ::testing::Values(udp_case{"ipv4_listener_443", bed_of(false, 443, 0), 443, 0, "udp_answer"},
                      udp_case{"ipv4_no_listener", bed_of(false, 0, 0), 443, 0, "udp_unreachable"},
                      udp_case{"ipv4_drop_443", bed_of(false, 443, 2), 443, 2, ""},
                      udp_case{"ipv6_listener_443", bed_of(true, 443, 0), 443, 0, "udp_answer"},
                      udp_case{"ipv6_no_listener_53", bed_of(true, 0, 0), 53, 0, "udp_unreachable"},
                      udp_case{"ipv6_drop_443", bed_of(true, 443, 2), 443, 2, ""}),
    [](const ::testing::TestParamInfo<udp_case>& info) { return std::string(info.param.name); });

// Rounds send a UDP probe at every TTL of each round too: every hop keeps
// its UDP answer and its UDP figures, and the destination's port answers.
TEST(udp_rounds, each_hop_keeps_its_udp_answer)
{
    testbed bed(bed_of(false, 443, 0));
    ASSERT_TRUE(bed.ok()) << bed.error();
    const std::vector<std::string> hops = words(bed.value("hops"));
    const command_result r =
        run_command(bed.in_client() + shell_quote(PF_CLI_PATH) +
                    " --no-lookup --format json --rounds 3 --interval 0.2 --udp 443 " +
                    bed.value("destination") + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    const nlohmann::json out = nlohmann::json::parse(r.output, nullptr, false);
    ASSERT_FALSE(out.is_discarded()) << r.output;
    std::map<int, nlohmann::json> udp;
    for (const nlohmann::json& hop : out["hops"])
        if (hop.contains("udp"))
            udp[hop["hop"].get<int>()] = hop["udp"];
    ASSERT_EQ(udp.size(), hops.size()) << r.output;
    for (size_t i = 0; i < hops.size(); ++i) {
        const int hop = static_cast<int>(i) + 1;
        EXPECT_EQ(udp[hop]["address"], hops[i]) << hop;
        EXPECT_EQ(udp[hop]["answer"], i + 1 == hops.size() ? "datagram" : "time_exceeded") << hop;
        // Every round's probe counts at each hop up to the destination.
        EXPECT_EQ(udp[hop]["sent"], 3) << hop;
        EXPECT_GE(udp[hop]["received"].get<int>(), 1) << hop;
    }
    bool open = false;
    for (const nlohmann::json& f : out["findings"])
        open = open || f["kind"] == "udp_port_open";
    EXPECT_TRUE(open) << r.output;
}

// The console table with --udp: a "udp" column after the others, "yes" where
// a router's time exceeded came back, "-" past the router that drops UDP, and
// the destination's refusal as its mark; without --udp the table has none.
TEST(udp_table, column_names_each_hops_answer)
{
    for (const int drop : {0, 2}) {
        SCOPED_TRACE(drop);
        testbed bed(bed_of(false, 0, drop));
        ASSERT_TRUE(bed.ok()) << bed.error();
        const size_t hop_count = words(bed.value("hops")).size();
        for (const bool udp : {true, false}) {
            const command_result r = run_command(
                bed.in_client() + shell_quote(PF_CLI_PATH) + " --no-lookup " +
                (udp ? "--udp 443 " : "") + bed.value("destination") + " 2>&1");
            ASSERT_EQ(r.status, 0) << r.output;
            std::istringstream lines(r.output);
            std::string line;
            while (std::getline(lines, line) && line.rfind("hop", 0) != 0) {
            }
            ASSERT_EQ(line.rfind("hop", 0), 0u) << r.output;
            const size_t column = line.find("  udp");
            if (!udp) {
                EXPECT_EQ(column, std::string::npos) << r.output;
                continue;
            }
            ASSERT_NE(column, std::string::npos) << r.output;
            EXPECT_EQ(column + 5, line.size()) << line;  // the last column
            std::map<int, std::string> cells;
            while (std::getline(lines, line) && !line.empty()) {
                const int hop = std::atoi(line.c_str());
                if (hop > 0 && line.size() > column + 2)
                    cells[hop] = line.substr(column + 2, line.find(' ', column + 2) - column - 2);
            }
            for (size_t hop = 1; hop <= hop_count; ++hop) {
                const bool router = hop < hop_count;
                const std::string expected = drop > 0 ? (static_cast<int>(hop) <= drop ? "yes" : "-")
                                             : router ? "yes"
                                                      : "!P";
                EXPECT_EQ(cells[static_cast<int>(hop)], expected) << hop << "\n" << r.output;
            }
        }
    }
}
