// What a trace's evidence means, in plain words: where the path breaks and
// why. Both probe kinds at every hop, the unreachable codes and, over
// rounds, the loss and times per hop are read together, so that a router
// that only limits its own answers is not mistaken for loss on the path, a
// filtered port for an outage, or a closed port for a dead host.
//
// Pure: the same trace gives the same findings in every front end. Front
// ends recompute them after every change of the trace and every closed
// round; the ones that say something is missing ("no answer beyond") are
// read as "so far" while the answers still come in.
#pragma once

#include <optional>
#include <vector>

#include <wx/string.h>

#include "trace_session.h"

// Fewer closed rounds than this are too few probes per hop to tell a
// router's habit from chance: the loss and latency findings wait for them.
constexpr long findings_min_rounds = 5;
// A hop loses probes when at least this share of them went unanswered and
// more than one: a single lost probe, or one in twenty, happens on any path
// and says nothing about a hop.
constexpr double lossy_pct = 10.0;
constexpr long lossy_min_lost = 2;
// A hop's loss is its own (the router limits the ICMP errors it sends) when
// the end of the path behind it loses at most this share of what it loses:
// forwarded probes that were really lost would be missing behind it too.
// Half leaves room for the chance differences of a few dozen probes.
constexpr double own_loss_ratio = 0.5;

enum class finding_kind {
    tcp_blocked,            // TCP answers stop at a hop, echo answers go on
    port_closed,            // the destination answered with a reset
    port_open,              // the destination answered with SYN-ACK
    port_filtered,          // echo reached the destination, TCP got nothing
    tcp_intercepted,        // a middlebox answers TCP for the destination
    refused,                // a destination unreachable ended a probe kind
    no_answer_beyond,       // nothing answered past a hop
    router_limits_answers,  // rounds: loss at a hop, not behind it
    path_loss,              // rounds: loss from a hop on to the end
    latency_step,           // rounds: the time rises at a hop and stays up
    route_changed,          // rounds: a hop answers from another address
    multipath,              // the flows reach several routers at a hop
    branch_loss,            // watched branches: the flows through one router lose more
    branch_latency,         // watched branches: the flows through one router are slower
    udp_blocked,            // UDP answers stop at a hop, TCP or echo go on
    udp_port_closed,        // the destination's UDP port: port unreachable
    udp_port_open,          // the destination's UDP port answered
    path_mtu,               // larger packets stop at a hop, a router says so
    mtu_black_hole,         // larger packets vanish at a hop without a word
};

struct finding {
    finding_kind kind = finding_kind::refused;
    int hop = 0;         // the row it is about (0: this machine)
    wxString address;    // who answered there, as the rows show it
    wxString text;       // one sentence for people
    // multipath: every router the flows reach at the hop, as they came;
    // branch_loss and branch_latency: the router's siblings at the hop.
    std::vector<wxString> routers;
};

// The kind as JSON and tests name it: "tcp_blocked", "port_open", ...
const char* finding_name(finding_kind kind);

// How the texts number the hops: by hop, as the CLI and JSON do, or by the
// window's "No.", where this machine is No. 1 and hop 3 is No. 4.
enum class hop_numbering { hops, rows };

// What a path MTU search found, as a finding about the hop that larger
// packets do not reach; nothing when every size reached the destination.
std::optional<finding> path_mtu_finding(const path_mtu_result& found,
                                        hop_numbering numbering = hop_numbering::hops);

// The findings of the trace so far, ordered by hop. None for a trace whose
// destination is unknown or was refused.
std::vector<finding> findings_of(const trace_session& trace,
                                 hop_numbering numbering = hop_numbering::hops);
