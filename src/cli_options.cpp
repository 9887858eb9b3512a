#include "cli_options.h"

#include <cmath>
#include <cstdlib>

#include "tcp_port.h"

const char* const cli_usage =
    "usage: pathfinch-cli [-4|-6] [-v] [--no-lookup] [--port N] [--wait SECONDS] [--rounds N] "
    "[--multipath] "
    "[--interval SECONDS] "
    "[--format table|csv|json] [--csv FILE] HOST (--help for more)";

namespace {

bool parse_wait(const char* text, double& seconds)
{
    char* end = nullptr;
    seconds = std::strtod(text, &end);
    return end != text && *end == '\0' && seconds > 0 && std::isfinite(seconds);
}

bool parse_rounds(const char* text, int& rounds)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 100000000) return false;
    rounds = static_cast<int>(value);
    return true;
}

bool parse_interval(const char* text, double& seconds)
{
    char* end = nullptr;
    seconds = std::strtod(text, &end);
    return end != text && *end == '\0' && seconds >= 0.1 && seconds <= 60;
}

bool parse_format(const std::string& text, output_format& format)
{
    if (text == "table")
        format = output_format::table;
    else if (text == "csv")
        format = output_format::csv;
    else if (text == "json")
        format = output_format::json;
    else
        return false;
    return true;
}

}  // namespace

bool parse_arguments(int argc, char** argv, cli_options& options, std::string& message)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool has_value = i + 1 < argc;
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            return true;
        }
        if (argument == "--no-lookup" || argument == "-n") {
            options.lookups = false;
        } else if (argument == "--multipath") {
            options.multipath = true;
        } else if (argument == "--helper") {
            options.helper = true;
        } else if (argument == "-4" || argument == "-6") {
            options.family = argument == "-4" ? 4 : 6;
        } else if (argument == "--verbose" || argument == "-v") {
            options.verbose = true;
        } else if (argument == "--port") {
            const std::optional<uint16_t> port =
                has_value ? parse_tcp_port(argv[++i]) : std::nullopt;
            if (!port) {
                message = std::string("pathfinch-cli: --port: ") + tcp_port_rule;
                return false;
            }
            options.port = *port;
        } else if (argument == "--rounds" && has_value) {
            if (!parse_rounds(argv[++i], options.rounds)) {
                message = "pathfinch-cli: --rounds needs a whole number, 0 for rounds until Ctrl-C";
                return false;
            }
        } else if (argument == "--interval" && has_value) {
            if (!parse_interval(argv[++i], options.interval)) {
                message = "pathfinch-cli: --interval needs seconds from 0.1 to 60";
                return false;
            }
        } else if (argument == "--wait" && has_value) {
            if (!parse_wait(argv[++i], options.wait_seconds)) {
                message = "pathfinch-cli: --wait needs a positive number of seconds";
                return false;
            }
        } else if (argument == "--format" && has_value) {
            if (!parse_format(argv[++i], options.format)) {
                message = "pathfinch-cli: --format is table or json or csv";
                return false;
            }
        } else if (argument == "--csv" && has_value) {
            options.csv_path = argv[++i];
        } else if (argument.size() > 1 && argument[0] == '-') {
            message = cli_usage;
            return false;
        } else if (options.host.empty()) {
            options.host = argument;
        } else {
            message = cli_usage;
            return false;
        }
    }
    if (options.host.empty()) {
        message = cli_usage;
        return false;
    }
    return true;
}

std::string cli_help_text()
{
    return "Usage:\n"
           "  pathfinch-cli [-4|-6] [-v] [--no-lookup] [--port N] [--wait SECONDS]\n"
           "                [--rounds N] [--interval SECONDS] [--multipath]\n"
           "                [--format table|csv|json]\n"
           "                [--csv FILE] HOST\n"
           "Traces the route to HOST with one burst of TCP SYN probes to port 80 and ICMP\n"
           "echo requests, TTL 1 to 29, and names every hop's address, host name,\n"
           "location, network owner, round-trip time and autonomous system (a \"*\"\n"
           "in the table marks a hop where the route enters another one).\n"
           "HOST is a name, an IPv4 address or an IPv6 address; a name is traced over\n"
           "IPv4 when it has an IPv4 address, else over IPv6.\n"
           "Options:\n"
           "  -4  -6                 Trace over IPv4 only, or over IPv6 only\n"
           "  --port N               Send the TCP probes to port N, 1 to 65535 (default\n"
           "                         80); the table's title and the JSON name any other\n"
           "  -n  --no-lookup        Do not look up host names, whois data or this\n"
           "                         machine's public address (locations and AS\n"
           "                         numbers still come from the databases beside\n"
           "                         the program)\n"
           "  --wait SECONDS         Give up after SECONDS (default 10), also on\n"
           "                         lookups still running; the trace itself ends once\n"
           "                         every hop up to the destination (or up to a hop\n"
           "                         that answered \"unreachable\") has answered, or\n"
           "                         0.5 s after that answer\n"
           "  --rounds N             Send N rounds of probes, one every --interval, and\n"
           "                         report loss, average, best and worst round-trip\n"
           "                         time and jitter per hop; 0 sends rounds until\n"
           "                         Ctrl-C. 1 (default): one burst. Ctrl-C ends any\n"
           "                         trace and prints what it found\n"
           "  --interval SECONDS     Between rounds, 0.1 to 60 (default 1). A round\n"
           "                         waits for its answers for 3 s or the interval if\n"
           "                         longer; below 1 s routers that limit their ICMP\n"
           "                         answers may show loss that is not on the path\n"
           "  --multipath            Discover every branch of the equal-cost paths on\n"
           "                         the way (IPv4): TCP probes of many flows, each\n"
           "                         one source port, until each hop was tried with\n"
           "                         enough of them; the table lists every router per\n"
           "                         hop, JSON adds \"links\" and \"probes_sent\"\n"
           "  --format table         An aligned table (default); on a terminal it fills\n"
           "                         in as answers and lookups arrive\n"
           "  --format csv           The window's CSV export: 30 lines, no header\n"
           "  --format json          Every reply in arrival order and the merged hops,\n"
           "                         each with the routers that answered there\n"
           "                         (\"addresses\") and the one of each probe kind\n"
           "                         (\"tcp\", \"icmp\"); with rounds, per kind figures,\n"
           "                         and \"rounds\" and \"route_changes\"\n"
           "  --csv FILE             Also write the CSV export to FILE\n"
           "  --helper               Send and capture through pathfinch-probe even\n"
           "                         when this program could do it itself\n"
           "  -v  --verbose          Engine log lines on standard error, prefixed\n"
           "                         \"log: \"; without it they are shown only when the\n"
           "                         trace could not run\n"
           "  -h  --help             Read this help and exit\n"
           "Exit status: 0 the destination answered over TCP, 1 it did not, 2 bad usage,\n"
           "a host that does not resolve, a destination that cannot be traced (loopback,\n"
           "broadcast, multicast or reserved addresses, this machine's own addresses),\n"
           "missing privileges or an engine that is not ready.\n"
           "Probes are sent and answers captured by pathfinch-probe beside this program,\n"
           "which alone needs the capability, given once with\n"
           "  setcap cap_net_raw=ep pathfinch-probe\n"
           "(as root, this program captures itself)\n"
           "\n"
           "Arguments:\n"
           "  HOST                   The host name or IPv4 address to trace\n";
}
