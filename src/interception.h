// What the way back of the answers tells. Every answer arrives with what is
// left of the TTL (IPv4) or hop limit (IPv6) its sender gave it, and
// senders start from a few usual values, so the answer tells how many hops
// it came back over. Together with both probe kinds at every TTL this
// tells a middlebox that answers TCP in the destination's name (a
// transparent proxy, a SYN proxy, a load balancer, a captive portal) from
// the destination itself. Pure.
#pragma once

#include <optional>

#include <wx/string.h>

class trace_session;

// The hops an answer that arrived with `reply_ttl` came back over, counted
// as the trace counts hops (the sender's own included, so that the router
// of hop 3 on a symmetric path gives 3): from the nearest usual initial
// value at or above it, 64 (Linux, BSD, macOS), 128 (Windows) or 255
// (much network equipment). 0 for an unknown TTL (0).
int return_hops(int reply_ttl);

// A TCP answer in the destination's name that something nearer sent.
struct interception {
    int hop = 0;           // where the TCP answer came from
    wxString middlebox;    // the router that answered the echo probe there; may be empty
    wxString destination;  // whose name the answer bears
    // Where the destination itself is: the hop of its echo reply, or, when
    // it answers no echo, the first hop beyond the routers that forward
    // echo past the middlebox (destination_seen false: at least there).
    int destination_hop = 0;
    bool destination_seen = false;
    int return_hops = 0;  // of the TCP answer
};

// The trace's latest answers show a middlebox: the destination's TCP
// answer comes from a hop before the one where the destination answers
// echo (or before routers that still forward echo beyond it), its way back
// is nearer that hop's length than the destination's, and both probe kinds
// went through the same routers up to it (flows on branches of unequal
// length would show the same difference of hops).
std::optional<interception> find_interception(const trace_session& trace);

// The address cell of the middlebox's row: "10.0.2.2 (middlebox for
// 10.0.5.2)", or "middlebox for 10.0.5.2" when no router answered the echo
// probe there.
wxString intercepted_cell(const interception& found);
