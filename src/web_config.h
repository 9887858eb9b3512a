// The web configuration file of pathfinch-cli --metrics, in the format that
// Prometheus exporters read (--web.config.file):
//
//   tls_server_config:
//     cert_file: server.crt
//     key_file: server.key
//   basic_auth_users:
//     prometheus: $2y$10$...        (a bcrypt hash, never a password)
//
// Only these keys are read; any other one is refused rather than ignored,
// so that a setting that would restrict who may connect is never dropped
// in silence. Relative file names are taken from the file's directory.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct web_config {
    std::string cert_file;
    std::string key_file;
    std::vector<std::pair<std::string, std::string>> users;  // name, bcrypt hash
    std::string key_pem, cert_pem;                           // the files' contents, once read

    bool tls() const { return !cert_file.empty(); }
    bool authentication() const { return !users.empty(); }
};

// `directory` is the file's own directory (for relative file names); false
// with one line in `error` when the text is not a configuration we serve.
bool parse_web_config(const std::string& text, const std::string& directory, web_config& config,
                      std::string& error);

// Whether `password` matches the bcrypt `hash` (through the system's
// crypt library, libxcrypt).
bool bcrypt_matches(const std::string& password, const std::string& hash);
bool is_bcrypt_hash(const std::string& hash);
