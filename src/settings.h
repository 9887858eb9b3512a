// The fixed external endpoints. They are compile-time settings: PathFinch
// has no configuration file, and tests point the names at their own servers
// through the hosts file of a network namespace.
#pragma once

namespace settings {

// Address whose route decides the local address. A connected UDP socket sends
// nothing, so nothing ever reaches it.
constexpr const char* route_probe_address = "9.9.9.9";
// The same for a machine without IPv4: the resolver's IPv6 address.
constexpr const char* route_probe_address6 = "2620:fe::fe";
constexpr unsigned short route_probe_port = 53;

constexpr const char* whois_root_server = "whois.iana.org";
constexpr unsigned short whois_port = 43;
constexpr unsigned whois_max_bytes = 64 * 1024;
constexpr unsigned whois_timeout_seconds = 15;

// How the network owner is found in a whois answer: the first row whose
// marker occurs in the text names the field that carries the network name.
// These are the names the registries print in their own answers.
struct owner_marker {
    const char* marker;
    const char* key;
};
constexpr owner_marker owner_markers[] = {
    {"whois.apnic.net", "netname"},
    {"whois.arin.net", "NetName"},
    {"ripe.net", "netname"},
    {"whois.lacnic.net", "owner"},
    {"afrinic.net", "netname"},
};

// Plain-HTTP service that answers GET / with the caller's public address.
constexpr const char* public_address_service = "http://api.ipify.org/";
// The same service's name for IPv6 (api.ipify.org has IPv4 addresses only),
// asked by a machine without IPv4.
constexpr const char* public_address_service6 = "http://api6.ipify.org/";

}  // namespace settings
