// The command line of pathfinch-cli.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "alert_rules.h"
#include "discovery_strategy.h"
#include "probe_constants.h"

enum class output_format { table, csv, json };

struct cli_options {
    double wait_seconds = 10.0;
    output_format format = output_format::table;
    bool lookups = true;   // reverse names, whois and the public address
    std::string csv_path;  // also write the CSV file here when not empty
    std::string host;
    std::vector<std::string> more_hosts;  // traced at once with host
    int max_pps = 1000;    // probes a second the whole process sends at most
    // --metrics ADDR:PORT: serve /metrics there (needs --rounds 0).
    bool metrics = false;
    std::string metrics_address;
    uint16_t metrics_port = 0;
    bool metrics_ipv6 = false;
    // --web-config FILE: TLS and basic authentication of /metrics.
    std::string web_config_path;
    bool help = false;
    bool helper = false;   // probe through pathfinch-probe even with own rights
    int rounds = 1;        // 1: one burst; 0: rounds until interrupted
    bool multipath = false;  // discover every branch of equal-cost paths
    bool path_mtu = false;   // --mtu: search the path MTU after the trace
    double confidence = default_multipath_confidence;  // of --multipath's stopping rule, per hop
    double interval = 1.0; // seconds between rounds
    bool verbose = false;  // engine log lines on standard error
    int family = 0;        // 4 or 6 forces IPv4 or IPv6; 0 lets the name choose
    uint16_t port = default_destination_port;  // of the TCP probes
    uint16_t udp_port = 0;  // --udp: of a UDP probe at every TTL; 0 none
    std::string save_path;  // keep the trace in this file as it goes on
    std::string open_path;  // print this saved trace instead of tracing
    std::vector<alert_rule> alerts;  // told as rounds close
    std::string alert_exec;          // run through /bin/sh for each alert
};

// The one-line reminder printed for bad usage.
extern const char* const cli_usage;

// False with a one-line message for bad usage. --help ends the parse with
// `help` set and no host needed.
bool parse_arguments(int argc, char** argv, cli_options& options, std::string& message);

// What --help prints.
std::string cli_help_text();
