/*
 * Turns the command line into a cli_options, or into one message that says why it cannot be run.
 * parse_arguments walks the arguments once, with a small parser for each kind of value, and stops
 * at the first bad one. Only then does it check how the options go together, so they may be given
 * in any order. Rules about rounds, branches, UDP and path MTU come from measurement_conflict,
 * udp_conflict and path_mtu_conflict, which answer with an empty text when nothing is wrong.
 * Nothing is opened or sent here; the caller prints the message and picks the exit status.
 */
#include "cli_options.h"

#include <cmath>
#include <cstdlib>

#include "listen_address.h"
#include "measurement_rules.h"
#include "probe_pacer.h"
#include "probe_constants.h"
#include "tcp_port.h"

// Given as the whole message when an option is unknown or HOST, --open and --save do not fit
// together. The pieces join into a single line, so each one that is followed by another ends in a
// space.
const char* const cli_usage =
    "usage: pathfinch-cli [-4|-6] [-v] [--no-lookup] [--port N] [--udp PORT] [--wait SECONDS] "
    "[--rounds N] "
    "[--multipath [--confidence PERCENT]] [--mtu] "
    "[--interval SECONDS] "
    "[--format table|csv|json] [--csv FILE] [--save FILE] [--alert RULE]... [--alert-exec CMD] "
    "[--max-pps N] [--metrics ADDR:PORT] HOST... | --open FILE (--help for more)";

namespace {

// Takes the text only when strtod used all of it: "5s" stops at the "s" and an empty text leaves
// end at its start. isfinite turns away "inf" and values too large for a double, such as "1e999";
// "nan" already fails the comparison with 0. strtod follows the current C locale's decimal sign.
bool parse_wait(const char* text, double& seconds)
{
    char* end = nullptr;
    seconds = std::strtod(text, &end);
    return end != text && *end == '\0' && seconds > 0 && std::isfinite(seconds);
}

// The upper bound also deals with overflow: strtol answers LONG_MAX for a number too large for a
// long, which is over 100000000 and so refused. What passes fits an int, and rounds is left as it
// was when the text is refused. 0 is a valid value and stands for rounds without an end.
bool parse_rounds(const char* text, int& rounds)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 100000000) return false;
    rounds = static_cast<int>(value);
    return true;
}

// Both ends of the range are allowed. "nan" fails both comparisons and "inf" the upper one, so no
// separate check for finite values is needed as in parse_wait. The out value is written even when
// the text is refused, so callers must look at the result first.
bool parse_interval(const char* text, double& seconds)
{
    char* end = nullptr;
    seconds = std::strtod(text, &end);
    return end != text && *end == '\0' && seconds >= 0.1 && seconds <= 60;
}

// Unlike --rounds, 0 is refused here, so there is no way to ask for an unlimited rate. The check
// against max_probe_rate comes before the cast, while the value is still a long.
bool parse_max_pps(const char* text, int& rate)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > max_probe_rate) return false;
    rate = static_cast<int>(value);
    return true;
}

// The names must match exactly, in lower case; format keeps its value when none does.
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

// Returns false with message set when the program cannot run as asked, and options may then be
// half filled, so the caller must not use them. An option given twice keeps its last value, except
// --alert, which adds a rule each time. On success message carries nothing to print.
bool parse_arguments(int argc, char** argv, cli_options& options, std::string& message)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Options that need a value test this in their condition. As the last argument such an
        // option matches no branch of its own and falls to the one for unknown options, which
        // answers with the usage line. The next argument is taken as the value even when it starts
        // with a dash: "--csv -n" names a file "-n".
        const bool has_value = i + 1 < argc;
        // Returns at once, so arguments after it are not read and the checks below the loop are
        // skipped: "--help" alone is fine without a HOST. A bad argument before it is still
        // reported first.
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            return true;
        }
        if (argument == "--no-lookup" || argument == "-n") {
            options.lookups = false;
        } else if (argument == "--mtu") {
            options.path_mtu = true;
        } else if (argument == "--multipath") {
            options.multipath = true;
        } else if (argument == "--confidence" && has_value) {
            char* end = nullptr;
            const double percent = std::strtod(argv[++i], &end);
            // Written as a negated range so that "nan", for which both comparisons are false, is
            // refused too. argv[i] is already the value here, since the line above moved i on.
            if (end == argv[i] || *end != '\0' || !(percent >= 50.0 && percent <= 99.99)) {
                message = "pathfinch-cli: --confidence is a percentage from 50 to 99.99";
                return false;
            }
            // Kept as a fraction: 99.6 becomes 0.996.
            options.confidence = percent / 100.0;
        } else if (argument == "--helper") {
            options.helper = true;
        } else if (argument == "-4" || argument == "-6") {
            // The two do not conflict; with "-4 -6" the later one decides and the family is 6.
            options.family = argument == "-4" ? 4 : 6;
        } else if (argument == "--verbose" || argument == "-v") {
            options.verbose = true;
        } else if (argument == "--port") {
            // A missing value is handled in the branch itself, unlike most options here: it gives
            // an empty optional, and the message then states the rule for ports instead of the
            // usage line. The value is consumed only when there is one, so argv is not read past
            // its end.
            const std::optional<uint16_t> port =
                has_value ? parse_tcp_port(argv[++i]) : std::nullopt;
            if (!port) {
                message = std::string("pathfinch-cli: --port: ") + tcp_port_rule;
                return false;
            }
            options.port = *port;
        } else if (argument == "--udp") {
            const std::optional<uint16_t> port =
                has_value ? parse_tcp_port(argv[++i]) : std::nullopt;
            if (!port) {
                message = "pathfinch-cli: --udp: the port is a whole number from 1 to 65535";
                return false;
            }
            options.udp_port = *port;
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
        } else if (argument == "--max-pps" && has_value) {
            if (!parse_max_pps(argv[++i], options.max_pps)) {
                message = "pathfinch-cli: --max-pps needs a whole number of probes a second, 1 to " +
                          std::to_string(max_probe_rate);
                return false;
            }
        } else if (argument == "--metrics" && has_value) {
            options.metrics = true;
            // The address, the port and the IPv6 flag are filled in by one call and belong
            // together; start_metrics passes all three to the server. The message below reads
            // argv[i] after this line moved i on, so it quotes the value and not the option.
            if (!parse_listen_address(argv[++i], options.metrics_address, options.metrics_port,
                                      options.metrics_ipv6)) {
                message = std::string("pathfinch-cli: --metrics needs ADDRESS:PORT (an IPv4 "
                                      "address, or [IPv6]), not ") + argv[i];
                return false;
            }
        } else if (argument == "--web-config" && has_value) {
            options.web_config_path = argv[++i];
        } else if (argument == "--csv" && has_value) {
            options.csv_path = argv[++i];
        } else if (argument == "--save" && has_value) {
            options.save_path = argv[++i];
        } else if (argument == "--open" && has_value) {
            options.open_path = argv[++i];
        } else if (argument == "--alert" && has_value) {
            alert_rule rule;
            // message first receives the parser's own reason and then gets the option's name put
            // in front. A rule is added only after it parsed, so alerts holds complete rules in
            // the order given.
            if (!parse_alert_rule(argv[++i], rule, message)) {
                message = "pathfinch-cli: --alert: " + message;
                return false;
            }
            options.alerts.push_back(rule);
        } else if (argument == "--alert-exec" && has_value) {
            options.alert_exec = argv[++i];
        } else if (argument.size() > 1 && argument[0] == '-') {
            // Reached by unknown options and by known ones that lack their value. A lone "-" has
            // size 1, so it is not caught here and counts as a HOST. There is no "--" to end the
            // options, so a name that starts with a dash cannot be given.
            message = cli_usage;
            return false;
        } else if (options.host.empty()) {
            options.host = argument;
        } else {
            // The first HOST stays apart from the others, so the number of targets is
            // more_hosts.size() + 1 wherever it is needed below.
            options.more_hosts.push_back(argument);
        }
    }
    // A saved trace is printed, not traced again.
    if (options.open_path.empty() == options.host.empty() ||
        (!options.open_path.empty() && !options.save_path.empty())) {
        // Exactly one of HOST and --open must be there: with neither, both empty() calls are true,
        // with both they are false, and in either case they are equal. --save is refused next to
        // --open as well.
        message = cli_usage;
        return false;
    }
    // Only a single round is refused: 0, rounds until stopped, and 2 or more pass. A saved trace
    // closes no rounds while it is printed, so --open is refused whatever --rounds says.
    if (!options.alerts.empty() && (options.rounds == 1 || !options.open_path.empty())) {
        message = "pathfinch-cli: --alert needs --rounds: rules are looked at as rounds close";
        return false;
    }
    // The command runs for alerts, so without a rule it could not start.
    if (!options.alert_exec.empty() && options.alerts.empty()) {
        message = "pathfinch-cli: --alert-exec needs --alert";
        return false;
    }
    // The third value is the number of targets, the first HOST included: "a b c" leaves two in
    // more_hosts and gives 3. The text that comes back has no program name, which is put in front
    // here.
    const std::string conflict = measurement_conflict(options.rounds, options.multipath,
                                                     1 + static_cast<int>(options.more_hosts.size()));
    if (!conflict.empty()) {
        message = "pathfinch-cli: " + conflict;
        return false;
    }
    // Asked whether or not --udp was given, with udp_port as it stands. The text is only the
    // reason, so the option's name is added to it.
    const std::string udp = udp_conflict(options.udp_port, options.multipath,
                                         !options.more_hosts.empty(), true);
    if (!udp.empty()) {
        message = "pathfinch-cli: --udp: " + udp;
        return false;
    }
    // Asked only when --mtu was given, so the other options are not held to its rules. Its last
    // argument is true when --helper was not asked for; it does not tell whether this program
    // could capture by itself.
    if (options.path_mtu) {
        const std::string mtu_conflict =
            path_mtu_conflict(options.rounds, options.multipath,
                              1 + static_cast<int>(options.more_hosts.size()), !options.helper);
        if (!mtu_conflict.empty()) {
            message = "pathfinch-cli: " + mtu_conflict;
            return false;
        }
    }
    if (options.multipath && !options.open_path.empty()) {
        message = "pathfinch-cli: --open shows the file's own trace, with or without branches: "
                  "--multipath is not for it";
        return false;
    }
    // The file describes the /metrics server, and start_metrics, which reads it, is called only
    // with --metrics. Without this check the file would be ignored without a word.
    if (!options.web_config_path.empty() && !options.metrics) {
        message = "pathfinch-cli: --web-config needs --metrics";
        return false;
    }
    // Any fixed number of rounds is refused, the single burst included, so --metrics has to come
    // with an explicit --rounds 0 unless rounds already is 0.
    if (options.metrics && options.rounds != 0) {
        message = "pathfinch-cli: --metrics needs --rounds 0 (rounds until stopped)";
        return false;
    }
    // more_hosts leaves out the first HOST, hence >= and not >. With the 10000 that the help text
    // names, 9999 further HOSTs make 10000 and pass, while 10000 further ones make 10001 and are
    // refused.
    if (options.more_hosts.size() >= static_cast<size_t>(target_limit)) {
        message = "pathfinch-cli: at most " + std::to_string(target_limit) + " HOSTs at once";
        return false;
    }
    // These outputs and rules belong to a single trace. The table and JSON formats are the ones
    // that can hold several, so they are not listed here.
    if (!options.more_hosts.empty() &&
        (options.format == output_format::csv || !options.csv_path.empty() ||
         !options.save_path.empty() || !options.alerts.empty())) {
        message = "pathfinch-cli: --format csv, --csv, --save and --alert take one HOST";
        return false;
    }
    return true;
}

// Gives the text that main prints on standard output for --help, with status 0. It is typed by
// hand: a new option, default or limit in parse_arguments has to be entered here too, and so does
// a change of max_probe_rate or target_limit, whose values stand here as plain digits although the
// error messages take them from the constants.
std::string cli_help_text()
{
    // One literal made of joined pieces, so each line needs its own "\n". Descriptions start at
    // column 25, and continuation lines are padded with spaces to match.
    return "Usage:\n"
           "  pathfinch-cli [-4|-6] [-v] [--no-lookup] [--port N] [--udp PORT]\n"
           "                [--wait SECONDS]\n"
           "                [--rounds N] [--interval SECONDS] [--multipath]\n"
           "                [--format table|csv|json]\n"
           "                [--csv FILE] [--save FILE] [--alert RULE]... [--alert-exec CMD]\n"
           "                [--max-pps N] [--metrics ADDR:PORT] HOST...\n"
           "  pathfinch-cli [--format table|csv|json] [--csv FILE] --open FILE\n"
           "Traces the route to HOST with one burst of TCP SYN probes to port 80 and ICMP\n"
           "echo requests, TTL 1 to 29, and names every hop's address, host name,\n"
           "location, network owner, round-trip time and autonomous system (a \"*\"\n"
           "in the table marks a hop where the route enters another one).\n"
           "HOST is a name, an IPv4 address or an IPv6 address; a name is traced over\n"
           "IPv4 when it has an IPv4 address, else over IPv6.\n"
           "Several HOSTs of one family are traced at once, one table or JSON object each\n"
           "({\"traces\": [...]}); with --rounds, a router that answers at the same hop\n"
           "for several of them is probed by one at a time, at most once a second,\n"
           "and its figures are those of every target that shares it (marked shared).\n"
           "Options:\n"
           "  -4  -6                 Trace over IPv4 only, or over IPv6 only\n"
           "  --port N               Send the TCP probes to port N, 1 to 65535 (default\n"
           "                         80); the table's title and the JSON name any other\n"
           "  --udp PORT             Also send a UDP probe to PORT at every TTL (to 443\n"
           "                         shaped as a QUIC Initial): the JSON's \"udp\" of each\n"
           "                         hop and the findings tell where UDP stops while\n"
           "                         TCP or echo goes on, and whether PORT is open\n"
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
           "                         the way: TCP probes of many flows, each one source\n"
           "                         port (and IPv6 flow label), until each hop was\n"
           "                         tried with enough of them; the table lists every\n"
           "                         router per hop, JSON adds \"links\" and\n"
           "                         \"probes_sent\"; several HOSTs are discovered in\n"
           "                         turn. With --rounds (one HOST) the discovery's\n"
           "                         branches are then watched round by round: each\n"
           "                         branch router's loss and time, and those of the\n"
           "                         flows through it to the destination\n"
           "  --confidence PERCENT   How sure --multipath is, at each hop, that no\n"
           "                         router is left unseen when it stops (default 99.6)\n"           "  --mtu                  Once the path is known, find the largest packet\n"
           "                         that reaches the destination (TCP SYNs with\n"
           "                         payload, don't fragment set) and the hop where\n"
           "                         larger ones stop, and whether its router says so\n"
           "                         or drops them silently (a black hole); JSON adds\n"
           "                         \"path_mtu\"\n"
           "  --format table         An aligned table (default); on a terminal it fills\n"
           "                         in as answers and lookups arrive\n"
           "  --format csv           The window's CSV export: 30 lines, no header\n"
           "  --format json          Every reply in arrival order and the merged hops,\n"
           "                         each with the routers that answered there\n"
           "                         (\"addresses\") and the one of each probe kind\n"
           "                         (\"tcp\", \"icmp\"); with rounds, per kind figures,\n"
           "                         and \"rounds\" and \"route_changes\"\n"
           "  --csv FILE             Also write the CSV export to FILE (one HOST only)\n"
           "  --save FILE            Keep the trace in FILE (a .pftrace file): every\n"
           "                         answer, lookup, round and log line, rewritten\n"
           "                         whole after each round and at the end\n"
           "  --open FILE            Print the trace saved in FILE as it was printed\n"
           "                         when it ended, in any --format; sends nothing and\n"
           "                         needs no privileges. A file that cannot be read\n"
           "                         ends with status 2 and one line\n"
           "  --alert RULE           With --rounds, tell on standard error when RULE\n"
           "                         starts to hold (again at most once a minute):\n"
           "                         loss>N    over N percent loss at the destination\n"
           "                                   over the last 10 rounds\n"
           "                         loss>N@H  the same at hop H\n"
           "                         rtt>N     the destination's average round-trip\n"
           "                                   time over the last 10 rounds above N ms\n"
           "                         route-change  a hop answered from a new address\n"
           "                         unreachable   a round got no answer from the\n"
           "                                   destination\n"
           "                         May be given more than once\n"
           "  --alert-exec CMD       Also run CMD through /bin/sh for each alert, with\n"
           "                         PATHFINCH_ALERT (the text), PATHFINCH_TARGET (HOST)\n"
           "                         and PATHFINCH_HOP (empty when none) set; the trace\n"
           "                         does not wait for it, and it is killed after 10 s\n"
           "  --max-pps N            Send at most N probes a second in all (default\n"
           "                         1000, at most 5800); rounds of many targets then\n"
           "                         take longer\n"
           "  --metrics ADDR:PORT    With --rounds 0: serve the figures of every target\n"
           "                         for Prometheus at http://ADDR:PORT/metrics (only\n"
           "                         there; [ADDR] for IPv6). SIGTERM or Ctrl-C end it\n"
           "                         with status 0\n"
           "  --web-config FILE      With --metrics: TLS and basic authentication from\n"
           "                         FILE, an exporter's web configuration (YAML)\n"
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
           "  HOST...                The host names or addresses to trace (at most 10000)\n";
}
