// The JSON result of pathfinch-cli: each hop with its answers, routers,
// branches and what the routers said of themselves, and the document of
// one trace or of several.
#include "cli_output.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>

#include <nlohmann/json.hpp>

#include "branch_report.h"
#include "cli_rounds.h"
#include "csv_export.h"
#include "decimal_text.h"
#include "findings.h"
#include "flow_links.h"
#include "interception.h"
#include "node_text.h"
#include "router_cells.h"
#include "terminal_text.h"
#include "unreachable_text.h"

namespace {

// The shortest decimal that reads back as the same float, so 52.52f is
// written 52.52 and not 52.52000045776367.
double shortest_decimal(float value)
{
    for (int digits = 6; digits <= 9; ++digits) {
        std::istringstream back(general_decimals(value, digits));
        back.imbue(std::locale::classic());
        double parsed = 0;
        back >> parsed;
        if (static_cast<float>(parsed) == value)
            return parsed;
    }
    return value;
}

// What a router said of itself, each key only when it said something, so
// that a trace through routers that say nothing keeps its document.
void add_extensions(nlohmann::ordered_json& entry, const interface_info& in,
                    const std::vector<mpls_label>& labels)
{
    if (!in.empty()) {
        auto known = [](const auto& value) {
            return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
        };
        entry["interface"] = {
            {"name", in.name.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(in.name)},
            {"ifindex", known(in.ifindex)},
            {"address", in.address ? nlohmann::ordered_json(address_text(*in.address)) : nullptr},
            {"mtu", known(in.mtu)}};
    }
    if (labels.empty()) return;
    nlohmann::ordered_json stack = nlohmann::ordered_json::array();
    for (const mpls_label& l : labels)
        stack.push_back({{"label", l.label}, {"tc", l.tc}, {"s", l.s ? 1 : 0}, {"ttl", l.ttl}});
    entry["mpls"] = stack;
}

// The TTL an answer arrived with and the hops it came back over, when known.
void add_way_back(nlohmann::ordered_json& entry, int reply_ttl)
{
    if (reply_ttl == 0)
        return;
    entry["reply_ttl"] = reply_ttl;
    entry["return_hops"] = return_hops(reply_ttl);
}

nlohmann::ordered_json answer_json(const hop_record& record)
{
    nlohmann::ordered_json entry;
    entry["hop"] = record.hop;
    entry["address"] = record.address.utf8_string();
    entry["icmp_reply"] = record.icmp_reply;
    entry["tcp_reply"] = record.tcp_reply;
    entry["rtt_ms"] = record.rtt_ms;
    add_extensions(entry, record.interface, record.mpls);
    add_way_back(entry, record.reply_ttl);
    return entry;
}

// An answer as it came: an unreachable says which.
nlohmann::ordered_json reply_json(const hop_record& record)
{
    nlohmann::ordered_json entry = answer_json(record);
    const int code =
        record.tcp_unreachable != no_unreachable ? record.tcp_unreachable : record.icmp_unreachable;
    if (code != no_unreachable)
        entry["unreachable"] = unreachable_name(code);
    return entry;
}

// A hop can have an unreachable for each probe kind.
nlohmann::ordered_json hop_json(const hop_record& record)
{
    nlohmann::ordered_json entry = answer_json(record);
    if (record.tcp_unreachable != no_unreachable)
        entry["tcp_unreachable"] = unreachable_name(record.tcp_unreachable);
    if (record.icmp_unreachable != no_unreachable)
        entry["icmp_unreachable"] = unreachable_name(record.icmp_unreachable);
    entry["host_name"] = record.host_name.utf8_string();
    entry["owner"] = record.owner.utf8_string();
    entry["asn"] = record.asn != 0 ? nlohmann::ordered_json(record.asn) : nullptr;
    entry["as_name"] = record.as_name.utf8_string();
    entry["country_code"] = record.location.country_code.utf8_string();
    entry["city"] = record.location.city.utf8_string();
    entry["latitude"] = shortest_decimal(record.location.latitude);
    entry["longitude"] = shortest_decimal(record.location.longitude);
    entry["location_address"] = record.location_address.utf8_string();
    entry["whois_text"] = record.whois_text.utf8_string();
    return entry;
}

// What the hop's UDP probe got: a router's time exceeded, an unreachable
// (its code's name), or a datagram from the destination's port.
nlohmann::ordered_json udp_answer_json(const kind_answer& udp)
{
    nlohmann::ordered_json entry = {{"address", udp.address.utf8_string()}};
    if (udp.unreachable != no_unreachable) {
        entry["answer"] = "unreachable";
        entry["unreachable"] = unreachable_name(udp.unreachable);
    } else {
        entry["answer"] = udp.datagram ? "datagram" : "time_exceeded";
    }
    entry["rtt_ms"] = udp.rtt_ms;
    add_way_back(entry, udp.reply_ttl);
    return entry;
}

// Every router that answered at the hop with its answers, and the router
// each probe kind reached.
void add_hop_routers(nlohmann::ordered_json& entry, const session_hop& at)
{
    nlohmann::ordered_json routers = nlohmann::ordered_json::array();
    for (const router_answers& r : at.routers) {
        nlohmann::ordered_json router = {{"address", r.address.utf8_string()},
                                         {"answers", r.answers()},
                                         {"tcp", r.tcp},
                                         {"icmp", r.icmp}};
        add_extensions(router, r.interface, r.mpls);
        routers.push_back(router);
    }
    entry["addresses"] = routers;
    for (const probe_kind kind : {probe_kind::tcp, probe_kind::icmp}) {
        const wxString router = at.flows.router_of({kind, 0});
        if (router.empty())
            continue;
        entry[kind_name(kind)] = {{"address", router.utf8_string()}};
        add_way_back(entry[kind_name(kind)],
                     (kind == probe_kind::tcp ? at.tcp : at.icmp).reply_ttl);
    }
    if (at.udp.answered)
        entry["udp"] = udp_answer_json(at.udp);
}

// Each branch router's flows to the destination, in its entry of the
// hop's "addresses".
void add_branch_through(nlohmann::ordered_json& entry, const branch_figures& figures, int hop)
{
    if (!entry.contains("addresses")) return;
    for (nlohmann::ordered_json& router : entry["addresses"]) {
        const branch_router* branch =
            figures.router(hop, wxString::FromUTF8(router["address"].get<std::string>()));
        if (branch == nullptr || branch->through.figures.sent == 0) continue;
        const rtt_figures& f = branch->through.figures;
        const auto ms = [&f](double value) {
            return f.received > 0 ? nlohmann::ordered_json(std::round(value * 1000.0) / 1000.0)
                                  : nlohmann::ordered_json(nullptr);
        };
        router["through"] = {{"sent", f.sent},
                             {"lost", f.sent - f.received},
                             {"avg_ms", ms(f.avg_ms())},
                             {"jitter_ms", ms(f.jitter_ms())}};
    }
}

void add_interception(nlohmann::ordered_json& entry, const interception& caught)
{
    entry["intercepted"] = {{"middlebox", caught.middlebox.utf8_string()},
                            {"destination", caught.destination.utf8_string()},
                            {"destination_hop", caught.destination_hop},
                            {"destination_seen", caught.destination_seen}};
}

}  // namespace

namespace {

nlohmann::ordered_json json_document(const trace_session& trace, bool with_statistics,
                                     int probes_sent, bool with_links)
{
    nlohmann::ordered_json out;
    out["destination"] = trace.destination().utf8_string();
    // Port 80 is left out, so that its document stays as it always was.
    if (trace.port() != default_destination_port)
        out["port"] = trace.port();
    if (trace.udp_port() != 0)
        out["udp_port"] = trace.udp_port();
    out["reached"] = trace.reached();
    // A target of several whose turn has not come yet.
    if (!trace.probed())
        out["probed"] = false;
    out["replies"] = nlohmann::ordered_json::array();
    for (const session_reply& reply : trace.replies()) {
        nlohmann::ordered_json entry = reply_json(reply.record);
        entry["elapsed_ms"] = reply.elapsed_ms;
        out["replies"].push_back(entry);
    }
    out["hops"] = nlohmann::ordered_json::array();
    const int deepest = trace.deepest_answered();
    const std::optional<interception> caught = find_interception(trace);
    for (int hop = 0; hop < hop_capacity; ++hop) {
        const hop_record& record = trace.record(hop);
        if (record.address.empty() && hop < deepest && !trace.probed(hop))
            out["hops"].push_back({{"hop", hop}, {"probed", false}});
        if (record.address.empty())
            continue;
        nlohmann::ordered_json entry = hop_json(record);
        if (hop >= first_hop)
            add_hop_routers(entry, trace.hop(hop));
        if (caught && caught->hop == hop)
            add_interception(entry, *caught);
        if (with_statistics && hop >= first_hop)
            add_hop_statistics(entry, trace, hop);
        if (hop >= first_hop)
            add_branch_through(entry, trace.branches(), hop);
        out["hops"].push_back(entry);
    }
    if (with_statistics)
        add_round_summary(out, trace);
    if (with_links) {
        out["links"] = nlohmann::ordered_json::array();
        for (int hop = first_hop; hop < last_hop; ++hop)
            for (const flow_link& link :
                 links_between(hop, trace.hop(hop).flows, trace.hop(hop + 1).flows))
                out["links"].push_back({{"hop", link.hop},
                                        {"from", link.from.utf8_string()},
                                        {"to", link.to.utf8_string()},
                                        {"flows", link.flows}});
    }
    if (probes_sent >= 0) out["probes_sent"] = probes_sent;
    if (const auto& mtu = trace.path_mtu()) {
        auto hop_or_null = [](int hop) {
            return hop > 0 ? nlohmann::ordered_json(hop) : nlohmann::ordered_json(nullptr);
        };
        out["path_mtu"] = {{"mtu", mtu->mtu},
                           {"hop", hop_or_null(mtu->hop)},
                           {"reported_by", hop_or_null(mtu->reported_by)},
                           {"black_hole", mtu->black_hole},
                           {"probes", mtu->probes}};
    }
    out["findings"] = nlohmann::ordered_json::array();
    for (const finding& f : findings_of(trace)) {
        nlohmann::ordered_json entry = {{"kind", finding_name(f.kind)},
                                        {"hop", f.hop},
                                        {"address", f.address.utf8_string()},
                                        {"text", f.text.utf8_string()}};
        if (!f.routers.empty()) {
            entry["routers"] = nlohmann::ordered_json::array();
            for (const wxString& router : f.routers) entry["routers"].push_back(router.utf8_string());
        }
        out["findings"].push_back(std::move(entry));
    }
    return out;
}

// Texts from the network reach here through wide strings; should one still
// not convert to valid UTF-8, dump() would throw instead.
std::string json_dump(const nlohmann::ordered_json& out)
{
    return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string json_text(const trace_session& trace, bool with_statistics, int probes_sent)
{
    return json_dump(json_document(trace, with_statistics, probes_sent, probes_sent >= 0));
}

// The whole document of many targets at once, with their replies, took
// about three times its text besides the sessions (260 MiB for 100 targets
// after an hour of rounds). The text is still the one dump() makes of the
// whole: each trace's lines two levels further in, since JSON strings hold
// no raw line breaks.
void write_json_traces(std::FILE* out, const std::vector<const trace_session*>& traces,
                       bool with_statistics, bool with_links)
{
    if (traces.empty()) {
        std::fputs("{\n  \"traces\": []\n}\n", out);
        return;
    }
    std::fputs("{\n  \"traces\": [\n", out);
    for (size_t i = 0; i < traces.size(); ++i) {
        const std::string text =
            json_dump(json_document(*traces[i], with_statistics, -1, with_links));
        std::string indented = "    ";
        for (size_t c = 0; c + 1 < text.size(); ++c) {  // without the final line break
            indented += text[c];
            if (text[c] == '\n') indented += "    ";
        }
        indented += i + 1 < traces.size() ? ",\n" : "\n";
        std::fwrite(indented.data(), 1, indented.size(), out);
    }
    std::fputs("  ]\n}\n", out);
}
