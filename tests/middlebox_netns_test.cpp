// pathfinch-cli against real kernel routers where router 3 of 5 runs a
// transparent proxy (an nftables redirect of TCP port 80 to a listener of
// its own): its SYN-ACK bears the destination's address at hop 3, echo goes
// on to the destination at hop 6, and the answers' TTLs tell how far each
// came back. Beside it the traces that must not look like a middlebox: a
// destination that answers no echo, and flows split over equal-cost paths.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "nft_rules.h"
#include "testbed.h"

namespace {

command_result run_cli(const testbed& bed, const std::string& arguments)
{
    return run_command(bed.in_client() + "timeout 120 " + shell_quote(PF_CLI_PATH) +
                       " --no-lookup " + arguments + " 2>/dev/null");
}

nlohmann::json run_json(const testbed& bed, const std::string& arguments)
{
    const command_result r = run_cli(bed, "--format json " + arguments);
    EXPECT_EQ(r.status, 0) << r.output;
    nlohmann::json doc = nlohmann::json::parse(r.output, nullptr, false);
    return doc.is_object() ? doc : nlohmann::json::object();
}

// A copy, so that a missing field reads as null.
nlohmann::json hop_of(const nlohmann::json& doc, int hop)
{
    for (const nlohmann::json& entry : doc.value("hops", nlohmann::json::array()))
        if (entry["hop"] == hop)
            return entry;
    return nlohmann::json::object();
}

// "kind hop address" of every finding, one per line.
std::string kinds_of(const nlohmann::json& doc)
{
    std::string out;
    for (const nlohmann::json& f : doc.value("findings", nlohmann::json::array()))
        out += f["kind"].get<std::string>() + " " + std::to_string(f["hop"].get<int>()) + " " +
               f["address"].get<std::string>() + "\n";
    return out;
}

// The hops that carry "intercepted".
std::vector<int> intercepted_hops(const nlohmann::json& doc)
{
    std::vector<int> hops;
    for (const nlohmann::json& entry : doc.value("hops", nlohmann::json::array()))
        if (entry.contains("intercepted"))
            hops.push_back(entry["hop"]);
    return hops;
}

// The reply of the destination's of one kind, as the JSON lists it.
nlohmann::json destination_reply(const nlohmann::json& doc, const std::string& destination,
                                 bool tcp)
{
    for (const nlohmann::json& r : doc.value("replies", nlohmann::json::array()))
        if (r["address"] == destination && r[tcp ? "tcp_reply" : "icmp_reply"] == true)
            return r;
    return nlohmann::json::object();
}

void expect_middlebox_at_3(const nlohmann::json& doc, const std::string& middlebox,
                           const std::string& destination)
{
    EXPECT_EQ(kinds_of(doc), "tcp_intercepted 3 " + middlebox + "\n") << doc.dump(1);
    ASSERT_FALSE(doc["findings"].empty());
    EXPECT_EQ(doc["findings"][0]["text"],
              "Something at hop 3 (" + middlebox + ") answers TCP port 80 for " + destination +
                  "; the destination itself is at hop 6. What you measure over TCP to this "
                  "port ends at that middlebox.");
    nlohmann::json hop3 = hop_of(doc, 3);
    EXPECT_EQ(hop3["intercepted"], nlohmann::json({{"middlebox", middlebox},
                                                   {"destination", destination},
                                                   {"destination_hop", 6},
                                                   {"destination_seen", true}}))
        << hop3.dump();
    EXPECT_EQ(intercepted_hops(doc), std::vector<int>{3});
    // Linux sends with 64: the SYN-ACK came back over 3 hops, the
    // destination's echo reply over 6.
    EXPECT_EQ(hop3["tcp"]["address"], destination) << hop3.dump();
    EXPECT_EQ(hop3["tcp"]["reply_ttl"], 62) << hop3.dump();
    EXPECT_EQ(hop3["tcp"]["return_hops"], 3) << hop3.dump();
    EXPECT_EQ(hop3["icmp"]["address"], middlebox) << hop3.dump();
    EXPECT_EQ(hop3["icmp"]["return_hops"], 3) << hop3.dump();
    const nlohmann::json syn_ack = destination_reply(doc, destination, true);
    EXPECT_EQ(syn_ack.value("hop", 0), 3) << syn_ack.dump();
    EXPECT_EQ(syn_ack.value("return_hops", 0), 3) << syn_ack.dump();
    const nlohmann::json echo = destination_reply(doc, destination, false);
    EXPECT_EQ(echo.value("hop", 0), 6) << echo.dump();
    EXPECT_EQ(echo.value("reply_ttl", 0), 59) << echo.dump();
    EXPECT_EQ(echo.value("return_hops", 0), 6) << echo.dump();
    EXPECT_EQ(hop_of(doc, 6).value("return_hops", 0), 6) << hop_of(doc, 6).dump();
}

testbed_options proxy_bed()
{
    testbed_options options;
    options.proxy_router = 3;
    options.ipv6 = true;
    return options;
}

TEST(middlebox_bed, one_shot_over_both_families)
{
    testbed bed(proxy_bed());
    ASSERT_TRUE(bed.ok()) << bed.error();
    const struct {
        const char* family;
        std::string destination;
        std::string middlebox;
    } families[] = {{"IPv4", bed.value("destination"), bed.hops().at(2)},
                    {"IPv6", bed.value("destination6"), bed.hops6().at(2)}};
    for (const auto& f : families) {
        SCOPED_TRACE(f.family);
        expect_middlebox_at_3(run_json(bed, f.destination), f.middlebox, f.destination);
    }

    // The table's row names the middlebox instead of two branches; the CSV
    // keeps its fields as they are for a split hop.
    const std::string destination = bed.value("destination");
    const std::string middlebox = bed.hops().at(2);
    const command_result table = run_cli(bed, destination);
    EXPECT_EQ(table.status, 0) << table.output;
    EXPECT_NE(table.output.find("  3  " + middlebox + " (middlebox for " + destination + ")  "),
              std::string::npos)
        << table.output;
    EXPECT_EQ(table.output.find("(tcp)"), std::string::npos) << table.output;
    EXPECT_NE(table.output.find("\n\nSomething at hop 3 (" + middlebox + ") answers TCP port 80"),
              std::string::npos)
        << table.output;
    const command_result csv = run_cli(bed, "--format csv " + destination);
    EXPECT_NE(csv.output.find(destination + " | " + middlebox), std::string::npos) << csv.output;
    EXPECT_EQ(csv.output.find("middlebox"), std::string::npos) << csv.output;
}

TEST(middlebox_bed, rounds)
{
    testbed bed(proxy_bed());
    ASSERT_TRUE(bed.ok()) << bed.error();
    const std::string destination = bed.value("destination");
    const nlohmann::json doc = run_json(bed, "--rounds 4 --interval 0.5 " + destination);
    EXPECT_EQ(doc.value("rounds", 0), 4) << doc.dump(1);
    expect_middlebox_at_3(doc, bed.hops().at(2), destination);
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// pathfinch-cli in the client's namespace, its output and its log in files.
pid_t start_cli(const testbed& bed, std::vector<std::string> arguments, const std::string& out,
                const std::string& log)
{
    arguments.insert(arguments.begin(), {"ip", "netns", "exec", bed.value("client"), PF_CLI_PATH});
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    dup2(open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    std::vector<char*> argv;
    for (std::string& word : arguments)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// Until the file holds `text`; false after a minute.
bool wait_for_text(const std::string& path, const std::string& text)
{
    for (int i = 0; i < 6000; ++i) {
        if (read_file(path).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A trace of rounds while the proxy comes, and while it goes: the finding
// holds only while the TCP answers come from it. The change shows when a
// round closes with the TCP probes of hop 3 answered by another address.
// Each case has a bed of its own, so that the proxy router tracks no
// connection of the other case's trace.
TEST(middlebox_bed, rounds_hold_the_finding_only_while_the_proxy_answers)
{
    char dir_template[] = "/tmp/pf-middlebox-XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    const std::unique_ptr<const std::string, void (*)(const std::string*)> remove_dir(
        &dir, [](const std::string* path) { run_command("rm -rf " + shell_quote(*path)); });
    const struct {
        const char* name;
        bool proxy_first;
    } cases[] = {{"the proxy comes", false}, {"the proxy goes", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testbed_options options;
        options.proxy_router = 3;
        testbed bed(options);
        ASSERT_TRUE(bed.ok()) << bed.error();
        const std::string router = bed.routers().at(2);
        const std::string middlebox = bed.hops().at(2);
        const std::string destination = bed.value("destination");
        const command_result rules =
            run_command("ip netns exec " + router + " nft list table inet pf_proxy");
        ASSERT_EQ(rules.status, 0) << rules.output;
        const auto set_proxy = [&](bool on) {
            return on ? load_rules(router, rules.output)
                      : load_rules(router, "delete table inet pf_proxy");
        };
        if (!c.proxy_first) {
            ASSERT_TRUE(set_proxy(false));
        }

        // Files of their own: the second case must not read the first's.
        const std::string out = dir + "/" + (c.proxy_first ? "goes" : "comes") + ".json";
        const std::string log = dir + "/" + (c.proxy_first ? "goes" : "comes") + ".log";
        const pid_t cli = start_cli(bed,
                                    {"-v", "--no-lookup", "--format", "json", "--rounds", "0",
                                     "--interval", "0.5", destination},
                                    out, log);
        // The first round's echo reply from the destination is logged.
        const bool first_round = wait_for_text(log, "ICMP Reply TTL : 6 , IP : " + destination);
        const bool toggled = first_round && set_proxy(!c.proxy_first);
        const bool changed = toggled && wait_for_text(log, "Route change at hop 3 ");
        kill(cli, SIGINT);
        int status = 0;
        waitpid(cli, &status, 0);
        ASSERT_TRUE(changed) << read_file(log);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(log);
        nlohmann::json doc = nlohmann::json::parse(read_file(out), nullptr, false);
        ASSERT_TRUE(doc.is_object()) << read_file(out);
        const std::string found = kinds_of(doc);
        if (c.proxy_first) {
            EXPECT_EQ(found.find("tcp_intercepted"), std::string::npos) << found;
            EXPECT_TRUE(intercepted_hops(doc).empty()) << doc.dump(1);
            EXPECT_NE(found.find("route_changed 3 " + middlebox + "\n"), std::string::npos)
                << found;
        } else {
            EXPECT_NE(found.find("tcp_intercepted 3 " + middlebox + "\n"), std::string::npos)
                << found;
            EXPECT_EQ(intercepted_hops(doc), std::vector<int>{3}) << doc.dump(1);
            EXPECT_NE(found.find("route_changed 3 " + destination + "\n"), std::string::npos)
                << found;
        }
    }
}

// A destination that drops echo requests: TCP ends where it is, and no
// router forwards echo beyond it.
TEST(middlebox_bed, destination_without_echo_is_no_middlebox)
{
    testbed_options options;
    options.ipv6 = true;
    testbed bed(options);
    ASSERT_TRUE(bed.ok()) << bed.error();
    ASSERT_TRUE(load_rules(bed.value("destination_ns"),
                           "table inet no_echo {\nchain input {\n"
                           "type filter hook input priority 0;\n"
                           "icmp type echo-request drop\nicmpv6 type echo-request drop\n}\n}"));
    for (const std::string& destination : {bed.value("destination"), bed.value("destination6")}) {
        SCOPED_TRACE(destination);
        const nlohmann::json doc = run_json(bed, "--wait 2 " + destination);
        EXPECT_EQ(kinds_of(doc), "port_open 6 " + destination + "\n") << doc.dump(1);
        EXPECT_TRUE(intercepted_hops(doc).empty()) << doc.dump(1);
        EXPECT_EQ(destination_reply(doc, destination, true).value("return_hops", 0), 6)
            << doc.dump(1);
    }
}

// The branch the kernel of a balancing router picks for a flow from the
// client: the gateway of its route, which is the address its router answers
// from.
std::string branch_of(const std::string& router, const std::string& destination,
                      const std::string& flow)
{
    const command_result r = run_command("ip -n " + router + " route get " + destination +
                                         " from 10.0.0.1 iif left ipproto " + flow + " 2>&1");
    const size_t via = r.output.find(" via ");
    if (via == std::string::npos)
        return "";
    return words(r.output.substr(via + 5)).at(0);
}

// Flows over equal-cost branches: hop 3 answers from two routers, and that
// is a branch, not a middlebox.
TEST(middlebox_bed, equal_cost_split_is_no_middlebox)
{
    testbed_options options;
    options.ecmp = true;
    testbed bed(options);
    ASSERT_TRUE(bed.ok()) << bed.error();
    const std::string balancer = bed.balancers().at(0);
    std::string destination, tcp, echo;
    for (const std::string& candidate : bed.destinations()) {
        tcp = branch_of(balancer, candidate, "tcp sport 40000 dport 80");
        echo = branch_of(balancer, candidate, "icmp");
        if (!tcp.empty() && !echo.empty() && tcp != echo) {
            destination = candidate;
            break;
        }
    }
    ASSERT_FALSE(destination.empty()) << "no destination whose probe kinds split";
    const nlohmann::json doc = run_json(bed, destination);
    nlohmann::json hop3 = hop_of(doc, 3);
    EXPECT_EQ(hop3["tcp"]["address"], tcp) << hop3.dump();
    EXPECT_EQ(hop3["icmp"]["address"], echo) << hop3.dump();
    EXPECT_TRUE(intercepted_hops(doc).empty()) << doc.dump(1);
    // The split is told as one: the hop's record carries either kind's router.
    const std::string kinds = kinds_of(doc);
    EXPECT_TRUE(kinds == "multipath 3 " + tcp + "\nport_open 7 " + destination + "\n" ||
                kinds == "multipath 3 " + echo + "\nport_open 7 " + destination + "\n")
        << doc.dump(1);
    const command_result table = run_cli(bed, destination);
    EXPECT_NE(table.output.find("  3  " + tcp + " (tcp) | " + echo + " (icmp)  "),
              std::string::npos)
        << table.output;
}

}  // namespace
