// The web configuration file of --metrics: the files an exporter reads are
// read alike, every key not served is refused with its line, and a bcrypt
// hash accepts its password and nothing else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web_config.h"

namespace {

// Made with Python's crypt module (libxcrypt) from "s3cret", cost 4, and
// from "pa:ss w", cost 5 with the $2y$ prefix htpasswd writes.
const std::string s3cret_hash = "$2b$04$abcdefghijklmnopqrstuuLZYjhNQAOdpbzt4WxWlUHjv1wsyH5DG";
// The password behind this hash holds a colon, the character that separates user and password in
// HTTP Basic credentials, and a blank.
const std::string colon_hash = "$2y$05$ABCDEFGHIJKLMNOPQRSTUO2XUQWwFJu7EkWLbcawXpBhXWILyVML6";

TEST(web_config, reads_the_files_an_exporter_reads)
{
    web_config config;
    std::string error;
    // One text mixes the accepted forms: a comment line, the --- marker, a comment after a value,
    // plain, single-quoted and double-quoted text, a quoted key with a blank, and a last line
    // ending in CR LF.
    ASSERT_TRUE(parse_web_config("# TLS and two users\n---\ntls_server_config:\n"
                                 "  cert_file: server.crt   # relative\n"
                                 "  key_file: \"/etc/pathfinch/server key.pem\"\n"
                                 "basic_auth_users:\n  prometheus: '" +
                                     s3cret_hash +
                                     "'\n"
                                     "  \"other user\": " +
                                     colon_hash + "\r\n",
                                 "/etc/pf", config, error))
        << error;
    // A relative path is joined to the directory given as second argument, so server.crt becomes
    // /etc/pf/server.crt; the absolute key path below stays as written.
    EXPECT_EQ(config.cert_file, "/etc/pf/server.crt");
    EXPECT_EQ(config.key_file, "/etc/pathfinch/server key.pem");
    // ASSERT rather than EXPECT, because the lines below index both users and would read past the
    // end of a shorter list.
    ASSERT_EQ(config.users.size(), 2u);
    EXPECT_EQ(config.users[0].first, "prometheus");
    EXPECT_EQ(config.users[0].second, s3cret_hash);
    EXPECT_EQ(config.users[1].first, "other user");
    EXPECT_TRUE(config.tls() && config.authentication());

    // An empty file and an authentication without TLS are both valid.
    ASSERT_TRUE(parse_web_config("", "/etc/pf", config, error));
    // The config still held the files and users of the first parse, so this also checks that a
    // parse replaces the old content instead of adding to it.
    EXPECT_FALSE(config.tls() || config.authentication());
    ASSERT_TRUE(
        parse_web_config("basic_auth_users:\n  p: " + s3cret_hash + "\n", ".", config, error));
    EXPECT_FALSE(config.tls());
    EXPECT_TRUE(config.authentication());
}

TEST(web_config, refuses_what_it_does_not_serve_with_its_line)
{
    const struct {
        // A std::string, since the last case contains NUL bytes. Its length 21 is 19 characters up
        // to the line end, the written NUL and the literal's own terminator.
        std::string text;
        // Compared whole, so wording and line number both count. Lines are numbered from 1, and a
        // missing cert_file or key_file is reported without one.
        std::string error;
    } cases[] = {
        {"tls_server_config:\n  cert_file: a\n  client_ca_file: ca\n  key_file: b\n",
         "line 3: tls_server_config.client_ca_file is not supported"},
        {"http_server_config:\n  http2: false\n", "line 1: http_server_config is not supported"},
        {"tls_server_config:\n  cert_file: a\n",
         "tls_server_config needs both cert_file and key_file"},
        {"basic_auth_users:\n  alice: plaintext\n",
         "line 2: basic_auth_users.alice is not a bcrypt hash ($2y$...)"},
        {"basic_auth_users:\n  alice: $1$abc$def\n",
         "line 2: basic_auth_users.alice is not a bcrypt hash ($2y$...)"},
        {"basic_auth_users:\n  a: " + s3cret_hash + "\n  a: " + s3cret_hash + "\n",
         "line 3: basic_auth_users.a is there twice"},
        {"  cert_file: a\n", "line 1: an indented line outside a section"},
        {"tls_server_config: cert.pem\n",
         "line 1: tls_server_config needs its keys on the lines below it"},
        {"tls_server_config:\n\tcert_file: a\n", "line 2: a tab in the indentation"},
        {"tls_server_config:\n  cert_file 'a'\n",
         "line 2: not a \"key: value\" line: cert_file 'a'"},
        {"tls_server_config:\n  cert_file: 'a\n", "line 2: a quote left open: cert_file: 'a"},
        {std::string("tls_server_config:\n\0", 21), "not a text file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Fresh for each case, so that no message left by the case before can satisfy the
        // comparison.
        web_config config;
        std::string error;
        EXPECT_FALSE(parse_web_config(c.text, ".", config, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(web_config, a_bcrypt_hash_accepts_its_password_only)
{
    const struct {
        // A std::string keeps all 11 bytes of the password with a NUL inside; cut at the NUL it
        // would read s3cret and match.
        std::string password;
        // Malformed hashes must yield a plain false: one is cut to 59 of bcrypt's 60 characters,
        // another is the password itself, which must not pass as a plain text comparison.
        std::string hash;
        bool matches;
    } cases[] = {
        {"s3cret", s3cret_hash, true},
        {"pa:ss w", colon_hash, true},
        {"s3cret ", s3cret_hash, false},
        {"S3cret", s3cret_hash, false},
        {"", s3cret_hash, false},
        {std::string("s3cret\0more", 11), s3cret_hash, false},
        {"s3cret", s3cret_hash.substr(0, 59), false},
        {"s3cret", "s3cret", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password + " " + c.hash);
        EXPECT_EQ(bcrypt_matches(c.password, c.hash), c.matches);
    }
}

}  // namespace
