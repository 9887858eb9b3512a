// Hostile host names and owners in pathfinch-cli's output, in the bed of
// cli_netns_test.cpp (workflow_bed.sh): the reverse names of the public hops
// come from a hosts file that this test lays over the bed's, their owner
// from a registry whois server of its own. None of their control
// characters comes out, on pipes or on a terminal: they are shown as
// escapes, and the live table still redraws itself in place.
#include <sched.h>
#include <sys/mount.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_run.h"
#include "fuzz/text_oracles.h"
#include "registry_fixtures.h"
#include "whois_test_server.h"

namespace {

using namespace cli_run;

const struct {
    const char* what;
    const char* text;  // the owner, and the host names unless it holds white space
    const char* shown;
} hostile_cases[] = {
    {"title", "EVIL\x1B]0;pwned\x07", "EVIL\\e]0;pwned\\x07"},
    {"screen clear", "EVIL\x1B[2J\x1B[H", "EVIL\\e[2J\\e[H"},
    {"colour", "EVIL\x1B[31mRED\x1B[0m", "EVIL\\e[31mRED\\e[0m"},
    {"clipboard write", "EVIL\x1B]52;c;cm0gLXJmIH4K\x07", "EVIL\\e]52;c;cm0gLXJmIH4K\\x07"},
    {"bell", "EVIL\x07\x07", "EVIL\\x07\\x07"},
    {"carriage return", "innocent\rEVIL", "innocent\\rEVIL"},
    {"right-to-left override", "EVIL\xE2\x80\xAEgnp.exe", "EVIL\\u202egnp.exe"},
    // Not UTF-8, so read as ISO-8859-1: the C1 control sequence introducer.
    {"C1 control",
     "EVIL\x9B"
     "2J",
     "EVIL\\u009b2J"},
};

constexpr const char* destination = "203.0.113.80";
const char* const public_hops[] = {"198.51.100.20", "198.51.100.40", destination};

std::string hosts_path() { return own_directory() + "/hosts"; }

// The bed's hosts file with these lines in front: the first line that
// names an address gives its reverse name.
void write_hosts(const std::string& bed_hosts, const std::string& lines)
{
    std::ofstream(hosts_path(), std::ios::binary | std::ios::trunc) << lines << bed_hosts;
}

// A hosts file separates names by white space and ends a line at '#'.
bool fits_hosts_file(const std::string& name)
{
    return name.find_first_of(" \t\r\n\v\f#") == std::string::npos;
}

std::string registry_answer(const std::string& owner)
{
    std::string answer = registry_fixture::ripe;
    const std::string usual = "EXAMPLE-LAN-NET";
    return answer.replace(answer.find(usual), usual.size(), owner);
}

// What a terminal received, less the live table's own cursor movements (up
// to the block's first line and erase to the end of the screen, erase to
// the end of each line) and the CR the terminal puts before each LF.
std::string without_own_movements(const std::string& bytes)
{
    static const std::regex own("\x1B\\[[0-9]+A\r\x1B\\[J|\x1B\\[K|\r(?=\n)");
    return std::regex_replace(bytes, own, "");
}

class cli_hostile_text : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(copy_file(PF_CLI_PATH, cli()));
        bed_hosts = read_file("/etc/hosts");
        ASSERT_NE(bed_hosts.find("whois.ripe.net"), std::string::npos) << "not in the bed";
        // A mount namespace of the test's own: the hosts file laid over the
        // bed's is seen only by the test and the programs it starts.
        ASSERT_EQ(unshare(CLONE_NEWNS), 0);
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        write_hosts(bed_hosts, "");
        ASSERT_EQ(mount(hosts_path().c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr), 0);
        iana = std::make_unique<whois_test_server>(
            "127.0.0.2", whois_test_server::answer(registry_fixture::iana));
        dns = std::make_unique<dns_sink>();
        ASSERT_TRUE(iana->listening() && dns->listening());
    }

    static void TearDownTestSuite()
    {
        iana.reset();
        dns.reset();
        umount2("/etc/hosts", 0);
    }

    static std::string bed_hosts;
    static std::unique_ptr<whois_test_server> iana;
    static std::unique_ptr<dns_sink> dns;
};

std::string cli_hostile_text::bed_hosts;
std::unique_ptr<whois_test_server> cli_hostile_text::iana;
std::unique_ptr<dns_sink> cli_hostile_text::dns;

}  // namespace

TEST_F(cli_hostile_text, shown_as_escapes_on_pipes_and_on_a_terminal)
{
    for (const auto& c : hostile_cases) {
        SCOPED_TRACE(c.what);
        const bool hostile_names = fits_hosts_file(c.text);
        std::string names;
        for (const char* address : public_hops)
            if (hostile_names)
                names += std::string(address) + " r" + c.text + "\n";
        write_hosts(bed_hosts, names);
        // Owners that arrive a little after the answers, so that the live
        // table is drawn before them and redrawn with them.
        whois_test_server::script slow = whois_test_server::answer(registry_answer(c.text));
        slow.delay = std::chrono::milliseconds(150);
        whois_test_server ripe("127.0.0.3", slow);
        ASSERT_TRUE(ripe.listening());

        // Printed once, and the lookups' lines on standard error.
        const run_result printed = run(cli() + " " + destination);
        ASSERT_EQ(printed.status, 0) << printed.out << printed.err;
        EXPECT_TRUE(oracle::terminal_text(printed.out, "\n")) << printed.out;
        EXPECT_TRUE(oracle::terminal_text(printed.err, "\n")) << printed.err;
        EXPECT_NE(printed.err.find(std::string("ISP is : ") + c.shown), std::string::npos)
            << printed.err;
        const std::vector<std::string> table = split_lines(printed.out);
        // The table, an empty line and the finding of the open port.
        ASSERT_EQ(table.size(), 10u) << printed.out;
        const std::string& heading = table[1];
        for (const size_t row : {4, 6, 7}) {
            EXPECT_EQ(table[row].rfind(c.shown), heading.find("owner")) << table[row];
            if (hostile_names) {
                EXPECT_EQ(table[row].find(std::string("r") + c.shown), heading.find("host"))
                    << table[row];
            }
        }

        // Live, with standard error on the same terminal.
        int status = -1;
        const std::string bytes = run_on_terminal({cli(), destination}, status);
        ASSERT_EQ(status, 0) << bytes;
        EXPECT_TRUE(std::regex_search(bytes, std::regex("\x1B\\[[0-9]+A\r\x1B\\[J")))
            << "redrawn in place";
        EXPECT_TRUE(oracle::terminal_text(without_own_movements(bytes), "\n")) << bytes;
        const std::vector<std::string> screen = screen_after(bytes);
        ASSERT_GE(screen.size(), 10u);
        for (size_t i = 0; i < table.size(); ++i)
            EXPECT_EQ(without_times(screen[screen.size() - 10 + i]), without_times(table[i]));
    }
}
