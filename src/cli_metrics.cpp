/*
 * Sets up the /metrics server and keeps its text up to date. start_metrics gathers the web
 * configuration, starts the server and pairs it with the target names. After that round_closed
 * feeds target_metrics and marks a change, and tick turns the marked change into one new text for
 * the server.
 */
#include "cli_metrics.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace {

bool read_whole(const std::string& path, std::string& text, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool read_web_config(const std::string& path, web_config& config, std::string& error)
{
    std::string text;
    if (!read_whole(path, text, error))
        return false;
    const size_t slash = path.rfind('/');
    // A path without a slash gives ".", "/web.yml" gives "/" and "/etc/web.yml" gives "/etc".
    const std::string directory = slash == std::string::npos ? "."
                                  : slash == 0               ? "/"
                                                             : path.substr(0, slash);
    if (!parse_web_config(text, directory, config, error))
        return false;
    // The key and certificate are read only when the configuration asks for TLS; the first file
    // that fails leaves its reason in error.
    return !config.tls() || (read_whole(config.key_file, config.key_pem, error) &&
                             read_whole(config.cert_file, config.cert_pem, error));
}

}  // namespace

std::unique_ptr<cli_metrics> start_metrics(const cli_options& options, std::string& error)
{
    web_config web;
    std::string reason;
    // Read before the server starts, so a bad configuration ends the start with no port bound.
    if (!options.web_config_path.empty() &&
        !read_web_config(options.web_config_path, web, reason)) {
        error = "pathfinch-cli: --web-config " + options.web_config_path + ": " + reason;
        return nullptr;
    }
    auto server = std::make_unique<metrics_server>();
    if (!server->start(options.metrics_address, options.metrics_port, options.metrics_ipv6, web,
                       reason)) {
        error = "pathfinch-cli: --metrics cannot listen on " + options.metrics_address + " port " +
                std::to_string(options.metrics_port) + ": " + reason;
        return nullptr;
    }
    // The same order as the engine's target numbers: tick pairs names_[t] with session(t).
    std::vector<std::string> names{options.host};
    names.insert(names.end(), options.more_hosts.begin(), options.more_hosts.end());
    return std::make_unique<cli_metrics>(std::move(server), std::move(names));
}

cli_metrics::cli_metrics(std::unique_ptr<metrics_server> server, std::vector<std::string> names)
    : server_(std::move(server)), names_(std::move(names))
{
}

void cli_metrics::round_closed(const pathfinch& engine, const trace_session& session, int round)
{
    // The target's number is found by the session's address, so a copy of a session would match
    // none.
    for (int t = 0; t < engine.target_count(); ++t)
        if (&engine.session(t) == &session) {
            metrics_.round_closed(t, session, round);
            changed_ = true;
        }
}

std::vector<std::string> cli_metrics::tick(const pathfinch& engine)
{
    const auto now = std::chrono::steady_clock::now();
    // A change that comes too early stays marked: published at 10.0 s and changed at 10.2 s, it
    // waits for the first tick from 10.5 s on.
    if (changed_ && now - published_ >= std::chrono::milliseconds(500)) {
        std::vector<metrics_target> targets;
        for (int t = 0; t < engine.target_count() && t < static_cast<int>(names_.size()); ++t)
            targets.push_back({names_[t], &engine.session(t)});
        server_->publish(metrics_.text(targets));
        changed_ = false;
        published_ = now;
    }
    return server_->take_log();
}
