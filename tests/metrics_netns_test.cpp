// pathfinch-cli --metrics with two targets, scraped every second by a real
// Prometheus (Debian's binary, its own configuration and data directory,
// listening on the loopback of the bed's client namespace) while the first
// router drops every other probe it forwards to each target: Prometheus's
// HTTP API gives a loss ratio of a half behind it and none at it, and
// promtool accepts the exposition. SIGTERM ends pathfinch-cli with status 0;
// an address in use and a bad one end it with status 2 and one line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "nft_rules.h"
#include "testbed.h"

namespace {

constexpr const char* metrics_port = "19464";
constexpr const char* prometheus_port = "19490";
const std::vector<std::string> targets = {"10.0.2.2", "10.0.2.3"};

// A program in the client's namespace, its output in `log`.
pid_t start_in(const testbed& bed, std::vector<std::string> command, const std::string& log)
{
    command.insert(command.begin(), {"ip", "netns", "exec", bed.value("client")});
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

int stop(pid_t pid)
{
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A PromQL instant query through Prometheus's HTTP API: value by
// "target/hop".
std::map<std::string, double> query(const testbed& bed, const std::string& promql)
{
    const command_result r = run_command(
        bed.in_client() + "curl -s --max-time 5 http://127.0.0.1:" + prometheus_port +
        "/api/v1/query --data-urlencode " + shell_quote("query=" + promql));
    std::map<std::string, double> values;
    const nlohmann::json answer = nlohmann::json::parse(r.output, nullptr, false);
    if (!answer.is_object() || answer.value("status", "") != "success") return values;
    for (const nlohmann::json& series : answer["data"]["result"])
        values[series["metric"].value("target", "") + "/" + series["metric"].value("hop", "")] =
            std::stod(series["value"][1].get<std::string>());
    return values;
}

TEST(metrics_bed, prometheus_reads_the_loss_behind_a_router_that_drops_half)
{
    testbed_options options;
    options.routers = 2;
    testbed bed(options);
    ASSERT_TRUE(bed.ok()) << bed.error();
    run_command("ip netns exec " + bed.value("destination_ns") + " ip addr add " + targets[1] +
                "/24 dev eth0");
    // Every other probe of each target, hop and kind that the first router
    // forwards (its TTL already lowered) is dropped: one counter per rule.
    std::string rules = "table ip half {\nchain forward {\ntype filter hook forward priority 0;\n";
    for (const std::string& target : targets)
        for (int ttl = 1; ttl <= 2; ++ttl)
            for (const char* kind : {"tcp", "icmp"})
                rules += "ip saddr 10.0.0.1 ip daddr " + target + " ip ttl " +
                         std::to_string(ttl) + " ip protocol " + kind +
                         " numgen inc mod 2 < 1 drop\n";
    ASSERT_TRUE(load_rules(bed.routers().at(0), rules + "}\n}"));

    char dir_template[] = "/tmp/pf-metrics-XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    // Removed however the test ends.
    const std::unique_ptr<const std::string, void (*)(const std::string*)> remove_dir(
        &dir, [](const std::string* path) { run_command("rm -rf " + shell_quote(*path)); });
    std::ofstream(dir + "/prometheus.yml")
        << "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
           "scrape_configs:\n  - job_name: pathfinch\n    static_configs:\n"
           "      - targets: ['127.0.0.1:" << metrics_port << "']\n";
    const pid_t cli = start_in(bed, {PF_CLI_PATH, "--no-lookup", "--rounds", "0", "--metrics",
                                     std::string("127.0.0.1:") + metrics_port, targets[0],
                                     targets[1]},
                               dir + "/cli.log");
    const pid_t prometheus =
        start_in(bed, {"prometheus", "--config.file=" + dir + "/prometheus.yml",
                       "--storage.tsdb.path=" + dir + "/data",
                       std::string("--web.listen-address=127.0.0.1:") + prometheus_port},
                 dir + "/prometheus.log");

    // Until every target has 12 closed rounds at every hop, or 45 s.
    const std::string sent = "sum by (target, hop) (pathfinch_probes_sent_total)";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
    std::map<std::string, double> counts;
    for (;;) {
        counts = query(bed, sent);
        bool enough = true;
        for (const std::string& target : targets)
            for (const char* hop : {"/1", "/2", "/3"})
                enough = enough && counts.count(target + hop) && counts[target + hop] >= 12;
        if (enough || std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const std::map<std::string, double> loss = query(
        bed, "sum by (target, hop) (pathfinch_probes_lost_total) / " + sent);
    const command_result exposition = run_command(
        bed.in_client() + "curl -s --max-time 5 -o " + dir + "/exposition.txt http://127.0.0.1:" +
        metrics_port + "/metrics && promtool check metrics < " + dir + "/exposition.txt 2>&1");
    const command_result in_use = run_command(
        bed.in_client() + shell_quote(PF_CLI_PATH) + " --rounds 0 --metrics 127.0.0.1:" +
        prometheus_port + " " + targets[0] + " 2>&1");
    const command_result bad = run_command(
        bed.in_client() + shell_quote(PF_CLI_PATH) + " --rounds 0 --metrics 127.0.0.1:99999 " +
        targets[0] + " 2>&1");
    const int cli_status = stop(cli);
    stop(prometheus);

    std::string seen;
    for (const auto& [series, count] : counts) seen += series + "=" + std::to_string(count) + " ";
    ASSERT_GE(counts.size(), 6u) << seen << read_file(dir + "/cli.log");
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        EXPECT_EQ(loss.at(target + "/1"), 0.0);
        for (const char* hop : {"/2", "/3"}) {
            EXPECT_GE(counts.at(target + hop), 12) << seen;
            EXPECT_GE(loss.at(target + hop), 0.3) << hop;
            EXPECT_LE(loss.at(target + hop), 0.7) << hop;
        }
    }
    EXPECT_EQ(exposition.status, 0) << exposition.output;
    EXPECT_EQ(cli_status, 0) << read_file(dir + "/cli.log");
    EXPECT_EQ(in_use.status, 2);
    EXPECT_EQ(in_use.output, std::string("pathfinch-cli: --metrics cannot listen on 127.0.0.1 port ") +
                                 prometheus_port + ": Address already in use\n");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(std::count(bad.output.begin(), bad.output.end(), '\n'), 1) << bad.output;
}

}  // namespace
