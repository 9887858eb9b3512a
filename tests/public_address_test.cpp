// fetch_url_text against a real HTTP server on loopback.
#include <gtest/gtest.h>

#include <wx/init.h>

#include "http_test_server.h"
#include "public_address.h"

namespace {

// Runs fetch_url_text over real sockets: a test starts its own servers with a canned answer,
// asserts that they listen, builds a URL from the port each one got and compares the returned
// text. Port 0 asks the system for a free port, so the URL can only be built once the server
// exists. A failed fetch shows up only as empty text, so the recorded requests serve to tell what
// really reached the server.
wxString local_url(unsigned short port, const char* path = "/")
{
    return wxString::Format("http://127.0.0.1:%u%s", port, path);
}

// The member is constructed before a test body runs and destroyed after it, so wxWidgets is
// initialized for the whole of every test that uses this fixture.
class fetch_url_text_test : public testing::Test {
protected:
    wxInitializer toolkit;
};

TEST_F(fetch_url_text_test, body_comes_back_trimmed)
{
    struct {
        std::string body;
        wxString expected;
    } cases[] = {
        {"203.0.113.7", "203.0.113.7"},
        {"203.0.113.7\n", "203.0.113.7"},
        {" \t198.51.100.4 \r\n\r\n", "198.51.100.4"},
        {"2001:db8::1\n", "2001:db8::1"},
        {"M\xc3\xbcnchen\n", wxString::FromUTF8("M\xc3\xbcnchen")},
    };
    for (const auto& c : cases) {
        // A new server for each case keeps the request count at one, which also shows that the
        // fetch is not repeated.
        http_test_server server("127.0.0.1", 0, http_test_server::ok(c.body));
        ASSERT_TRUE(server.listening());
        EXPECT_EQ(fetch_url_text(local_url(server.port())), c.expected) << c.body;
        ASSERT_EQ(server.requests().size(), 1u);
        // rfind with position 0 can match only at the start, so this is a prefix test; it leaves
        // the HTTP minor version open.
        EXPECT_EQ(server.requests()[0].rfind("GET / HTTP/1.", 0), 0u) << server.requests()[0];
    }
}

TEST_F(fetch_url_text_test, failures_give_empty_text)
{
    http_test_server empty("127.0.0.1", 0, http_test_server::ok(""));
    http_test_server blank("127.0.0.1", 0, http_test_server::ok(" \r\n"));
    http_test_server missing("127.0.0.1", 0,
                             http_test_server::status(404, "Not Found", "no such page\n"));
    http_test_server failing("127.0.0.1", 0,
                             http_test_server::status(500, "Internal Server Error", "oops"));
    http_test_server not_utf8("127.0.0.1", 0, http_test_server::ok("\xff\xfe\n"));
    // Without this check a server that failed to start would refuse the connection, and the empty
    // text expected below would come back for the wrong reason.
    for (auto* s : {&empty, &blank, &missing, &failing, &not_utf8})
        ASSERT_TRUE(s->listening());

    const wxString urls[] = {
        local_url(empty.port()),
        local_url(blank.port()),
        local_url(missing.port()),
        local_url(failing.port()),
        local_url(not_utf8.port()),
        local_url(unused_loopback_port()),  // refused
        "",
        "not a url",
        "http//127.0.0.1/",
        "http://",
        "http://127.0.0.1:99999/",
        "unknownscheme://127.0.0.1/",
    };
    for (const wxString& url : urls)
        EXPECT_EQ(fetch_url_text(url), "") << url;
}

TEST_F(fetch_url_text_test, an_endless_answer_is_cut)
{
    std::string huge(1024 * 1024, '7');
    http_test_server server("127.0.0.1", 0, http_test_server::ok(huge));
    ASSERT_TRUE(server.listening());
    wxString text = fetch_url_text(local_url(server.port()));
    // The body is all ASCII, so characters and bytes count the same: of 1048576 sent, exactly the
    // limit is kept, and the cut text is returned rather than dropped as a failure.
    EXPECT_EQ(text.length(), url_text_max_bytes);
}

TEST_F(fetch_url_text_test, a_silent_server_is_given_up)
{
    http_test_server server("127.0.0.1", 0, http_test_server::silent());
    ASSERT_TRUE(server.listening());
    EXPECT_EQ(fetch_url_text(local_url(server.port()), 1), "");
    // The request did arrive, so the empty text comes from waiting in vain for an answer and not
    // from a failed connection.
    EXPECT_EQ(server.requests().size(), 1u);
}

// Over IPv6 (a machine without IPv4): the server's IPv6 address, the Host
// header wxURL would send, and the same failures as over IPv4.
TEST_F(fetch_url_text_test, over_ipv6)
{
    http_test_server server("::1", 0, http_test_server::ok("2001:db8::7\n"));
    http_test_server missing("::1", 0, http_test_server::status(404, "Not Found", "no\n"));
    http_test_server silent("::1", 0, http_test_server::silent());
    for (auto* s : {&server, &missing, &silent})
        ASSERT_TRUE(s->listening());
    const wxString url = wxString::Format("http://[::1]:%u/", server.port());
    EXPECT_EQ(fetch_url_text(url, 10, true), "2001:db8::7");
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string request = server.requests()[0];
    EXPECT_EQ(request.rfind("GET / HTTP/1.", 0), 0u) << request;
    EXPECT_NE(request.find(wxString::Format("\r\nHost: [::1]:%u\r\n", server.port()).ToStdString()),
              std::string::npos)
        << request;
    EXPECT_EQ(fetch_url_text(wxString::Format("http://[::1]:%u/", missing.port()), 10, true), "");
    EXPECT_EQ(fetch_url_text(wxString::Format("http://[::1]:%u/", silent.port()), 1, true), "");
    for (const wxString url : {"http://[::1/", "http://[]:80/", "http://[::1]x/", "http://[::1]:/",
                               "http://[::1]:99999/", "https://[::1]/", "http://", "not a url"})
        EXPECT_EQ(fetch_url_text(url, 10, true), "") << url;
}

}  // namespace
