// The packaged pathfinch-cli, as package_build unpacked it into
// package/root, in the client namespace of the bed that workflow_bed.sh
// builds: four routers, public hops 2 (198.51.100.20) and 4 (198.51.100.40),
// the destination far.bed.test = 203.0.113.80. It runs from a copy of that
// tree whose city database, share/pathfinch/dbip-city-lite.mmdb, knows the
// bed's public addresses, so the locations in its answer show that the
// installed program reads its data from share/pathfinch.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "as_fixture.h"
#include "geo_fixture_writer.h"

namespace {

using json = nlohmann::json;

std::string run(const std::string& command_line, int& status)
{
    std::string out;
    FILE* pipe = popen(command_line.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int wait_status = pclose(pipe);
    status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return out;
}

TEST(installed_cli, traces_the_bed_with_the_databases_from_share)
{
    char name[] = "/tmp/pf-installed.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string root = std::string(name) + "/root";
    // Linked, not copied: the database is unlinked before the fixture takes
    // its name, so the unpacked package stays as it was.
    int status = -1;
    run("cp -al '" PF_PACKAGE_ROOT "' '" + root + "'", status);
    ASSERT_EQ(status, 0);
    const std::string database = root + "/usr/share/pathfinch/dbip-city-lite.mmdb";
    ASSERT_EQ(std::remove(database.c_str()), 0) << database;
    ASSERT_TRUE(write_mmdb_city_file(
        database,
        {{ipv4_number("198.51.100.20"), 32, "US", "Denver", 39.7392, -104.9903},
         {ipv4_number("198.51.100.40"), 32, "GB", "London", 51.5072, -0.1276},
         {ipv4_number("203.0.113.80"), 32, "DE", "Berlin", 52.52, 13.405}},
        true));
    const std::string as_table = root + "/usr/share/pathfinch/ip-asn.dat";
    ASSERT_EQ(std::remove(as_table.c_str()), 0) << as_table;
    ASSERT_TRUE(write_as_table(as_table, bed_as_table_csv));

    int cli_status = -1;
    const std::string out =
        run(root + "/usr/bin/pathfinch-cli --no-lookup --format json far.bed.test", cli_status);
    run("rm -rf '" + std::string(name) + "'", status);
    EXPECT_EQ(cli_status, 0);
    const json result = json::parse(out, nullptr, false);
    ASSERT_FALSE(result.is_discarded()) << out;
    EXPECT_EQ(result["destination"], "203.0.113.80");
    EXPECT_EQ(result["reached"], true);
    const json& hops = result["hops"];
    ASSERT_EQ(hops.size(), 6u) << out;
    const char* const cities[] = {"", "", "Denver", "Denver", "London", "Berlin"};
    const json as_numbers[] = {nullptr, nullptr, 64500, nullptr, 64501, 64501};
    for (size_t i = 0; i < hops.size(); ++i) {
        EXPECT_EQ(hops[i]["hop"], i);
        EXPECT_EQ(hops[i]["city"], cities[i]) << hops[i].dump();
        EXPECT_EQ(hops[i]["asn"], as_numbers[i]) << hops[i].dump();
    }
}

}  // namespace
