/*
 * Turns a saved trace into JSON text and back, refusing on the way back whatever breaks the
 * format's rules. trace_file_text joins a head, one line per report and a fixed end, and the three
 * pieces fit together just as well when they are written one after another. Reading starts in
 * read_trace_file, which looks at size and nesting before it parses; read_document then fills a
 * fresh saved_trace, each report passing read_report and then round_order. The readers give up by
 * exception, which read_trace_file turns into false and a reason. Writer and reader mirror each
 * other key by key, so a change to one needs the same change in the other.
 */
#include "trace_file.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <initializer_list>
#include <limits>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "branch_plan.h"
#include "ip_address.h"
#include "trace_file_fields.h"

namespace {

using namespace trace_file_fields;
using what = trace_report::what;

// Compared before anything else in a file is read, so another name here would shut out the files
// already written.
constexpr const char* format_name = "pathfinch-trace";
// Fits an int with room to spare, so neither the casts of a round read from a file nor
// last_started + 1 can overflow.
constexpr int max_round = 100000000;
// A round stays open for its wait, at most 60 s, while rounds start every
// 0.1 s or more: far fewer than this are ever open at once.
constexpr size_t max_open_rounds = 1024;

// One table serves both directions: report_json looks for the kind, kind_of for the name. A kind
// with no entry would be written without its "kind" key, and reading would then refuse the file.
struct kind_name {
    what kind;
    const char* name;
};
constexpr kind_name kind_names[] = {
    {what::log, "log"},
    {what::destination, "destination"},
    {what::refused, "refused"},
    {what::answer, "answer"},
    {what::lookup, "lookup"},
    {what::round_started, "round_started"},
    {what::round_closed, "round_closed"},
    {what::ended, "ended"},
    {what::path_mtu, "path_mtu"},
    {what::branch_round, "branch_round"},
};
// A watched round sends at most every watched flow at every hop.
constexpr size_t max_branch_probes = watch_flow_limit * (last_hop + 1);

// The position is the value of trace_end: the writer indexes with the enum and the reader casts
// the index back. The order must stay that of the enum, and the loop in read_report counts to the
// same three.
constexpr const char* end_names[] = {"complete", "stopped", "could_not_run"};

std::string utf8(const wxString& text) { return text.utf8_string(); }

// What the router said of itself, only when it said something: a file of
// routers that say nothing is what it always was.
void add_extensions(json& j, const hop_record& a)
{
    const interface_info& in = a.interface;
    // An interface that is not empty gets all four keys, with null for an index, address or MTU
    // that is not known, so the object has one shape however little the router said.
    if (!in.empty()) {
        j["interface"] = {{"name", in.name},
                          {"ifindex", in.ifindex ? json(*in.ifindex) : json(nullptr)},
                          {"address", in.address ? json(address_text(*in.address)) : json(nullptr)},
                          {"mtu", in.mtu ? json(*in.mtu) : json(nullptr)}};
    }
    if (a.mpls.empty()) return;
    json stack = json::array();
    for (const mpls_label& l : a.mpls)
        stack.push_back({{"label", l.label}, {"tc", l.tc}, {"s", l.s}, {"ttl", l.ttl}});
    j["mpls"] = stack;
}

// Gives the part of an answer that comes from the probe; report_json adds the location and AS
// afterwards. That happens for hop 0 too, which is why read_answer expects those keys even of the
// local machine.
json answer_json(const trace_report& r)
{
    const hop_record& a = r.record;
    json j{{"hop", a.hop}, {"address", utf8(a.address)}};
    if (a.hop == 0) return j;  // the local machine: its address alone
    j["round"] = r.round;
    j["tcp"] = a.tcp_reply;
    j["icmp"] = a.icmp_reply;
    j["rtt_ms"] = a.rtt_ms;
    j["tcp_unreachable"] = a.tcp_unreachable;
    j["icmp_unreachable"] = a.icmp_unreachable;
    j["reset"] = a.tcp_reset;
    // Zero stands for "not known" here and for the flow below, and is left out instead of written:
    // read_answer takes these keys only from 1 upwards, so a written 0 would make the file
    // unreadable.
    if (a.reply_ttl != 0) j["reply_ttl"] = a.reply_ttl;
    if (a.flow != 0) j["flow"] = a.flow;
    j["capture_us"] = r.capture_us;
    j["elapsed_ms"] = r.elapsed_ms;
    add_extensions(j, a);
    return j;
}

json report_json(const trace_report& r)
{
    json j;
    for (const kind_name& k : kind_names)
        if (k.kind == r.kind) j["kind"] = k.name;
    switch (r.kind) {
    case what::log:
    case what::destination: j["text"] = utf8(r.text); break;
    case what::refused:
        j["address"] = utf8(r.record.address);
        j["text"] = utf8(r.text);
        break;
    case what::answer:
        // Merged into j, not assigned, since an assignment would drop the "kind" set above.
        j.update(answer_json(r));
        j["location"] = {{"country_code", utf8(r.found.country_code)},
                         {"city", utf8(r.found.city)},
                         {"latitude", r.found.latitude},
                         {"longitude", r.found.longitude}};
        j["asn"] = r.as.number;
        j["as_name"] = utf8(r.as.name);
        break;
    case what::lookup:
        j["address"] = utf8(r.record.address);
        j["host_name"] = utf8(r.record.host_name);
        j["whois_text"] = utf8(r.record.whois_text);
        j["owner"] = utf8(r.record.owner);
        break;
    case what::round_started:
    case what::round_closed:
        j["round"] = r.round;
        j["time_ms"] = r.time_ms;
        break;
    case what::ended: j["how"] = end_names[static_cast<int>(r.how)]; break;
    case what::path_mtu:
        j["mtu"] = r.mtu.mtu;
        j["hop"] = r.mtu.hop;
        j["reported_by"] = r.mtu.reported_by;
        j["black_hole"] = r.mtu.black_hole;
        j["probes"] = r.mtu.probes;
        break;
    case what::branch_round: {
        j["round"] = r.round;
        j["time_ms"] = r.watch.time_ms;
        // Starts as an empty array, not as a default json value: a round without probes must come
        // out as [], because null would fail the reader's list check.
        json probes = json::array();
        for (const branch_probe& p : r.watch.probes)
            probes.push_back({{"flow", p.flow},
                              {"ttl", p.ttl},
                              {"to_destination", p.to_destination},
                              {"answered", p.answered},
                              {"address", utf8(p.address)},
                              {"from_destination", p.from_destination},
                              {"rtt_ms", p.rtt_ms}});
        j["probes"] = probes;
        break;
    }
    }
    return j;
}

constexpr int64_t max_time_us = int64_t(1) << 52;  // beyond the year 2100
constexpr double max_ms = 1e10;                    // about 115 days

// What the location and AS databases said of an answer.
void read_databases(const json& j, trace_report& r)
{
    const json& where = field(j, "location");
    expect_keys(where, {"country_code", "city", "latitude", "longitude"}, "a location");
    r.found.country_code = text_of(where, "country_code");
    r.found.city = text_of(where, "city");
    r.found.latitude = static_cast<float>(number_of(where, "latitude", -90, 90));
    r.found.longitude = static_cast<float>(number_of(where, "longitude", -180, 180));
    // The range is checked before the value is narrowed: 4294967295 is the largest uint32_t, so
    // the cast cannot wrap. The other casts in these readers rely on their ranges in the same way.
    r.as.number = static_cast<uint32_t>(whole_of(j, "asn", 0, 4294967295LL));
    r.as.name = text_of(j, "as_name");
}

// Fills r from an answer. `rounds` is the trace's own setting, which decides what round numbers
// may appear. Hop 0 returns early with no round or times, so its r.round stays as it was
// constructed.
void read_answer(const json& j, trace_report& r, int rounds)
{
    hop_record& a = r.record;
    // The record's kind and TTL are not in the file: the kind follows from the report (1 for an
    // answer, 2 for a lookup), and the TTL is the hop.
    a.kind = 1;
    a.hop = static_cast<int>(whole_of(j, "hop", 0, last_hop));
    a.ttl = a.hop;
    a.address = address_of(j, "address", a.hop == 0);
    read_databases(j, r);
    if (a.hop == 0) {
        expect_keys(j, {"kind", "hop", "address", "location", "asn", "as_name"},
                    "the local machine's answer");
        return;
    }
    // The TTL an answer arrived with is optional: files written before it
    // was kept have none.
    json known = j;
    // Each optional key is read from j and erased from the copy, so that the key check below has
    // to name only the required ones. A key that is there must still be in range.
    if (known.is_object() && known.contains("reply_ttl")) {
        a.reply_ttl = static_cast<int>(whole_of(j, "reply_ttl", 1, 255));
        known.erase("reply_ttl");
    }
    // So is the flow: only the answers of a multipath discovery have one.
    if (known.is_object() && known.contains("flow")) {
        a.flow = static_cast<uint16_t>(whole_of(j, "flow", 1, 65535));
        known.erase("flow");
    }
    // read_extensions runs while the arguments are evaluated, so the interface and labels are read
    // into the record before the keys are judged.
    expect_keys(known, {"kind", "hop", "address", "round", "tcp", "icmp", "rtt_ms",
                        "tcp_unreachable", "icmp_unreachable", "reset", "capture_us",
                        "elapsed_ms", "location", "asn", "as_name"},
                "an answer", read_extensions(j, a));
    // With rounds 1 an answer must carry round 0. Otherwise round 0 passes only with a flow: under
    // rounds 5, round 0 with flow 0 fails, round 0 with flow 7 passes, and round 3 passes here but
    // must still be open when round_order sees it.
    r.round = static_cast<int>(whole_of(j, "round", 0, max_round));
    // A discovery's answers come before the rounds that watch its branches.
    if (rounds == 1 ? r.round != 0 : (r.round == 0 && a.flow == 0))
        fail("an answer's round does not fit the trace's rounds");
    a.tcp_reply = flag_of(j, "tcp");
    a.icmp_reply = flag_of(j, "icmp");
    // Equal flags mean both or neither; exactly one must be set.
    if (a.tcp_reply == a.icmp_reply) fail("an answer is not of one probe kind");
    a.rtt_ms = number_of(j, "rtt_ms", 0, max_ms);
    a.tcp_unreachable = static_cast<int>(whole_of(j, "tcp_unreachable", no_unreachable, 511));
    a.icmp_unreachable = static_cast<int>(whole_of(j, "icmp_unreachable", no_unreachable, 511));
    a.tcp_reset = flag_of(j, "reset");
    r.capture_us = whole_of(j, "capture_us", 0, max_time_us);
    r.elapsed_ms = number_of(j, "elapsed_ms", 0, max_ms);
}

what kind_of(const json& j)
{
    if (!j.is_object() || !j.contains("kind")) fail("a report has no kind");
    const std::string name = plain_text_of(j, "kind");
    for (const kind_name& k : kind_names)
        if (name == k.name) return k.kind;
    fail("a report is of an unknown kind");
    // Not reached, as fail leaves by an exception; it gives the function a value on every path.
    return what::log;
}

// Rounds start one after another and close oldest first; answers belong to
// an open round.
struct round_order {
    // The next round to start must be exactly one more, so the numbers begin at 1 and have no
    // gaps.
    int last_started = 0;
    // Watched rounds are counted apart and need only grow: 1, 2, 5 passes here, though started
    // rounds may not skip. They need no open round either.
    int last_watched = 0;
    std::deque<int> open;

    // Must see the reports in file order, since each is judged by those before it. `rounds` 1
    // allows no round reports at all, 0 sets no upper limit, and a larger number is the last round
    // allowed. With rounds 3, the sequence start 1, start 2, close 1, answer of 2 passes; an
    // answer of round 1 after that fails. Rounds still open when the file ends are accepted.
    void check(const trace_report& r, int rounds)
    {
        if (r.kind == what::branch_round) {
            if (rounds == 1 || r.round <= last_watched || (rounds > 0 && r.round > rounds))
                fail("rounds are out of order");
            last_watched = r.round;
        } else if (r.kind == what::round_started) {
            if (rounds == 1 || r.round != last_started + 1 ||
                (rounds > 0 && r.round > rounds))
                fail("rounds are out of order");
            if (open.size() >= max_open_rounds) fail("too many rounds are open");
            last_started = r.round;
            open.push_back(r.round);
        } else if (r.kind == what::round_closed) {
            if (open.empty() || open.front() != r.round) fail("rounds are out of order");
            open.pop_front();
        } else if (r.kind == what::answer && r.round > 0 && r.record.hop > 0) {
            // Rounds may overlap, so the answer can belong to any open one, not just the newest.
            // Answers of round 0 and of the local machine never get here.
            for (int round : open)
                if (round == r.round) return;
            fail("an answer belongs to no open round");
        }
    }
};

void read_branch_round(const json& j, trace_report& r)
{
    expect_keys(j, {"kind", "round", "time_ms", "probes"}, "a watched round");
    r.round = static_cast<int>(whole_of(j, "round", 1, max_round));
    // The number is kept both in the report and in its watch, while the file holds it once; both
    // must be set.
    r.watch.round = r.round;
    r.watch.time_ms = number_of(j, "time_ms", 0, max_ms);
    const json& probes = field(j, "probes");
    if (!probes.is_array() || probes.size() > max_branch_probes)
        fail("\"probes\" is not a list of a round's probes");
    for (const json& p : probes) {
        expect_keys(p, {"flow", "ttl", "to_destination", "answered", "address",
                        "from_destination", "rtt_ms"},
                    "a watched probe");
        branch_probe probe;
        probe.flow = static_cast<uint16_t>(whole_of(p, "flow", 1, 65535));
        probe.ttl = static_cast<int>(whole_of(p, "ttl", first_hop, last_hop));
        probe.to_destination = flag_of(p, "to_destination");
        probe.answered = flag_of(p, "answered");
        probe.address = address_of(p, "address", !probe.answered);
        // An empty address is let through above only for an unanswered probe; this refuses the
        // opposite case, so an address is there exactly when the probe was answered.
        if (!probe.answered && !probe.address.empty()) fail("an unanswered probe has an address");
        probe.from_destination = flag_of(p, "from_destination");
        probe.rtt_ms = number_of(p, "rtt_ms", 0, max_ms);
        r.watch.probes.push_back(probe);
    }
}

trace_report read_report(const json& j, int rounds)
{
    trace_report r;
    r.kind = kind_of(j);
    switch (r.kind) {
    case what::log:
    case what::destination:
        expect_keys(j, {"kind", "text"}, "a report");
        // A destination has to be an address, while a log line may be any text.
        r.text = r.kind == what::destination ? address_of(j, "text") : text_of(j, "text");
        break;
    case what::refused:
        expect_keys(j, {"kind", "address", "text"}, "a report");
        r.record.address = address_of(j, "address");
        r.text = text_of(j, "text");
        break;
    case what::answer: read_answer(j, r, rounds); break;
    case what::lookup:
        expect_keys(j, {"kind", "address", "host_name", "whois_text", "owner"}, "a lookup");
        r.record.kind = 2;
        r.record.address = address_of(j, "address");
        r.record.host_name = text_of(j, "host_name");
        r.record.whois_text = text_of(j, "whois_text");
        r.record.owner = text_of(j, "owner");
        break;
    case what::round_started:
    case what::round_closed:
        expect_keys(j, {"kind", "round", "time_ms"}, "a round");
        r.round = static_cast<int>(whole_of(j, "round", 1, max_round));
        r.time_ms = number_of(j, "time_ms", 0, max_ms);
        break;
    case what::ended: {
        expect_keys(j, {"kind", "how"}, "a report");
        const std::string how = plain_text_of(j, "how");
        bool known = false;
        for (int i = 0; i < 3; ++i)
            if (how == end_names[i]) {
                r.how = static_cast<trace_end>(i);
                known = true;
            }
        if (!known) fail("a trace ended in an unknown way");
        break;
    }
    case what::path_mtu:
        expect_keys(j, {"kind", "mtu", "hop", "reported_by", "black_hole", "probes"},
                    "a path MTU");
        r.mtu.mtu = static_cast<int>(whole_of(j, "mtu", 0, 65535));
        r.mtu.hop = static_cast<int>(whole_of(j, "hop", 0, last_hop));
        r.mtu.reported_by = static_cast<int>(whole_of(j, "reported_by", 0, last_hop));
        r.mtu.black_hole = flag_of(j, "black_hole");
        r.mtu.probes = static_cast<int>(whole_of(j, "probes", 0, 1000));
        break;
    case what::branch_round: read_branch_round(j, r); break;
    }
    return r;
}

// How deep arrays and objects nest, outside strings: the file needs 3
// levels, and a value nested thousands deep would cost a deep recursion.
constexpr int max_depth = 8;

// Counts both kinds of bracket alike and does not match them up, which is left to the parser. For
// [{"a":"[["}] the result is 2, as the brackets inside the string do not count.
int nesting_depth(std::string_view bytes)
{
    int depth = 0;
    int deepest = 0;
    bool in_string = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            // Stray closing brackets can take the depth below zero; the parser stops at the first
            // of them, so the nesting after it no longer matters.
            --depth;
        }
    }
    return deepest;
}

void read_document(const json& doc, saved_trace& out)
{
    // Format and version come before the key check, so that a foreign file or one of another
    // version gets its own message instead of a complaint about keys. contains must come first in
    // each condition: operator[] on a const json has no defined result for a missing key.
    if (!doc.is_object() || !doc.contains("format") || !doc["format"].is_string() ||
        doc["format"] != format_name)
        fail("not a PathFinch trace file");
    if (!doc.contains("version") || !doc["version"].is_number_integer() ||
        doc["version"] != trace_file_version)
        fail("a trace file of another version (this program reads version " +
             std::to_string(trace_file_version) + ")");
    expect_keys(doc, {"format", "version", "host", "port", "family", "rounds", "interval",
                      "public_address", "started_us", "reports"},
                "the trace file");
    out.host = plain_text_of(doc, "host");
    out.port = static_cast<uint16_t>(whole_of(doc, "port", 1, 65535));
    out.family = static_cast<int>(whole_of(doc, "family", 0, 6));
    // The range above still lets 1, 2, 3 and 5 through; only 0, 4 and 6 are families.
    if (out.family != 0 && out.family != 4 && out.family != 6) fail("\"family\" is out of range");
    out.rounds = static_cast<int>(whole_of(doc, "rounds", 0, max_round));
    out.interval = number_of(doc, "interval", 0.1, 60);
    out.public_address = text_of(doc, "public_address");
    out.started_us = whole_of(doc, "started_us", 0, max_time_us);
    const json& reports = field(doc, "reports");
    if (!reports.is_array()) fail("\"reports\" is not a list");
    if (reports.size() > trace_file_max_reports) fail("too many reports");
    round_order order;
    // After the limit on the count, so that an overlong list reserves nothing. The rounds must
    // have been read by now too, since both calls in the loop depend on them.
    out.reports.reserve(reports.size());
    for (const json& j : reports) {
        out.reports.push_back(read_report(j, out.rounds));
        order.check(out.reports.back(), out.rounds);
    }
}

}  // namespace

// Closes the list and the object that trace_file_head leaves open.
const char* const trace_file_end = "\n]}\n";

std::string trace_file_head(const saved_trace& trace)
{
    json doc;
    doc["format"] = format_name;
    doc["version"] = trace_file_version;
    doc["host"] = trace.host;
    doc["port"] = trace.port;
    doc["family"] = trace.family;
    doc["rounds"] = trace.rounds;
    doc["interval"] = trace.interval;
    doc["public_address"] = utf8(trace.public_address);
    doc["started_us"] = trace.started_us;
    // The -1 gives compact text without line breaks, and `replace` puts U+FFFD in place of invalid
    // UTF-8, where the default would throw.
    std::string text = doc.dump(-1, ' ', false, json::error_handler_t::replace);
    // Removing the brace leaves the object open for one more key, the list of reports, which can
    // then be added line by line without holding the whole document in memory.
    text.pop_back();  // the closing brace
    return text + ",\"reports\":[\n";
}

std::string trace_report_line(const trace_report& report)
{
    // Stays on one line even when a text has line breaks, since JSON writes them as \n inside
    // strings.
    return report_json(report).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string trace_file_text(const saved_trace& trace)
{
    std::string text = trace_file_head(trace);
    for (size_t i = 0; i < trace.reports.size(); ++i) {
        // The comma goes before each report but the first, because JSON allows none after the
        // last. Without reports the list is just white space, which is still valid.
        if (i > 0) text += ",\n";
        text += trace_report_line(trace.reports[i]);
    }
    return text + trace_file_end;
}

// On failure `trace` is left untouched and `reason` says why; on success `reason` is not written.
bool read_trace_file(std::string_view bytes, saved_trace& trace, std::string& reason)
{
    if (bytes.size() > trace_file_max_bytes) {
        reason = "the file is larger than " + std::to_string(trace_file_max_bytes >> 20) + " MiB";
        return false;
    }
    // Text nested too deep is never parsed: it becomes null, as a file holding only null does. The
    // `false` makes a syntax error return a discarded value instead of throwing, so all these
    // cases share one message.
    const json doc = nesting_depth(bytes) > max_depth
                         ? json(nullptr)
                         : json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (doc.is_null() || doc.is_discarded()) {
        reason = "not a PathFinch trace file (not JSON, or cut short)";
        return false;
    }
    // Filled apart from `trace` and moved over only at the end, so a file that fails halfway
    // leaves the caller's trace whole.
    saved_trace read;
    try {
        read_document(doc, read);
    } catch (const bad_file& e) {
        reason = e.what();
        return false;
    } catch (const json::exception&) {
        reason = "a value of the wrong type";
        return false;
    }
    trace = std::move(read);
    return true;
}
