// A trace of rounds kept and alerted on, in the bed, with the first router
// dropping half of the probes it forwards: pathfinch-cli --save writes the
// run, --open prints it again (without privileges, in a namespace with no
// network) as the same JSON document and CSV lines, and --alert tells the
// loss once on standard error and once through --alert-exec's command.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "nft_rules.h"
#include "testbed.h"

namespace {

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct scratch_dir {
    std::string path;
    scratch_dir()
    {
        char name[] = "/tmp/pf-keep-XXXXXX";
        path = mkdtemp(name);
        chmod(path.c_str(), 0755);  // --open runs as nobody
    }
    ~scratch_dir() { run_command("rm -rf " + shell_quote(path)); }
};

// pathfinch-cli --open as nobody, in a network namespace of its own.
command_result open_saved(const std::string& file, const std::string& format)
{
    return run_command("unshare -n setpriv --reuid=65534 --regid=65534 --clear-groups " +
                       shell_quote(PF_CLI_PATH) + " --format " + format + " --open " +
                       shell_quote(file) + " 2>&1");
}

TEST(keep_bed, saved_lossy_rounds_reopen_and_alert)
{
    testbed_options options;
    options.routers = 3;
    testbed bed(options);
    ASSERT_TRUE(bed.ok()) << bed.error();
    const std::string probes = "ip saddr " + bed.value("client_address") + " ip id 50001-50029 ";
    const std::string half = " numgen random mod 2 < 1 drop\n";
    ASSERT_TRUE(load_rules(bed.routers().at(0), "table ip loss {\nchain forward {\n"
                                                "type filter hook forward priority 0;\n" +
                                                    probes + "tcp flags syn" + half + probes +
                                                    "icmp type echo-request" + half + "}\n}"));
    scratch_dir dir;
    const std::string saved = dir.path + "/run.pftrace", csv = dir.path + "/run.csv",
                      alerts = dir.path + "/alerts", errors = dir.path + "/stderr";
    const std::string command = "printf '%s|%s|%s\\n' \"$PATHFINCH_ALERT\" \"$PATHFINCH_TARGET\" "
                                "\"$PATHFINCH_HOP\" >> " + alerts;
    const command_result live = run_command(
        bed.in_client() + "timeout 120 " + shell_quote(PF_CLI_PATH) +
        " --no-lookup --format json --rounds 20 --interval 0.2 --alert 'loss>5' --alert route-change"
        " --alert-exec " + shell_quote(command) + " --save " + saved + " --csv " + csv + " " +
        bed.value("destination") + " 2>" + errors);
    ASSERT_LE(live.status, 1) << file_text(errors);
    const nlohmann::json document = nlohmann::json::parse(live.output, nullptr, false);
    ASSERT_TRUE(document.is_object()) << live.output;
    ASSERT_EQ(document["rounds"], 20);
    // The first hop the destination answered at; the probes it lost there
    // may have reached it at later hops.
    size_t at = 1;
    while (at + 1 < document["hops"].size() && document["hops"][at]["address"] != bed.value("destination"))
        ++at;
    const nlohmann::json& end = document["hops"][at];
    ASSERT_EQ(end["address"], bed.value("destination"));
    ASSERT_GT(end["tcp"]["loss_pct"].get<double>() + end["icmp"]["loss_pct"].get<double>(), 0);

    // The same bytes from the file, and the same exit status.
    const command_result reopened = open_saved(saved, "json");
    EXPECT_EQ(reopened.status, live.status);
    EXPECT_EQ(reopened.output, live.output);
    EXPECT_EQ(open_saved(saved, "csv").output, file_text(csv));
    const command_result table = open_saved(saved, "table");
    EXPECT_EQ(table.output.rfind("destination " + bed.value("destination"), 0), 0u) << table.output;
    EXPECT_NE(table.output.find(", 20 rounds"), std::string::npos) << table.output;

    // A file cut short, or with a name that would act on a terminal: one
    // line each, status 2 for the first, the escape shown for the second.
    const std::string cut = dir.path + "/cut.pftrace";
    std::ofstream(cut) << file_text(saved).substr(0, file_text(saved).size() / 2);
    const command_result refused = open_saved(cut, "table");
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.output, "pathfinch-cli: " + cut + ": not a PathFinch trace file (not JSON, or cut short)\n");
    // The run had --no-lookup: a lookup report of the destination is added.
    std::string hostile = file_text(saved);
    hostile.insert(hostile.rfind("\n]}"), ",\n{\"kind\":\"lookup\",\"address\":\"" +
                                           bed.value("destination") +
                                           "\",\"host_name\":\"\\u001b[2Jx\",\"whois_text\":\"\","
                                           "\"owner\":\"\"}");
    const std::string named = dir.path + "/named.pftrace";
    std::ofstream(named) << hostile;
    const command_result shown = open_saved(named, "table");
    EXPECT_EQ(shown.status, live.status) << shown.output;
    EXPECT_NE(shown.output.find("\\e[2Jx"), std::string::npos) << shown.output;
    EXPECT_EQ(shown.output.find('\x1b'), std::string::npos);

    // Told once: the run is shorter than a minute. Any probe lost at the
    // destination makes the last 10 rounds lose more than 5 %.
    const std::string told = file_text(errors);
    const size_t first = told.find("pathfinch-cli: alert: loss ");
    ASSERT_NE(first, std::string::npos) << told;
    EXPECT_EQ(told.find("pathfinch-cli: alert: loss ", first + 1), std::string::npos) << told;
    const std::string hop = std::to_string(end["hop"].get<int>());
    for (int wait = 0; wait < 50 && file_text(alerts).empty(); ++wait) usleep(100000);
    const std::string ran = file_text(alerts);
    EXPECT_EQ(ran.rfind("loss ", 0), 0u) << ran;
    EXPECT_NE(ran.find("|" + bed.value("destination") + "|" + hop + "\n"), std::string::npos) << ran;
    EXPECT_EQ(std::count(ran.begin(), ran.end(), '\n'), 1) << ran;
}

}  // namespace
