/*
 * Turns the text of a small YAML-like configuration into a web_config, and checks passwords
 * against bcrypt hashes. The parser walks the lines once: an unindented key opens one of two
 * sections, and the indented lines below it fill that section. The first bad line ends the parse
 * with its number in the error. The result is to be used only after true, since a failed parse
 * leaves in it what earlier lines had set.
 */
#include "web_config.h"

#include <crypt.h>

#include <cctype>
#include <cstring>
#include <memory>

namespace {

// Takes \r off the end only, so that the line end of a CRLF file does not become part of a value.
std::string trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A scalar: plain, 'single' or "double" quoted (no escapes but '' and \"),
// with a trailing # comment cut off a plain one. False when a quote is
// left open.
bool scalar(const std::string& raw, std::string& value)
{
    const std::string text = trim(raw);
    if (text.empty() || (text[0] != '\'' && text[0] != '"')) {
        // A # begins a comment only after a space: web.crt # new gives web.crt, while a#b stays
        // whole.
        const size_t comment = text.find(" #");
        value = trim(text.substr(0, comment));
        return true;
    }
    const char quote = text[0];
    value.clear();
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] == quote) {
            if (quote == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
                value += '\'';
                ++i;
                continue;
            }
            // After the closing quote only blanks or a comment may follow; other text makes the
            // scalar fail just as an open quote does.
            const std::string rest = trim(text.substr(i + 1));
            return rest.empty() || rest[0] == '#';
        }
        // The backslash is dropped and the next character taken as it is, so \n gives the letter
        // n, not a line break.
        if (quote == '"' && text[i] == '\\' && i + 1 < text.size())
            ++i;
        value += text[i];
    }
    return false;
}

std::string in_directory(const std::string& directory, const std::string& file)
{
    // An empty name stays empty, so that the check for a missing file in parse_web_config still
    // sees it.
    if (file.empty() || file[0] == '/' || directory.empty())
        return file;
    return directory + "/" + file;
}

struct line_parts {
    size_t indent = 0;
    std::string key;
    std::string value;
};

bool split_line(const std::string& line, line_parts& parts, std::string& error)
{
    // parse_lines has skipped blank lines, so a character other than a space exists; without one
    // the index below would be out of range.
    parts.indent = line.find_first_not_of(' ');
    if (line[parts.indent] == '\t') {
        error = "a tab in the indentation";
        return false;
    }
    const std::string body = trim(line);
    // The first colon followed by a space splits the line, so the value may hold more of them. A
    // colon at the very end gives an empty value, as in a section's own line.
    size_t colon = body.find(": ");
    if (colon == std::string::npos && !body.empty() && body.back() == ':')
        colon = body.size() - 1;
    if (colon == std::string::npos || colon == 0) {
        error = "not a \"key: value\" line: " + body.substr(0, 60);
        return false;
    }
    if (!scalar(body.substr(0, colon), parts.key) || !scalar(body.substr(colon + 1), parts.value)) {
        error = "a quote left open: " + body.substr(0, 60);
        return false;
    }
    return true;
}

bool set_tls_key(const line_parts& parts, const std::string& directory, web_config& config,
                 std::string& error)
{
    if (parts.key == "cert_file") {
        config.cert_file = in_directory(directory, parts.value);
    } else if (parts.key == "key_file") {
        config.key_file = in_directory(directory, parts.value);
    } else {
        error = "tls_server_config." + parts.key + " is not supported";
        return false;
    }
    return true;
}

bool add_user(const line_parts& parts, web_config& config, std::string& error)
{
    if (!is_bcrypt_hash(parts.value)) {
        error = "basic_auth_users." + parts.key + " is not a bcrypt hash ($2y$...)";
        return false;
    }
    for (const auto& user : config.users)
        if (user.first == parts.key) {
            error = "basic_auth_users." + parts.key + " is there twice";
            return false;
        }
    config.users.emplace_back(parts.key, parts.value);
    return true;
}

bool parse_lines(const std::string& text, const std::string& directory, web_config& config,
                 std::string& error)
{
    std::string section;
    size_t start = 0;
    int number = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        // For the last line end is text.size(), so start goes one past it and the loop ends.
        start = end + 1;
        ++number;
        const std::string body = trim(line);
        if (body.empty() || body[0] == '#' || body == "---")
            continue;
        line_parts parts;
        std::string why;
        bool ok = split_line(line, parts, why);
        // Any indentation above 0 puts a line in the current section; its depth is not compared
        // with that of other lines.
        if (ok && parts.indent == 0) {
            section = parts.key;
            if (section != "tls_server_config" && section != "basic_auth_users") {
                why = section + " is not supported";
                ok = false;
            } else if (!parts.value.empty() && parts.value != "{}") {
                why = section + " needs its keys on the lines below it";
                ok = false;
            }
        } else if (ok && section.empty()) {
            why = "an indented line outside a section";
            ok = false;
        } else if (ok && section == "tls_server_config") {
            ok = set_tls_key(parts, directory, config, why);
        } else if (ok) {
            // Only basic_auth_users is left here, since an unknown section name has already ended
            // the parse.
            ok = add_user(parts, config, why);
        }
        if (!ok) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
    }
    return true;
}

}  // namespace

bool parse_web_config(const std::string& text, const std::string& directory, web_config& config,
                      std::string& error)
{
    config = web_config{};
    if (text.find('\0') != std::string::npos) {
        error = "not a text file";
        return false;
    }
    if (!parse_lines(text, directory, config, error))
        return false;
    // True when exactly one of the two is set; a configuration with neither passes.
    if (config.cert_file.empty() != config.key_file.empty()) {
        error = "tls_server_config needs both cert_file and key_file";
        return false;
    }
    return true;
}

// Checks the form only: 7 characters of prefix, such as $2y$10$, and 53 more make 60. The
// characters after the prefix are not looked at.
bool is_bcrypt_hash(const std::string& hash)
{
    // $2?$NN$ then 53 characters of salt and digest.
    return hash.size() == 60 && hash[0] == '$' && hash[1] == '2' &&
           (hash[2] == 'a' || hash[2] == 'b' || hash[2] == 'y') && hash[3] == '$' &&
           std::isdigit(static_cast<unsigned char>(hash[4])) &&
           std::isdigit(static_cast<unsigned char>(hash[5])) && hash[6] == '$';
}

bool bcrypt_matches(const std::string& password, const std::string& hash)
{
    // crypt_rn reads a C string, so a password with a NUL inside would be compared only up to it.
    if (!is_bcrypt_hash(hash) || password.find('\0') != std::string::npos)
        return false;
    // Each call has its own work area, so that calls on several threads do not share state; it is
    // large, hence the heap.
    auto data = std::make_unique<crypt_data>();
    // The stored hash serves as the setting: its prefix and salt make the same password give the
    // same hash again.
    const char* result = crypt_rn(password.c_str(), hash.c_str(), data.get(), sizeof *data);
    // The equal length keeps the loop below within both strings.
    if (result == nullptr || std::strlen(result) != hash.size())
        return false;
    // Differences are gathered over the whole length without an early exit, so the loop's time
    // does not tell where the first mismatch is.
    unsigned char difference = 0;
    for (size_t i = 0; i < hash.size(); ++i)
        difference |= static_cast<unsigned char>(result[i] ^ hash[i]);
    return difference == 0;
}
