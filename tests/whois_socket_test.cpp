// The whois client against scripted servers in a namespace of its own whose
// hosts file points the root server's name and two registry names at
// loopback addresses (see tests/cmake/enrichment.cmake).
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>

#include "diagnostics.h"
#include "registry_fixtures.h"
#include "whois_socket.h"
#include "whois_netns_guard.h"
#include "whois_test_server.h"

namespace {

using namespace std::chrono_literals;
using script = whois_test_server::script;
// The variable exists only to make the registration run during static initialisation, before any
// test starts. googletest takes ownership of the environment and deletes it, so nothing here may
// free it.
const auto* const guard = testing::AddGlobalTestEnvironment(new whois_netns_guard);

constexpr const char* root_address = "127.0.0.2";      // whois.iana.org
constexpr const char* ripe_address = "127.0.0.3";      // whois.ripe.net
constexpr const char* arin_address = "127.0.0.4";      // whois.arin.net
constexpr const char* query_address = "193.0.6.139";

// The diagnostic texts of the whois client while it lives, per stream.
class recorded_diagnostics {
public:
    // The sink holds a pointer to this object, so the object must stay in place and the destructor
    // has to withdraw the sink before the members it writes to are gone. Anything that is not
    // progress is collected as a failure.
    recorded_diagnostics()
    {
        set_diagnostic_sink([this](diagnostic_stream stream, const std::string& text) {
            std::lock_guard<std::mutex> guard(lock_);
            (stream == diagnostic_stream::progress ? progress_ : failures_) += text;
        });
    }
    ~recorded_diagnostics() { set_diagnostic_sink(nullptr); }

    // Returns a copy made under the lock, so the text stays valid while the sink goes on
    // appending.
    std::string progress()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return progress_;
    }
    std::string failures()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return failures_;
    }

private:
    std::mutex lock_;
    std::string progress_;
    std::string failures_;
};

// Puts a CR before every LF: "a\nb\n" becomes "a\r\nb\r\n". The input must have bare LFs, since an
// existing CR LF would come out as CR CR LF.
std::string with_crlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

TEST(whois_fetch, sends_one_query_line_and_returns_the_answer)
{
    whois_test_server root(root_address, whois_test_server::answer("answer text\n"));
    ASSERT_TRUE(root.listening());
    // Text left from before shows that the answer replaces the response and is not appended to it.
    std::string response = "old content";
    EXPECT_EQ(whois_fetch("whois.iana.org", response, query_address), 0);
    EXPECT_EQ(response, "answer text\n");
    ASSERT_EQ(root.queries().size(), 1u);
    EXPECT_EQ(root.queries()[0], std::string(query_address) + "\r\n");
}

TEST(whois_fetch, unresolvable_server_leaves_the_response)
{
    std::string response = "kept";
    recorded_diagnostics diagnostics;
    // A name that does not resolve gives 1 and leaves the response alone. Once the name is
    // resolved, the tests below expect 0 even when nothing was received, so callers must look at
    // the text too.
    EXPECT_EQ(whois_fetch("whois.nowhere.test", response, query_address), 1);
    EXPECT_EQ(diagnostics.progress(), "\nResolving whois.nowhere.test...Failed");
    EXPECT_EQ(response, "kept");
}

TEST(whois_fetch, server_that_closes_at_once_gives_an_empty_text)
{
    whois_test_server root(root_address, script{});
    std::string response = "old content";
    EXPECT_EQ(whois_fetch("whois.iana.org", response, query_address), 0);
    EXPECT_EQ(response, "");
    EXPECT_EQ(root.connections(), 1);
}

TEST(whois_fetch, refused_connection_gives_an_empty_text_and_reports_it)
{
    // No server is started here, so the root address resolves but nothing accepts the connection.
    // Both messages are expected: the client goes on to send after the connect has failed.
    std::string response = "old content";
    recorded_diagnostics diagnostics;
    EXPECT_EQ(whois_fetch("whois.iana.org", response, query_address), 0);
    const std::string errors = diagnostics.failures();
    EXPECT_EQ(response, "");
    EXPECT_NE(errors.find("connect failed"), std::string::npos) << errors;
    EXPECT_NE(errors.find("send failed"), std::string::npos) << errors;
}

TEST(whois_fetch, answer_in_three_chunks_comes_back_whole)
{
    std::string whole;
    // Numbered lines make a lost, repeated or swapped chunk visible in the comparison. The loop
    // overshoots 4000 bytes and the resize trims that, so the chunks are 1500, 1500 and 1000 bytes
    // and may end inside a line.
    for (int i = 0; whole.size() < 4000; ++i) whole += "line " + std::to_string(i) + "\r\n";
    whole.resize(4000);
    script plan;
    plan.chunks = {whole.substr(0, 1500), whole.substr(1500, 1500), whole.substr(3000)};
    plan.pause = 100ms;
    whois_test_server root(root_address, plan);
    std::string response;
    EXPECT_EQ(whois_fetch("whois.iana.org", response, query_address), 0);
    EXPECT_EQ(response, whole);
    EXPECT_EQ(response.c_str()[response.size()], '\0');
}

TEST(whois_fetch, large_answer_is_cut_at_64_kib)
{
    script plan;
    // Far more than the limit: of 10,000,000 bytes the client keeps the first 65,536.
    plan.endless_bytes = 10 * 1000 * 1000;
    whois_test_server root(root_address, plan);
    std::string response;
    EXPECT_EQ(whois_fetch("whois.iana.org", response, query_address), 0);
    EXPECT_EQ(response, std::string(64 * 1024, 'x'));
}

// Takes the full 15 s of the limit.
TEST(whois_fetch, silent_server_is_left_after_15_s_keeping_what_came)
{
    script plan;
    plan.chunks = {"% partial answer\n"};
    plan.silent = true;
    whois_test_server root(root_address, plan);
    std::string response;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(whois_fetch("whois.iana.org", response, query_address), 0);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(response, "% partial answer\n");
    // The lower bound shows that the client waited out its limit although data had already come;
    // the upper one leaves 15 s for a loaded machine.
    EXPECT_GE(waited, 15s);
    EXPECT_LT(waited, 30s);
}

TEST(whois_query, follows_the_referral_of_the_root_answer)
{
    whois_test_server root(root_address, whois_test_server::answer(with_crlf(registry_fixture::iana)));
    whois_test_server ripe(ripe_address, whois_test_server::answer(registry_fixture::ripe));
    // This server listens although no query should reach it, so that zero connections means it was
    // not asked.
    whois_test_server arin(arin_address, whois_test_server::answer(registry_fixture::arin));
    std::string result;
    recorded_diagnostics diagnostics;
    whois_query(query_address, result);
    const std::string progress = diagnostics.progress();
    EXPECT_EQ(result, registry_fixture::ripe);
    EXPECT_NE(progress.find("\nWhois server is : whois.ripe.net\nResolving whois.ripe.net..."),
              std::string::npos)
        << progress;
    ASSERT_EQ(ripe.queries().size(), 1u);
    EXPECT_EQ(ripe.queries()[0], std::string(query_address) + "\r\n");
    EXPECT_EQ(arin.connections(), 0);
}

// One root answer, the text whois_query must leave in its result, and how many connections each
// registry server must then have seen.
struct referral_case {
    const char* what;
    std::string root_answer;
    std::string result;
    int ripe_connections;
    int arin_connections;
};

TEST(whois_query, referral_cases)
{
    // "No whois data" stands for a root answer in which no referral was found, an empty result for
    // a referral that was followed without getting text. In the last case the rest of the line
    // counts as part of the name, so the RIPE server sees no connection.
    const referral_case cases[] = {
        {"only the first referral counts", "refer: whois.ripe.net\nwhois: whois.arin.net\n",
         "ripe answer", 1, 0},
        {"label before the name, CR LF", "% header\r\n\r\nwhois:        whois.arin.net\r\n", "arin answer", 0, 1},
        {"capitals do not count", "% IANA WHOIS server\nrefer: WHOIS.RIPE.NET\n", "No whois data", 0, 0},
        {"no referral", "% This query returned 0 objects.\n", "No whois data", 0, 0},
        {"root closes without data", "", "No whois data", 0, 0},
        {"referral that does not resolve", "refer: whois.nowhere.test\n", "", 0, 0},
        {"referral where nothing listens", "refer: whois.unreachable.test\n", "", 0, 0},
        {"text after the name makes it unresolvable", "refer: whois.ripe.net (RIPE NCC)\n", "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The servers are made anew for each case, so the connection counts start from zero. An
        // empty answer becomes a script without chunks, which closes without sending.
        whois_test_server root(root_address, c.root_answer.empty() ? script{} : whois_test_server::answer(c.root_answer));
        whois_test_server ripe(ripe_address, whois_test_server::answer("ripe answer"));
        whois_test_server arin(arin_address, whois_test_server::answer("arin answer"));
        // whois_fetch leaves its response alone when a name does not resolve, so the empty result
        // expected there shows that whois_query itself drops the old text.
        std::string result = "old content";
        whois_query(query_address, result);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(root.connections(), 1);
        EXPECT_EQ(ripe.connections(), c.ripe_connections);
        EXPECT_EQ(arin.connections(), c.arin_connections);
    }
}

}  // namespace
