#include "cli_metrics.h"

cli_metrics::cli_metrics(std::unique_ptr<metrics_server> server, std::vector<std::string> names)
    : server_(std::move(server)), names_(std::move(names))
{
}

void cli_metrics::round_closed(const pathfinch& engine, const trace_session& session)
{
    for (int t = 0; t < engine.target_count(); ++t)
        if (&engine.session(t) == &session) {
            metrics_.round_closed(t, session);
            changed_ = true;
        }
}

void cli_metrics::tick(const pathfinch& engine)
{
    const auto now = std::chrono::steady_clock::now();
    if (!changed_ || now - published_ < std::chrono::milliseconds(500)) return;
    std::vector<metrics_target> targets;
    for (int t = 0; t < engine.target_count() && t < static_cast<int>(names_.size()); ++t)
        targets.push_back({names_[t], &engine.session(t)});
    server_->publish(metrics_.text(targets));
    changed_ = false;
    published_ = now;
}
