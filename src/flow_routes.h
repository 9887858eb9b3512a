// Flows, and the routers they reach at one hop. Routers that balance
// traffic over equal-cost paths hash each packet's addresses, protocol and
// ports, so that every flow keeps its own branch: the TCP probes of a trace
// and its echo probes are two flows, and may reach two different routers
// at the same hop. A hop's routers are therefore kept per flow, never
// merged into one. Pure data and rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <wx/string.h>

#include "icmp_extensions.h"

enum class probe_kind { tcp, icmp, udp };

// A flow of probes: their kind, and a number that tells apart several
// flows of one kind (0: the trace's own probes of that kind).
struct probe_flow {
    probe_kind kind = probe_kind::tcp;
    uint16_t id = 0;
};

bool operator==(const probe_flow& a, const probe_flow& b);
bool operator!=(const probe_flow& a, const probe_flow& b);
// TCP flows first, then echo, then UDP; then by number.
bool operator<(const probe_flow& a, const probe_flow& b);

// "tcp", "icmp" or "udp", as the JSON document names the kinds.
const char* kind_name(probe_kind kind);
// "TCP", "ICMP" or "UDP", as the window and the Log name them.
const char* kind_label(probe_kind kind);

// The router a flow reached at a hop in the latest round that answered it
// (0 for a trace of one burst).
struct flow_router {
    probe_flow flow;
    wxString address;
    int round = 0;
};

// Which router each flow reached at one hop, at most flow_limit flows.
class flow_routes {
public:
    static constexpr size_t flow_limit = 256;

    // `flow` was answered from `address` in `round`. Returns the router it
    // reached before when that was another one, else an empty text.
    wxString note(const probe_flow& flow, const wxString& address, int round);
    // Empty while the flow got no answer here.
    wxString router_of(const probe_flow& flow) const;
    // Ordered by flow.
    const std::vector<flow_router>& flows() const { return flows_; }
    // The routers the flows reach now, each once, in the order of the first
    // flow that reaches it.
    std::vector<wxString> routers() const;
    // The flows reach more than one router now.
    bool split() const { return routers().size() > 1; }
    // The kinds whose flows reach `address` now.
    std::vector<probe_kind> kinds_at(const wxString& address) const;

private:
    std::vector<flow_router> flows_;
};

// A router that answered at a hop, with its answers of each kind.
struct router_answers {
    wxString address;
    long tcp = 0;
    long icmp = 0;
    long answers() const { return tcp + icmp; }
    // What the router said of itself in its latest answer that said any.
    interface_info interface{};
    std::vector<mpls_label> mpls{};
};

// Counts an answer of `kind` from `address`; a new router is added at the
// end while fewer than `limit` are kept.
void count_router_answer(std::vector<router_answers>& routers, const wxString& address,
                         probe_kind kind, size_t limit);
