/*
 * Folds what is learned of a hop into its slot of the hop table. merge_reply takes a probe's
 * answer, then looks up the location and network number; merge_lookup adds the name, whois text
 * and owner. The two write different fields, so neither undoes the other.
 */
#include "hop_merge.h"

#include "location.h"
#include "private_range.h"

geo_result merge_reply(hop_record (&hops)[hop_capacity], const hop_record& reply,
                       const wxString& public_address, const location_lookup& locate,
                       const as_lookup& as_of)
{
    hop_record& slot = hops[reply.hop];
    // An answer that says nothing of the router keeps what an earlier one
    // of the same router said.
    if (slot.address != reply.address || !reply.interface.empty()) slot.interface = reply.interface;
    if (slot.address != reply.address || !reply.mpls.empty()) slot.mpls = reply.mpls;
    // Set only after the two comparisons above, which need the slot's earlier address.
    slot.address = reply.address;
    slot.hop = reply.hop;
    slot.ttl = reply.ttl;
    slot.rtt_ms = reply.rtt_ms;
    // Once set, these flags stay set, while the round-trip time and TTLs follow the latest reply.
    slot.icmp_reply = slot.icmp_reply || reply.icmp_reply;
    slot.tcp_reply = slot.tcp_reply || reply.tcp_reply;
    slot.tcp_reset = slot.tcp_reset || reply.tcp_reset;
    slot.reply_ttl = reply.reply_ttl;
    if (reply.icmp_unreachable != no_unreachable) slot.icmp_unreachable = reply.icmp_unreachable;
    if (reply.tcp_unreachable != no_unreachable) slot.tcp_unreachable = reply.tcp_unreachable;

    const hop_record* previous = reply.hop >= 1 ? &hops[reply.hop - 1] : nullptr;
    const location_source source = choose_location_source(reply, previous, public_address);
    geo_result found;
    if (!source.lookup_address.empty())
        found = locate(source.lookup_address);
    if (source.borrowed)
        slot.location_address = source.new_location_address;
    // With no address to look up, this replaces the earlier location with a default one.
    slot.location = found;

    as_info as;
    // A private or empty address keeps the defaults, which then replace the slot's earlier number
    // and name.
    if (!reply.address.empty() && !is_private_address(reply.address.utf8_str()) && as_of)
        as = as_of(reply.address);
    slot.asn = as.number;
    slot.as_name = as.name;
    return found;
}

void merge_lookup(hop_record& slot, const hop_record& lookup)
{
    slot.host_name = lookup.host_name;
    slot.whois_text = lookup.whois_text;
    slot.owner = lookup.owner;
}
