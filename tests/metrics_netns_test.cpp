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

// Both ports are fixed, which works because the programs listen on the loopback of the client's
// own namespace. They are kept as text to be pasted into commands and configuration files.
constexpr const char* metrics_port = "19464";
constexpr const char* prometheus_port = "19490";
// The second address has to be added to the destination before use, which only the first test
// does; the others trace the first target alone.
const std::vector<std::string> targets = {"10.0.2.2", "10.0.2.3"};

// A program in the client's namespace, its output in `log`.
pid_t start_in(const testbed& bed, std::vector<std::string> command, const std::string& log)
{
    // The "ip" tool replaces itself with the program it starts, so the pid returned below is the
    // program's own and signals sent to it arrive there.
    command.insert(command.begin(), {"ip", "netns", "exec", bed.value("client")});
    const pid_t pid = fork();
    // The parent returns at once without waiting for the program to be ready, so callers have to
    // poll for its results.
    if (pid != 0) return pid;
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    std::vector<char*> argv;
    // execvp wants writable, null-terminated words. They point into this function's own copy of
    // the command, which lives until the call.
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails. _exit leaves without running the exit handlers or flushing
    // the buffers that the child inherited from the test.
    _exit(127);
}

// Waits for the process to end and reaps it. A process killed by the signal gives -1, so a status
// of 0 shows that SIGTERM was handled and led to a normal exit.
int stop(pid_t pid)
{
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened reads as empty text.
std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A PromQL instant query through Prometheus's HTTP API: value by
// "target/hop".
std::map<std::string, double> query(const testbed& bed, const std::string& promql)
{
    // The expression is quoted for the shell because of its brackets and spaces, and curl then
    // encodes it for the request.
    const command_result r = run_command(
        bed.in_client() + "curl -s --max-time 5 http://127.0.0.1:" + prometheus_port +
        "/api/v1/query --data-urlencode " + shell_quote("query=" + promql));
    std::map<std::string, double> values;
    // Parsing without exceptions turns an empty or broken answer into a value that is no object.
    // While Prometheus is still starting, the result is therefore an empty map and the caller can
    // ask again.
    const nlohmann::json answer = nlohmann::json::parse(r.output, nullptr, false);
    if (!answer.is_object() || answer.value("status", "") != "success") return values;
    // Each series carries its labels and a pair of time and value, the value written as text,
    // hence the conversion. A missing label gives an empty part of the key.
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
    // Two targets, two TTLs and two kinds give eight rules, each counting alone. With one shared
    // counter, alternating TCP and ICMP probes could lose all of one kind and none of the other.
    // TTLs 1 and 2 after forwarding belong to probes sent with 2 and 3, so hops 2 and 3 lose half;
    // probes for hop 1 expire at the router and never reach the chain.
    for (const std::string& target : targets)
        for (int ttl = 1; ttl <= 2; ++ttl)
            for (const char* kind : {"tcp", "icmp"})
                rules += "ip saddr 10.0.0.1 ip daddr " + target + " ip ttl " +
                         std::to_string(ttl) + " ip protocol " + kind +
                         " numgen inc mod 2 < 1 drop\n";
    // The added brackets close the chain and the table.
    ASSERT_TRUE(load_rules(bed.routers().at(0), rules + "}\n}"));

    // mkdtemp writes the unique name into this array, so it cannot be a constant.
    char dir_template[] = "/tmp/pf-metrics-XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    // Removed however the test ends.
    const std::unique_ptr<const std::string, void (*)(const std::string*)> remove_dir(
        &dir, [](const std::string* path) { run_command("rm -rf " + shell_quote(*path)); });
    // The temporary stream closes at the end of the statement, so the file is complete before
    // Prometheus starts.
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
        // The presence check comes first because indexing a missing key would insert it, and the
        // size of the map is checked after the loop.
        for (const std::string& target : targets)
            for (const char* hop : {"/1", "/2", "/3"})
                enough = enough && counts.count(target + hop) && counts[target + hop] >= 12;
        // Running out of time is no failure here; the checks below report it together with the
        // counts seen.
        if (enough || std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const std::map<std::string, double> loss = query(
        bed, "sum by (target, hop) (pathfinch_probes_lost_total) / " + sent);
    // The page is saved first and then fed to promtool, so a failed download or a rejected page
    // both give a non-zero status.
    const command_result exposition = run_command(
        bed.in_client() + "curl -s --max-time 5 -o " + dir + "/exposition.txt http://127.0.0.1:" +
        metrics_port + "/metrics && promtool check metrics < " + dir + "/exposition.txt 2>&1");
    // Has to run while Prometheus is still up, since its port is the address in use.
    const command_result in_use = run_command(
        bed.in_client() + shell_quote(PF_CLI_PATH) + " --rounds 0 --metrics 127.0.0.1:" +
        prometheus_port + " " + targets[0] + " 2>&1");
    // 99999 is above 65535, the highest port number.
    const command_result bad = run_command(
        bed.in_client() + shell_quote(PF_CLI_PATH) + " --rounds 0 --metrics 127.0.0.1:99999 " +
        targets[0] + " 2>&1");
    // Both programs are stopped before the first check on their results, because a failed ASSERT
    // returns at once and would leave them running.
    const int cli_status = stop(cli);
    stop(prometheus);

    std::string seen;
    for (const auto& [series, count] : counts) seen += series + "=" + std::to_string(count) + " ";
    // Six series are two targets with three hops each.
    ASSERT_GE(counts.size(), 6u) << seen << read_file(dir + "/cli.log");
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        // at() throws on a missing series, which fails the test instead of passing as a zero.
        EXPECT_EQ(loss.at(target + "/1"), 0.0);
        for (const char* hop : {"/2", "/3"}) {
            EXPECT_GE(counts.at(target + hop), 12) << seen;
            // The share is read in the middle of a run, so an exact half is not asked for: 5 lost
            // of 12 sent gives about 0.42 and is accepted.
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

namespace {

// Made with Python's crypt module (libxcrypt) from "s3cret", cost 4.
constexpr const char* s3cret_hash = "$2b$04$abcdefghijklmnopqrstuuLZYjhNQAOdpbzt4WxWlUHjv1wsyH5DG";

// The first value of a PromQL instant query, -1 without one.
double query_value(const testbed& bed, const std::string& promql)
{
    const command_result r = run_command(
        bed.in_client() + "curl -s --max-time 5 http://127.0.0.1:" + prometheus_port +
        "/api/v1/query --data-urlencode " + shell_quote("query=" + promql));
    const nlohmann::json answer = nlohmann::json::parse(r.output, nullptr, false);
    // No answer, an error and an empty result all give -1, which lies below any count of probes,
    // so waiting goes on.
    if (!answer.is_object() || answer.value("status", "") != "success" ||
        answer["data"]["result"].empty())
        return -1;
    return std::stod(answer["data"]["result"][0]["value"][1].get<std::string>());
}

// Returns the last value read, also when the time runs out before the wanted one is reached, so
// callers must compare it themselves.
double wait_for_value(const testbed& bed, const std::string& promql, double at_least)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    double value = -1;
    while ((value = query_value(bed, promql)) < at_least &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return value;
}

size_t count_of(const std::string& text, const std::string& part)
{
    size_t count = 0;
    // The search resumes one character after each match, so overlapping matches would count
    // separately.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Plain HTTP, and TLS with basic authentication from a web configuration
// file: a real Prometheus scrapes the page while 300 idle connections, 50
// that send a header every 2 s, junk and 200 quick requests come at once.
// Every scrape and quick request is answered, the rounds go on, and each
// reason for closing clients is told once.
TEST(metrics_bed, serves_through_a_crowd_of_idle_slow_and_hostile_clients)
{
    testbed_options options;
    options.routers = 1;
    testbed bed(options);
    ASSERT_TRUE(bed.ok()) << bed.error();
    // Both passes use the same ports, so the programs of the first must have ended before the
    // second starts them again; stop() sees to that by waiting.
    for (const bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "TLS and basic authentication" : "plain HTTP");
        char dir_template[] = "/tmp/pf-metrics-XXXXXX";
        const std::string dir = mkdtemp(dir_template);
        const std::unique_ptr<const std::string, void (*)(const std::string*)> remove_dir(
            &dir, [](const std::string* path) { run_command("rm -rf " + shell_quote(*path)); });
        std::vector<std::string> command = {PF_CLI_PATH, "--no-lookup", "--rounds", "0",
                                            "--metrics", std::string("127.0.0.1:") + metrics_port};
        std::string scrape = "    static_configs:\n      - targets: ['127.0.0.1:" +
                             std::string(metrics_port) + "']\n";
        std::string url = std::string("http://127.0.0.1:") + metrics_port + "/metrics";
        std::string client_tls;
        if (secure) {
            // The certificate is self-signed and thus serves as its own authority file for the
            // clients. They connect by address, so it has to name that address as an alternative
            // name.
            ASSERT_EQ(run_command("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "
                                  "/CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                                  dir + "/key.pem -out " + dir + "/cert.pem 2>&1")
                          .status,
                      0);
            // The file names are relative and are looked up in the directory of the web
            // configuration, not in the working directory.
            std::ofstream(dir + "/web.yml") << "tls_server_config:\n  cert_file: cert.pem\n"
                                               "  key_file: key.pem\nbasic_auth_users:\n"
                                               "  prom: '" << s3cret_hash << "'\n";
            command.insert(command.end(), {"--web-config", dir + "/web.yml"});
            // These keys go in front of the target list at the same indentation, so they become
            // settings of the same scrape job.
            scrape = "    scheme: https\n    tls_config:\n      ca_file: " + dir +
                     "/cert.pem\n    basic_auth:\n      username: prom\n      password: s3cret\n" +
                     scrape;
            url = std::string("https://127.0.0.1:") + metrics_port + "/metrics";
            client_tls = " --tls " + dir + "/cert.pem --user prom:s3cret";
        }
        // Comes after the optional web configuration, so the target stays the last word of the
        // command.
        command.push_back(targets[0]);
        std::ofstream(dir + "/prometheus.yml")
            << "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
               "scrape_configs:\n  - job_name: pathfinch\n" << scrape;
        const pid_t cli = start_in(bed, command, dir + "/cli.log");
        const pid_t prometheus =
            start_in(bed, {"prometheus", "--config.file=" + dir + "/prometheus.yml",
                           "--storage.tsdb.path=" + dir + "/data",
                           std::string("--web.listen-address=127.0.0.1:") + prometheus_port},
                     dir + "/prometheus.log");
        const std::string sent = "sum(pathfinch_probes_sent_total)";
        // Waiting for a first count proves that Prometheus already reads the page before the crowd
        // arrives.
        const double before = wait_for_value(bed, sent, 1);

        // The clients script returns when its crowd is finished and prints its figures as JSON,
        // which is parsed further down.
        const command_result crowd = run_command(
            bed.in_client() + "python3 " + shell_quote(PF_METRICS_CLIENTS) + " 127.0.0.1 " +
            metrics_port + " --idle 300 --slow 50 --junk --quick 200 --scrapes 10 --hold 8" +
            client_tls);
        // Asks for a count above the earlier one, so a page that kept answering with frozen
        // numbers would not pass. On a timeout the old value comes back and the comparison below
        // fails.
        const double after = wait_for_value(bed, sent, before + 1);
        // Prometheus records "up" itself for each scraped target: 1 when the last scrape
        // succeeded, 0 otherwise.
        const double up = query_value(bed, "up");
        std::map<std::string, std::string> answers;
        // No credentials, the right ones, a wrong password and an unknown user. The empty entry
        // leaves out the -u option altogether.
        for (const char* user : {"", "prom:s3cret", "prom:wrong", "other:s3cret"})
            answers[user] = run_command(bed.in_client() + "curl -s -o /dev/null -w %{http_code} "
                                        "--max-time 10 " + (secure ? "--cacert " + dir +
                                        "/cert.pem " : "") + (*user ? std::string("-u ") + user + " " : "") +
                                        url).output;
        const int cli_status = stop(cli);
        stop(prometheus);
        const std::string log = read_file(dir + "/cli.log");

        // Output that is not JSON, such as a Python error, ends up as no object and is shown in
        // full by the next check.
        const nlohmann::json figures = nlohmann::json::parse(crowd.output, nullptr, false);
        ASSERT_TRUE(figures.is_object()) << crowd.output;
        ASSERT_EQ(figures["scrapes"].size(), 10u);
        for (const nlohmann::json& one : figures["scrapes"]) EXPECT_EQ(one["status"], 200) << one;
        EXPECT_EQ(figures["quick_answered"], 200);
        EXPECT_GT(figures["closed_by_server"]["idle"].get<int>(), 0) << figures;
        EXPECT_GT(figures["closed_by_server"]["slow"].get<int>(), 0) << figures;
        // The rounds went on, and Prometheus read them through the crowd.
        EXPECT_GT(after, before) << read_file(dir + "/prometheus.log");
        EXPECT_EQ(up, 1.0);
        // The whole crowd shares one address, so however many connections are closed, each reason
        // may appear once. The line end in the searched text ties the match to the end of the
        // message.
        for (const std::string why : {" that send no whole request within 5 s",
                                      " that send a request that is not HTTP or is too long"})
            EXPECT_EQ(count_of(log, "metrics: closing connections from 127.0.0.1" + why + "\n"), 1u)
                << log;
        EXPECT_EQ(answers["prom:s3cret"], "200");
        // Without a web configuration credentials are not looked at, so even wrong ones get 200;
        // with it the same three requests get 401.
        for (const char* refused : {"", "prom:wrong", "other:s3cret"})
            EXPECT_EQ(answers[refused], secure ? "401" : "200") << refused;
        EXPECT_EQ(cli_status, 0) << log;
    }
}

TEST(metrics_bed, a_web_configuration_it_cannot_serve_ends_the_run_with_one_line)
{
    testbed bed;
    ASSERT_TRUE(bed.ok()) << bed.error();
    char dir_template[] = "/tmp/pf-metrics-XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    const std::unique_ptr<const std::string, void (*)(const std::string*)> remove_dir(
        &dir, [](const std::string* path) { run_command("rm -rf " + shell_quote(*path)); });
    // The entry with the unhashed password is on the second line, which the expected message
    // names.
    std::ofstream(dir + "/web.yml") << "basic_auth_users:\n  prom: s3cret\n";
    // The message is expected to give this relative name with the directory of the configuration
    // in front.
    std::ofstream(dir + "/tls.yml") << "tls_server_config:\n  cert_file: none.pem\n"
                                       "  key_file: none.pem\n";
    const std::string run = bed.in_client() + shell_quote(PF_CLI_PATH) +
                            " --rounds 0 --metrics 127.0.0.1:" + metrics_port + " --web-config ";
    // Error output is joined to normal output, so comparing the whole text also shows that nothing
    // else was printed.
    const command_result plain_password = run_command(run + dir + "/web.yml " + targets[0] + " 2>&1");
    EXPECT_EQ(plain_password.status, 2);
    EXPECT_EQ(plain_password.output, "pathfinch-cli: --web-config " + dir +
                                         "/web.yml: line 2: basic_auth_users.prom is not a bcrypt "
                                         "hash ($2y$...)\n");
    const command_result no_key = run_command(run + dir + "/tls.yml " + targets[0] + " 2>&1");
    EXPECT_EQ(no_key.status, 2);
    EXPECT_EQ(no_key.output, "pathfinch-cli: --web-config " + dir + "/tls.yml: cannot read " + dir +
                                 "/none.pem: No such file or directory\n");
}

}  // namespace
