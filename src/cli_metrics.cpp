/*
 * Starts the server, then sits between the event loop and it: a closed round only updates figures
 * and sets a flag, and tick() later turns them into text and publishes it.
 */
#include "cli_metrics.h"

std::unique_ptr<cli_metrics> start_metrics(const cli_options& options, std::string& error)
{
    auto server = std::make_unique<metrics_server>();
    std::string reason;
    if (!server->start(options.metrics_address, options.metrics_port, options.metrics_ipv6,
                       reason)) {
        error = "pathfinch-cli: --metrics cannot listen on " + options.metrics_address + " port " +
                std::to_string(options.metrics_port) + ": " + reason;
        return nullptr;
    }
    // Same order as the engine's targets is needed, since tick() pairs names and sessions by
    // index.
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
    // The session is recognised by its address, so a copy of it would match no target.
    for (int t = 0; t < engine.target_count(); ++t)
        if (&engine.session(t) == &session) {
            metrics_.round_closed(t, session, round);
            changed_ = true;
        }
}

void cli_metrics::tick(const pathfinch& engine)
{
    const auto now = std::chrono::steady_clock::now();
    // A change that comes too early keeps changed_ set, so a later tick publishes it.
    if (!changed_ || now - published_ < std::chrono::milliseconds(500)) return;
    std::vector<metrics_target> targets;
    for (int t = 0; t < engine.target_count() && t < static_cast<int>(names_.size()); ++t)
        targets.push_back({names_[t], &engine.session(t)});
    server_->publish(metrics_.text(targets));
    changed_ = false;
    published_ = now;
}
