// The record that describes one hop of a route. The engine makes one per
// accepted answer (kind 1), a lookup thread one per finished lookup
// (kind 2); both reach the engine's inbox and are merged into the trace
// session, which keeps one per row.
#pragma once

#include <cstdint>
#include <vector>

#include <wx/string.h>

#include "icmp_extensions.h"
#include "probe_constants.h"

// The four location fields, as one geolocation lookup returns them.
struct geo_result {
    wxString country_code;
    wxString city;
    float latitude = 0.0f;
    float longitude = 0.0f;
};

// The autonomous system of an address, from the offline AS table.
struct as_info {
    uint32_t number = 0;  // 0: none (private, unknown or no table)
    wxString name;        // the AS organisation
};

struct hop_record {
    int hop = 0;               // 0 is the local machine, k answered TTL k
    wxString address;          // the address's text, either family
    wxString host_name;        // reverse name, or "Private Network"
    int ttl = 0;               // TTL of the answered probe (== hop)
    int kind = 0;              // 1 reply record, 2 lookup record
    double rtt_ms = 0.0;
    bool icmp_reply = false;
    bool tcp_reply = false;
    // The ICMP code when the TCP or the echo probe was answered by a
    // destination-unreachable message (the reply flag is then set too).
    int tcp_unreachable = no_unreachable;
    int icmp_unreachable = no_unreachable;
    // The destination's TCP answer was a reset (RST-ACK), not a SYN-ACK.
    bool tcp_reset = false;
    // An answer to a UDP probe (kept beside the row, never merged into it),
    // and its unreachable code when it was one.
    bool udp_reply = false;
    int udp_unreachable = no_unreachable;
    bool udp_datagram = false;  // the destination's port answered it
    // The flow of the answered probe: 0 for the trace's own probes, 1 and
    // up in discovery of equal-cost branches.
    uint16_t flow = 0;
    // What the router said of itself in its error: the interface the probe
    // came in on, and the MPLS labels the probe carried (empty: nothing).
    interface_info interface{};
    std::vector<mpls_label> mpls{};
    // The TTL or hop limit the latest answer arrived with; 0 unknown.
    int reply_ttl = 0;
    geo_result location;       // country_code, city, latitude, longitude
    wxString location_address; // whose location this is, when not the hop's own
    wxString whois_text;
    wxString owner;
    uint32_t asn = 0;          // autonomous system; 0 for none
    wxString as_name;          // its organisation
    // Number of the trace that produced the record; the engine applies only
    // records of its current trace, so late answers and lookups of an
    // earlier trace never reach the rows of the next one.
    unsigned trace = 0;
};
