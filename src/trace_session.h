// The state of one trace, as both front ends show it: per hop the merged
// record of its answers and lookups, the answer of each probe kind and the
// addresses that answered there; the answers in arrival order; and the
// rules for "destination reached" and "trace complete". Pure data and
// rules: the engine applies what its threads report, one call at a time,
// and front ends read it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <wx/string.h>

#include "branch_figures.h"
#include "flow_routes.h"
#include "hop_merge.h"
#include "hop_record.h"
#include "mtu_search.h"
#include "probe_constants.h"
#include "round_statistics.h"
#include "udp_statistics.h"

// The answer one probe kind got at a hop (the latest, should there be two).
struct kind_answer {
    bool answered = false;
    wxString address;
    double rtt_ms = 0.0;
    int64_t capture_us = 0;  // capture timestamp, microseconds since 1970 UTC
    int unreachable = no_unreachable;  // the code, when it was an unreachable
    bool reset = false;  // the destination's TCP answer was a RST-ACK
    int reply_ttl = 0;   // the TTL or hop limit it arrived with; 0 unknown
    bool datagram = false;  // a UDP probe answered by the destination's port
};

// What a hop holds beside its merged record.
struct session_hop {
    // The Location cell: set when an answer is merged and not revisited by
    // later fill-ins from neighbours.
    wxString location_text;
    kind_answer tcp;
    kind_answer icmp;
    // The UDP probe's answer (the first of the destination's, else the
    // router's), when the trace sends them.
    kind_answer udp;
    // The router each flow reached here with its latest answer.
    flow_routes flows;
    // Every router that answered at this hop, in order of first answer,
    // with its answers of each kind.
    std::vector<router_answers> routers;
};

struct session_reply {
    hop_record record;  // the answer as the engine reported it
    double elapsed_ms;  // when it was applied, since the trace started
};

enum class hop_change {
    reply,   // an answer was merged (hop 0: the local machine's record)
    lookup,  // host name, whois text and owner arrived
    udp_reply,  // the hop's UDP probe was answered (session_hop::udp)
};

// What one applied report changed, for a front end to render.
struct hop_update {
    int hop = 0;
    hop_change change = hop_change::reply;
    // For a reply: the answer record as it came, the location the lookup
    // gave before any fill-in, and the log entries of the fill-in of
    // country-only locations from neighbouring hops.
    hop_record reply;
    geo_result found;
    std::vector<wxString> fill_entries;
    // The round of a trace of several rounds that the answer belongs to;
    // 0 for a one-shot trace.
    int round = 0;
    // The answer's flow reached another router here before, or none.
    bool new_router = true;
};

class trace_session {
public:
    trace_session() = default;
    // public_address: the machine's address as the Internet sees it, lent
    // to the local machine when its own address is private.
    trace_session(unsigned number, wxString public_address);

    unsigned number() const { return number_; }

    void set_destination(const wxString& dotted) { destination_ = dotted; }
    const wxString& destination() const { return destination_; }
    // The TCP port the trace's SYN probes go to.
    void set_port(uint16_t port) { port_ = port; }
    uint16_t port() const { return port_; }
    // The port of the UDP probes; 0 when the trace sends none.
    void set_udp_port(uint16_t port) { udp_port_ = port; }
    uint16_t udp_port() const { return udp_port_; }
    // An answer to a UDP probe: kept in the hop's udp answer alone, so that
    // the row, its record and the other kinds stay as they are.
    // In a round (round > 0) it counts in the UDP figures too.
    void apply_udp_reply(const hop_record& reply, int64_t capture_us, int round = 0);
    // The UDP probes' figures over the closed rounds.
    const udp_statistics& udp_figures() const { return udp_statistics_; }
    // The destination answered a UDP probe (a datagram or an unreachable).
    bool udp_reached() const;

    // The destination cannot be traced (a loopback, broadcast or own
    // address...): nothing was sent. `reason` ends "it is ...".
    void refuse(const wxString& dotted, const wxString& reason);
    // Empty unless the destination was refused.
    const wxString& refusal() const { return refusal_; }

    // An answer record (kind 1) of this trace, hop 0..29. `fresh_address`
    // tells whether the address answered here for the first time in this
    // trace (hop 1 and up): the engine then looks it up once for all hops.
    // The hop's location and autonomous system come from `locate` and
    // `as_of`, at once.
    // `round`: the round the answer belongs to, 0 in a one-shot trace.
    hop_update apply_reply(const hop_record& reply, int64_t capture_us, double elapsed_ms,
                           const location_lookup& locate, const as_lookup& as_of,
                           bool& fresh_address, int round = 0);

    // A lookup's result (kind 2) for lookup.address: every hop where that
    // address answered takes host name, whois text and owner.
    std::vector<hop_update> apply_lookup(const hop_record& lookup);

    const hop_record (&hops() const)[hop_capacity] { return records_; }
    const hop_record& record(int hop) const { return records_[hop]; }
    const session_hop& hop(int hop) const { return hops_[hop]; }
    // The answers in arrival order; a trace of many rounds keeps the first
    // reply_limit of them.
    static constexpr size_t reply_limit = 4096;
    const std::vector<session_reply>& replies() const { return replies_; }

    // The destination answered over TCP.
    bool reached() const { return destination_hop_ > 0; }
    // Hop of the destination's TCP answer, 0 while not reached.
    int destination_hop() const { return destination_hop_; }
    // Where the path of the TCP probes ends: the hop of the destination's TCP
    // answer or of the first unreachable that answered a TCP probe,
    // whichever is nearer; 0 while neither came.
    int end_hop() const;
    // The same for the echo probes, which end only at an unreachable.
    int echo_end_hop() const;
    // The TCP probes' path ended, and every hop up to its end answered both
    // probe kinds (the destination its echo probe too), the echo probe only
    // where its own path had not ended before: nothing more is to be
    // expected from the burst. Where a router answered the echo probe of
    // the hop whose TCP probe was answered in the destination's name, the
    // destination's echo reply is awaited too; with UDP probes, the
    // destination's answer to them.
    bool complete() const;
    // Deepest hop with an answer, -1 when none.
    int deepest_answered() const;
    // The hop has an autonomous system, and the nearest hop before it that
    // has one has another: the route enters a new AS here.
    bool as_changed(int hop) const;

    // A trace of several rounds: loss, times and route changes per hop.
    const round_statistics& statistics() const { return statistics_; }
    // A watched multipath trace: the figures of each branch.
    const branch_figures& branches() const { return branches_; }
    branch_figures& branches() { return branches_; }
    // Round `round` (1 and up) was sent `time_ms` after the trace started.
    void begin_round(int round, double time_ms, probe_kinds kinds);
    // The round's wait ended: it counts from now on; the route changes it
    // showed.
    std::vector<route_change> close_round(int round);
    // A trace of several targets: round `round` sent no probe of this
    // target's at `hop`.
    void skip_hop(int round, int hop) { statistics_.skip_hop(round, hop); }
    // The hop's router answers other targets of the trace at the same hop
    // too, and its figures are those of the probes of all of them.
    void mark_shared(int hop) { if (hop >= first_hop && hop <= last_hop) shared_[hop] = true; }
    bool shared(int hop) const { return hop >= first_hop && hop <= last_hop && shared_[hop]; }
    // Whether a probe of the kind went to the hop: always in a one-shot
    // trace and at hop 0; in a trace of rounds, once a round sent one there
    // or the kind answered there. Until then the hop is "not probed yet",
    // which says nothing of the path.
    bool probed(int hop, probe_kind kind) const;
    bool probed(int hop) const { return probed(hop, probe_kind::tcp) || probed(hop, probe_kind::icmp); }
    // Any probe of this trace went out.
    bool probed() const;
    // An answer of round `round` counts in the statistics. The destination
    // and an unreachable end the path; false when the answer lies beyond a
    // path's known end, so that the rows keep the destination where the path
    // ends and the answer goes no further than the statistics.
    bool count_round_answer(int round, const hop_record& reply);

    // What a path MTU search found, once it has.
    void set_path_mtu(const path_mtu_result& found) { path_mtu_ = found; }
    const std::optional<path_mtu_result>& path_mtu() const { return path_mtu_; }

private:
    // Whether the answer's flow reached another router before, or none.
    bool record_answer(session_hop& slot, const hop_record& reply, int64_t capture_us, int round);
    bool answered_before(const wxString& address) const;
    bool echo_goes_past_tcp_answer() const;
    int first_unreachable(int hop_record::*code) const;

    unsigned number_ = 0;
    wxString public_address_;
    wxString destination_;
    uint16_t port_ = default_destination_port;
    uint16_t udp_port_ = 0;
    wxString refusal_;
    // The merged records, one per row: address, flags and time of the latest
    // answer, location, host name, whois text and owner.
    hop_record records_[hop_capacity];
    session_hop hops_[hop_capacity];
    std::vector<session_reply> replies_;
    int destination_hop_ = 0;
    round_statistics statistics_;
    branch_figures branches_;
    udp_statistics udp_statistics_;
    int udp_end_hop() const;
    bool shared_[hop_capacity] = {};
    std::optional<path_mtu_result> path_mtu_;
};
