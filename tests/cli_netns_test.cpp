// pathfinch-cli in the client namespace of the bed that workflow_bed.sh
// builds: four routers, public hops 2 (r2.bed.test) and 4 (r4.bed.test),
// private hops 1 and 3, the destination far.bed.test = 203.0.113.80. The
// test serves the public address and the whois servers itself and runs its
// own copy of the program, with a city database and an AS table beside that
// copy.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "as_fixture.h"
#include "cli_run.h"
#include "csv_export.h"
#include "geo_fixture_writer.h"
#include "http_test_server.h"
#include "registry_fixtures.h"
#include "whois_test_server.h"

namespace {

using namespace cli_run;
using json = nlohmann::json;

// The hop records as the JSON gives them, in the window's table of 30.
void records_from_json(const json& hops, hop_record (&records)[hop_capacity])
{
    // Each record goes to the slot of its own hop number, not of its position in the array, so the
    // numbers must lie in 0 to hop_capacity - 1. Slots without a hop are left as the caller made
    // them. The fields copied are the ones a CSV row shows: number, address, host name, country,
    // city, owner and time.
    for (const json& hop : hops) {
        hop_record& r = records[hop["hop"].get<int>()];
        r.hop = hop["hop"];
        r.address = wxString::FromUTF8(hop["address"].get<std::string>());
        r.host_name = wxString::FromUTF8(hop["host_name"].get<std::string>());
        r.location.country_code = wxString::FromUTF8(hop["country_code"].get<std::string>());
        r.location.city = wxString::FromUTF8(hop["city"].get<std::string>());
        r.owner = wxString::FromUTF8(hop["owner"].get<std::string>());
        r.rtt_ms = hop["rtt_ms"];
    }
}

// The network name in registry_fixture::ripe, which each public hop is expected to show as its
// owner.
constexpr const char* owner = "EXAMPLE-LAN-NET";

// The servers are static and shared by the whole suite, so their counters run on from test to
// test: a test that wants its own number subtracts a count taken at its start. A test that
// replaces a server has to put a working one back for those after it.
class cli_bed : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(copy_file(PF_CLI_PATH, cli()));
        const std::vector<geo_fixture_entry> entries = {
            {ipv4_number("203.0.113.7"), 32, "AU", "Sydney", -33.8688, 151.2093},
            {ipv4_number("198.51.100.20"), 32, "US", "Denver", 39.7392, -104.9903},
            {ipv4_number("198.51.100.40"), 32, "US", "", 37.751, -97.822},
            {ipv4_number("203.0.113.80"), 32, "DE", "Berlin", 52.52, 13.405},
        };
        ASSERT_TRUE(write_legacy_city_file(own_directory() + "/GeoLiteCity.dat", entries));
        ASSERT_TRUE(write_as_table(own_directory() + "/ip-asn.dat", bed_as_table_csv));
        // The body is the public address the program learns for its own machine. The city database
        // places it in Sydney, which is where hops 0 and 1 get their location from.
        http = std::make_unique<http_test_server>("127.0.0.6", 80,
                                                  http_test_server::ok("203.0.113.7\n"));
        // A slow root server: the lookups end well after the trace.
        whois_test_server::script root = whois_test_server::answer(registry_fixture::iana);
        root.delay = std::chrono::milliseconds(300);
        iana = std::make_unique<whois_test_server>("127.0.0.2", root);
        ripe = std::make_unique<whois_test_server>(
            "127.0.0.3", whois_test_server::answer(registry_fixture::ripe));
        dns = std::make_unique<dns_sink>();
        ASSERT_TRUE(http->listening() && iana->listening() && ripe->listening() &&
                    dns->listening());
    }

    // The pointers are statics, so without these resets the servers would live on until the
    // program's static objects are destroyed.
    static void TearDownTestSuite()
    {
        http.reset();
        iana.reset();
        ripe.reset();
        dns.reset();
    }

    static std::unique_ptr<http_test_server> http;
    static std::unique_ptr<whois_test_server> iana;
    static std::unique_ptr<whois_test_server> ripe;
    static std::unique_ptr<dns_sink> dns;
};

std::unique_ptr<http_test_server> cli_bed::http;
std::unique_ptr<whois_test_server> cli_bed::iana;
std::unique_ptr<whois_test_server> cli_bed::ripe;
std::unique_ptr<dns_sink> cli_bed::dns;

}  // namespace

// One run writes both outputs because the times differ from run to run: the CSV file can only be
// compared with an export rebuilt from the JSON of the same trace.
TEST_F(cli_bed, json_carries_the_enriched_hops_and_the_csv_file_their_export)
{
    const std::string csv_path = own_directory() + "/trace.csv";
    const int whois_before = iana->connections();
    const run_result r = run(cli() + " --format json --csv " + csv_path + " far.bed.test");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const json result = json::parse(r.out, nullptr, false);
    ASSERT_FALSE(result.is_discarded()) << r.out;
    EXPECT_EQ(result["destination"], "203.0.113.80");
    EXPECT_EQ(result["reached"], true);

    const struct {
        const char* address;
        const char* host_name;
        const char* owner;
        const char* country_code;
        const char* city;
        double latitude, longitude;
        const char* location_address;
        int asn;  // 0: null
        const char* as_name;
    } expected[] = {
        {"10.0.0.1", "", "", "AU", "Sydney", -33.8688, 151.2093, "203.0.113.7", 0, ""},
        {"10.0.0.2", "Private Network", "", "AU", "Sydney", -33.8688, 151.2093, "203.0.113.7", 0,
         ""},
        {"198.51.100.20", "r2.bed.test", owner, "US", "Denver", 39.7392, -104.9903, "", 64500,
         "Bed Transit, Inc."},
        {"10.0.2.2", "Private Network", "", "US", "Denver", 39.7392, -104.9903, "198.51.100.20", 0,
         ""},
        // Country only in the database: the city of the hop before it.
        {"198.51.100.40", "r4.bed.test", owner, "US", "Denver", 39.7392, -104.9903, "", 64501,
         "Bed Access"},
        {"203.0.113.80", "far.bed.test", owner, "DE", "Berlin", 52.52, 13.405, "", 64501,
         "Bed Access"},
    };
    const json& hops = result["hops"];
    // Fatal, because the loop indexes hops by the positions of the expected table, and reading a
    // const JSON array past its end is undefined.
    ASSERT_EQ(hops.size(), std::size(expected)) << r.out;
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(hops[i].dump());
        const auto& e = expected[i];
        EXPECT_EQ(hops[i]["hop"], i);
        EXPECT_EQ(hops[i]["address"], e.address);
        EXPECT_EQ(hops[i]["host_name"], e.host_name);
        EXPECT_EQ(hops[i]["owner"], e.owner);
        EXPECT_EQ(hops[i]["country_code"], e.country_code);
        EXPECT_EQ(hops[i]["city"], e.city);
        // Coordinates are compared without tolerance: each has to come back from the database file
        // and through the JSON text as the very same double. The ones used here have at most four
        // decimals.
        EXPECT_EQ(hops[i]["latitude"], e.latitude);
        EXPECT_EQ(hops[i]["longitude"], e.longitude);
        EXPECT_EQ(hops[i]["location_address"], e.location_address);
        if (e.asn == 0)
            EXPECT_TRUE(hops[i]["asn"].is_null());
        else
            EXPECT_EQ(hops[i]["asn"], e.asn);
        EXPECT_EQ(hops[i]["as_name"], e.as_name);
        // In the table above only public hops have an owner, so a non-empty owner also tells which
        // hops must carry the registry's full answer.
        const bool is_public = *e.owner != '\0';
        EXPECT_EQ(hops[i]["whois_text"], is_public ? registry_fixture::ripe : "");
        // Hop 0 is the tracing machine itself, which no probe asks, so it has neither kind of
        // reply; every later hop answered both.
        EXPECT_EQ(hops[i]["icmp_reply"], i > 0);
        EXPECT_EQ(hops[i]["tcp_reply"], i > 0);
    }
    // One lookup per public hop, even though each answered twice.
    EXPECT_EQ(iana->connections() - whois_before, 3);
    // An absolute count, unlike the whois one above: it holds only while no earlier test in this
    // process has made the program ask for its public address, so this test has to stay ahead of
    // the others that do lookups.
    EXPECT_EQ(http->requests().size(), 1u);

    // Slots 6 and up stay as constructed, and the export still writes a row for each of them, as
    // the file does.
    hop_record records[hop_capacity];
    records_from_json(hops, records);
    EXPECT_EQ(read_file(csv_path), csv_text(records, hop_capacity));
}

TEST_F(cli_bed, csv_format_writes_the_window_export)
{
    const run_result r = run(cli() + " --format csv far.bed.test");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> lines = split_lines(r.out, "\r\n");
    // Thirty rows, one per slot of the table, and the empty line that ends the export. The text
    // after the last line end is not counted as a line.
    ASSERT_EQ(lines.size(), 31u) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 4), "\r\n\r\n");
    // Starts with the comma that closes the owner column. A row without an owner therefore reads
    // "Sydney,,12.34", and one with an owner "Denver,EXAMPLE-LAN-NET,12.34".
    const std::string time = ",[0-9]+\\.[0-9]{2}";
    const std::string expected[] = {
        "0,10\\.0\\.0\\.1,,AU,Sydney,,0\\.00",
        "1,10\\.0\\.0\\.2,Private Network,AU,Sydney," + time,
        "2,198\\.51\\.100\\.20,r2\\.bed\\.test,US,Denver," + std::string(owner) + time,
        "3,10\\.0\\.2\\.2,Private Network,US,Denver," + time,
        "4,198\\.51\\.100\\.40,r4\\.bed\\.test,US,Denver," + std::string(owner) + time,
        "5,203\\.0\\.113\\.80,far\\.bed\\.test,DE,Berlin," + std::string(owner) + time,
    };
    // Leaves out the last line, the empty one, which matches neither pattern.
    for (size_t i = 0; i < lines.size() - 1; ++i) {
        // Rows past the trace show hop number 0, not their own index, with every text column
        // empty.
        const std::string pattern = i < std::size(expected) ? expected[i] : "0,,,,,,0\\.00";
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(pattern))) << lines[i];
    }
}

TEST_F(cli_bed, table_lines_up_the_window_columns)
{
    const run_result r = run(cli() + " far.bed.test");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find('\033'), std::string::npos) << "not a terminal: printed once";
    const std::vector<std::string> lines = split_lines(r.out);
    // The status line, the heading, six hops, an empty line and one finding.
    ASSERT_EQ(lines.size(), 10u) << r.out;
    EXPECT_EQ(lines[0], "destination 203.0.113.80 reached");
    // The findings follow the table after an empty line.
    EXPECT_EQ(lines[8], "");
    EXPECT_EQ(lines[9],
              "The destination 203.0.113.80 answered at hop 5 with SYN-ACK: the port is open.");
    // The AS column is the last; "* " marks the hop where the route enters
    // another AS.
    const std::string expected_cells[][5] = {
        {"  0  10.0.0.1", "Local Machine", "AU/Sydney [ 203.0.113.7 ]", "0.00 ms", ""},
        {"  1  10.0.0.2", "Private Network", "AU/Sydney [ 203.0.113.7 ]", " ms", ""},
        {"  2  198.51.100.20", "r2.bed.test", "US/Denver", owner, "AS64500 Bed Transit, Inc."},
        {"  3  10.0.2.2", "Private Network", "US/Denver [ 198.51.100.20 ]", " ms", ""},
        {"  4  198.51.100.40", "r4.bed.test", "US/Denver", owner, "* AS64501 Bed Access"},
        {"  5  203.0.113.80", "far.bed.test", "DE/Berlin", owner, "AS64501 Bed Access"},
    };
    // Column positions are read from the heading, so the checks below hold for whatever widths the
    // program picks for this trace.
    const std::string& heading = lines[1];
    for (size_t i = 0; i < std::size(expected_cells); ++i) {
        const std::string& line = lines[i + 2];
        SCOPED_TRACE(line);
        EXPECT_EQ(line.rfind(expected_cells[i][0], 0), 0u);
        // A time that varies is given only as " ms"; its number is checked by the pattern further
        // down. An empty cell is found in any line and so checks nothing here.
        for (const std::string& cell : expected_cells[i])
            EXPECT_NE(line.find(cell), std::string::npos) << cell;
        // Every column starts where its heading does.
        EXPECT_EQ(line.find(expected_cells[i][1]), heading.find("host"));
        EXPECT_EQ(line.find(expected_cells[i][2]), heading.find("location"));
        const std::string& as = expected_cells[i][4];
        // rfind, since the AS column is the last one and "as" might also occur earlier in the
        // heading. A row without an AS has nothing after its time, so its time cell runs to the
        // end of the line; otherwise it stops where the AS column starts, padding included.
        const size_t time_at = heading.find("time"), as_at = heading.rfind("as");
        const std::string time_cell =
            line.substr(time_at, as.empty() ? std::string::npos : as_at - time_at);
        EXPECT_TRUE(std::regex_match(time_cell, std::regex("[0-9]+\\.[0-9]{2} ms *")));
        if (!as.empty()) {
            // The "* " mark is part of the cell: with or without it the text starts under the
            // heading, and nothing may follow it.
            EXPECT_EQ(line.substr(as_at), as);
        }
        // The fourth expected cell is either an owner or a time, and the last letter tells which:
        // times end in "ms". This works as long as the owner constant does not end in "s".
        if (*expected_cells[i][3].rbegin() != 's') {
            EXPECT_EQ(line.find(expected_cells[i][3]), heading.find("owner"));
        }
        if (i >= 1) {
            EXPECT_EQ(line.substr(heading.find("icmp"), 3), "yes");
        }
    }
}

TEST_F(cli_bed, live_table_on_a_terminal_ends_as_the_printed_table)
{
    int status = -1;
    const std::string bytes = run_on_terminal({cli(), "-v", "far.bed.test"}, status);
    ASSERT_EQ(status, 0) << bytes;
    // Eight lines up is the height of the live table before its findings: the status line, the
    // heading and six hops.
    EXPECT_NE(bytes.find("\033[8A"), std::string::npos) << "redrawn in place";
    const std::vector<std::string> screen = screen_after(bytes);
    // Fatal, because the last loop subtracts 10 from this unsigned size, which would wrap round on
    // a shorter screen.
    ASSERT_GE(screen.size(), 10u);
    // The engine's log and the lookups' messages scrolled above the table,
    // which stays at the bottom with the findings under it.
    EXPECT_EQ(screen.front(), "log: Local IP address : 10.0.0.1");
    for (size_t i = 0; i + 10 < screen.size(); ++i) {
        EXPECT_TRUE(screen[i].rfind("log: ", 0) == 0 || screen[i].rfind("lookup: ", 0) == 0)
            << screen[i];
    }

    // A second trace, so its times differ from the live one's; both sides are compared with the
    // times taken out.
    const run_result printed = run(cli() + " far.bed.test");
    ASSERT_EQ(printed.status, 0) << printed.err;
    const std::vector<std::string> table = split_lines(printed.out);
    ASSERT_EQ(table.size(), 10u);
    // Lines are matched from the bottom of the screen: with 14 lines on it, table[0] meets
    // screen[4] and table[9] meets screen[13].
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(without_times(screen[screen.size() - 10 + i]), without_times(table[i]));
}

TEST_F(cli_bed, no_lookup_leaves_names_owners_and_the_public_address_alone)
{
    // Both counts must be unchanged at the end, which shows that the program asked neither server,
    // not merely that it left the fields empty.
    const int whois_before = iana->connections();
    const size_t http_before = http->requests().size();
    const run_result r = run(cli() + " --no-lookup --format json far.bed.test");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const json result = json::parse(r.out, nullptr, false);
    ASSERT_FALSE(result.is_discarded()) << r.out;
    ASSERT_EQ(result["hops"].size(), 6u) << r.out;
    for (const json& hop : result["hops"]) {
        EXPECT_EQ(hop["host_name"], "") << hop.dump();
        EXPECT_EQ(hop["owner"], "") << hop.dump();
        EXPECT_EQ(hop["whois_text"], "") << hop.dump();
    }
    // Locations and AS numbers come from the files beside the program; the
    // local machine has no location without its public address.
    EXPECT_EQ(result["hops"][0]["country_code"], "");
    EXPECT_EQ(result["hops"][2]["city"], "Denver");
    EXPECT_EQ(result["hops"][2]["asn"], 64500);
    EXPECT_EQ(iana->connections(), whois_before);
    EXPECT_EQ(http->requests().size(), http_before);
}

// Without lookups the local machine has no location: its cell in the table
// is empty, not a bare "/", and the columns still line up.
TEST_F(cli_bed, table_leaves_a_missing_location_empty)
{
    const run_result r = run(cli() + " --no-lookup far.bed.test");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> lines = split_lines(r.out);
    ASSERT_GE(lines.size(), 8u) << r.out;
    const std::string& heading = lines[1];
    const size_t location_at = heading.find("location"), icmp_at = heading.find("icmp");
    // Keeps the unsigned width of the location cell, icmp_at - location_at, from wrapping round.
    ASSERT_LT(location_at, icmp_at) << heading;
    for (size_t i = 2; i < 8; ++i) {
        SCOPED_TRACE(lines[i]);
        // A shorter line would make the substr below throw or return a cut cell.
        ASSERT_GT(lines[i].size(), icmp_at);
        const std::string cell = lines[i].substr(location_at, icmp_at - location_at);
        // "/ " is what an empty country and an empty city joined by the slash would look like,
        // followed by padding.
        EXPECT_NE(cell.rfind("/ ", 0), 0u);
        if (i == 2) {
            EXPECT_EQ(cell.find_first_not_of(' '), std::string::npos);
        }
        if (i == 4) {
            EXPECT_EQ(cell.rfind("US/Denver", 0), 0u);
        }
    }
}

// A root whois server that never answers holds the lookups; the program
// still ends at --wait, with what it has.
TEST_F(cli_bed, wait_bounds_the_lookups)
{
    // The old server has to go first: make_unique builds the new one before the assignment would
    // destroy the old, and both want the same address.
    iana.reset();
    whois_test_server::script silent;
    silent.silent = true;
    iana = std::make_unique<whois_test_server>("127.0.0.2", silent);
    ASSERT_TRUE(iana->listening());
    const auto started = std::chrono::steady_clock::now();
    const run_result r = run(cli() + " --wait 2 --format json far.bed.test");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // A working root server is put back before the results are checked, since a failed ASSERT
    // leaves the test at once and later tests would meet the silent one. This one answers without
    // the 300 ms delay, and its connection count starts again.
    iana.reset();
    whois_test_server::script root = whois_test_server::answer(registry_fixture::iana);
    iana = std::make_unique<whois_test_server>("127.0.0.2", root);

    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The two seconds of --wait plus 2.5 for starting up and for the trace itself.
    EXPECT_LT(seconds, 4.5);
    const json result = json::parse(r.out, nullptr, false);
    ASSERT_FALSE(result.is_discarded()) << r.out;
    ASSERT_EQ(result["hops"].size(), 6u) << r.out;
    // The label of a private address and the city from the file need no whois, so they are there
    // although the owner is not.
    EXPECT_EQ(result["hops"][1]["host_name"], "Private Network");
    EXPECT_EQ(result["hops"][2]["owner"], "");
    EXPECT_EQ(result["hops"][2]["city"], "Denver");
    // The AS came with the answer, without whois.
    EXPECT_EQ(result["hops"][2]["asn"], 64500);
    EXPECT_EQ(result["hops"][4]["as_name"], "Bed Access");
}

// Status 0 is success, 1 a trace that ran but did not reach its destination, and 2 a request that
// could not be carried out. The expected text is looked for in both streams joined, so the test
// does not say which of them carries it.
TEST_F(cli_bed, exit_statuses)
{
    const struct {
        std::string arguments;
        int status;
        const char* output;  // expected in standard output or error
    } cases[] = {
        // The destination's namespace does not forward: nothing answers hop 5.
        {"--no-lookup --wait 1 203.0.113.99", 1, "destination 203.0.113.99 not reached"},
        {"nowhere.test", 2, "pathfinch-cli: nowhere.test does not resolve"},
        // "This network": refused before anything is sent, in process and
        // through the probe helper alike.
        {"--no-lookup 0.1.2.3", 2, "pathfinch-cli: cannot trace 0.1.2.3: it is an address of this network"},
        {"--helper --no-lookup 0.1.2.3", 2,
         "pathfinch-cli: cannot trace 0.1.2.3: it is an address of this network"},
        {"--max-pps 5801 far.bed.test", 2, "--max-pps needs a whole number of probes a second, 1 to 5800"},
        {"--format xml far.bed.test", 2, "--format is table or json or csv"},
        {"--csv /nonexistent/dir/trace.csv far.bed.test", 2,
         "pathfinch-cli: could not write /nonexistent/dir/trace.csv"},
        {"--no-lookup far.bed.test --wait", 2, "usage: pathfinch-cli"},
        {"--help", 0, "  --no-lookup "},
    };
    for (const auto& c : cases) {
        const run_result r = run(cli() + " " + c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.output), std::string::npos) << c.arguments << "\n"
                                                                     << r.out << r.err;
    }
}

// Without privileges one line says what to do; the fix it names works.
TEST_F(cli_bed, missing_privileges_name_the_fix)
{
    // mkdtemp writes the name it picks over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char place[] = "/tmp/pathfinch-cli-caps.XXXXXX";
    ASSERT_NE(mkdtemp(place), nullptr);
    const std::string dir = place;
    const std::string program = dir + "/pathfinch-cli";
    // mkdtemp makes the directory with mode 0700; without this the user the program runs as could
    // not reach it.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    // The new directory holds nothing but this copy, so the first run finds no probe helper beside
    // the program.
    ASSERT_TRUE(copy_file(cli(), program));
    // Switching from root to another user clears the effective and permitted capabilities; the
    // inheritable ones are dropped explicitly, and so are root's groups.
    const std::string as_nobody =
        "setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all ";

    const run_result refused = run(as_nobody + program + " --no-lookup far.bed.test");
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    const std::string fix = "setcap cap_net_raw=ep " + dir + "/pathfinch-probe";
    // The whole of standard error is compared, so a second line or another path to the helper
    // fails the test.
    EXPECT_EQ(refused.err, "pathfinch-cli: capturing frames needs privileges: run as root, or "
                           "once: " + fix + "\n");

    // The helper the fix names, given its capability the way the fix says.
    ASSERT_TRUE(copy_file(PF_PROBE_HELPER, dir + "/pathfinch-probe"));
    // Runs the very command the message printed, after the copy, because the capability is stored
    // with the file itself.
    ASSERT_EQ(run(fix).status, 0);
    // The same command as the refused run; only the helper beside the program is new.
    const run_result allowed = run(as_nobody + program + " --no-lookup far.bed.test");
    EXPECT_EQ(allowed.status, 0) << allowed.out << allowed.err;
    EXPECT_NE(allowed.out.find("destination 203.0.113.80 reached"), std::string::npos);
    run("rm -rf " + dir);
}
