// The libpcap prober with several targets at once: targets 1 and up beside
// the one that open() set up, on the same capture, link and route. Every
// target's probes carry the same numbers; their answers are told apart by
// the destination that an ICMP error quotes, or that an echo reply or TCP
// answer comes from.
#include "prober_pcap.h"

bool prober_pcap::add_target(const ip_address& destination, uint16_t port, const log_sink& log)
{
    const wxString label(address_text(destination).c_str());
    if (destination.v6 != route_.ipv6()) {
        log("Cannot trace " + label + " beside the other targets : they are traced over " +
            (route_.ipv6() ? "IPv6" : "IPv4") + ", and several targets are traced over one family");
        return false;
    }
    target_entry added{destination, port, {}, true};
    if (!link_.is_open()) link_.open(log);
    ip_address gateway6;
    if (route_.ipv6() && !route_.beside_others6(destination, gateway6, log)) return false;
    if (link_.next_hop(destination, gateway6, added.next_hop_mac, log) ==
        link_sender::next_hop_kind::none)
        return false;
    targets_.push_back(added);
    index_.add(destination);
    return true;
}
