// pathfinch-cli --metrics: follows the targets' closed rounds and publishes
// their exposition text to the /metrics server, at most twice a second.
// --web-config names the server's TLS key and certificate and its users.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "cli_options.h"
#include "metrics_server.h"
#include "pathfinch.h"
#include "target_metrics.h"

class cli_metrics;

// Binds the server that --metrics names, before anything is sent; null with
// the one line to print when it cannot listen there.
std::unique_ptr<cli_metrics> start_metrics(const cli_options& options, std::string& error);

class cli_metrics {
public:
    cli_metrics(std::unique_ptr<metrics_server> server, std::vector<std::string> names);

    // On the event loop's thread.
    void round_closed(const pathfinch& engine, const trace_session& session, int round);
    // Publishes at most twice a second; the server's lines about clients
    // it closed, to print.
    std::vector<std::string> tick(const pathfinch& engine);

private:
    std::unique_ptr<metrics_server> server_;
    std::vector<std::string> names_;
    target_metrics metrics_;
    bool changed_ = true;
    std::chrono::steady_clock::time_point published_{};
};
