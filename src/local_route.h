// Where the libpcap prober's probes leave from: the local address and the
// device that carries it, the default gateway, the route and source
// address of an IPv6 destination, and whether a destination is on the
// link itself. Read from the kernel's tables (link_linux, link_ipv6).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "probe.h"
#include "prober.h"

class local_route {
public:
    using log_sink = prober::log_sink;
    // Called before the route moves on, while the old one still stands:
    // the handles set up for it are let go.
    using on_change = std::function<void()>;

    // The local address and the device that carries it; `capture_early`:
    // whether the capture may be opened ahead of the first trace.
    bool find_device(const log_sink& log, bool& capture_early);
    // The kernel's choice of local address and the default gateway against
    // those the link was set up for; true when they moved (the device is
    // then the new address's).
    bool changed(const on_change& before_change);
    // An IPv4 trace needs the device of the IPv4 local address.
    bool choose_ipv4_device(const ip_address& destination, const log_sink& log);
    // The kernel's source address and route for an IPv6 destination.
    bool choose_ipv6_route(const ip_address& destination, const log_sink& log,
                           const on_change& before_change);
    // Back to the IPv4 device, after the handles of an IPv6 trace are gone.
    void leave_ipv6();
    // Over IPv6 a target must leave by the route of the others; false,
    // logged, if not. Its gateway in `gateway`.
    bool beside_others6(const ip_address& destination, ip_address& gateway,
                        const log_sink& log) const;

    // The default gateway, found now and kept; its dotted text in `text`.
    bool find_gateway4(char* text, size_t size);
    // Whether an IPv4 destination is reached on the link itself rather
    // than through the gateway.
    bool on_link(uint32_t destination) const;

    ip_address local_ip() const;
    std::string source_address() const;
    std::string local_address() const;
    const std::string& device() const { return device_; }
    uint32_t local_value() const { return local_value_; }
    uint32_t gateway() const { return gateway_; }
    bool ipv6() const { return ipv6_; }
    const ip_address& source6() const { return source6_; }
    const ip_address& gateway6() const { return gateway6_; }
    // The addresses and port of a probe from here to `destination`.
    probe_context context_to(const ip_address& destination, uint16_t port) const;
    // The largest packet the device carries, as the kernel says; 0 when
    // unknown.
    int device_mtu() const;
    // A machine without IPv4 starts from its IPv6 address.
    bool started_on_ipv6() const { return start6_.v6; }

private:
    bool select_capture_device(const log_sink& log);
    void set_local_address(const std::string& dotted);

    std::string local_address_;
    uint32_t local_value_ = 0;  // the same in network byte order
    std::string device_;
    uint32_t gateway_ = 0;  // default gateway when the link was set up
    // The device that carries the IPv4 local address; an IPv6 trace may
    // capture on another one.
    std::string device4_;
    // The IPv6 address found at start-up on a machine without IPv4.
    ip_address start6_;
    // The family the handles and link were set up for, and the IPv6 route.
    bool ipv6_ = false;
    ip_address source6_;
    ip_address gateway6_;  // not v6: the destination is on the link
};
