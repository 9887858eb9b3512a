// What a router appends to an ICMP error after the datagram it quotes: the
// multi-part extension structure of RFC 4884 with its objects, of which two
// classes are read, the MPLS label stack the probe carried (RFC 4950) and
// the interface information of the router (RFC 5837). Pure and bounded by
// the message's received bytes; a malformed structure or object yields what
// was read before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ip_address.h"

// One entry of a label stack as the router received the probe.
struct mpls_label {
    uint32_t label = 0;  // 20 bits
    uint8_t tc = 0;      // traffic class, 3 bits
    bool s = false;      // bottom of stack
    uint8_t ttl = 0;
    bool operator==(const mpls_label& o) const
    {
        return label == o.label && tc == o.tc && s == o.s && ttl == o.ttl;
    }
};

// The roles of an interface information object.
enum class interface_role : uint8_t {
    incoming = 0,    // the interface the probe arrived on
    sub_ip = 1,      // a component below IP of the incoming interface
    outgoing = 2,    // the interface the probe would have left by
    next_hop = 3,    // the next hop's interface
};

// One interface information object; each part is there only when the
// router sent it.
struct interface_info {
    interface_role role = interface_role::incoming;
    std::optional<uint32_t> ifindex;
    std::optional<ip_address> address;
    std::string name;  // printable: other bytes are shown as '?'
    std::optional<uint32_t> mtu;

    bool empty() const { return !ifindex && !address && name.empty() && !mtu; }
    bool operator==(const interface_info& o) const
    {
        return role == o.role && ifindex == o.ifindex && address == o.address && name == o.name &&
               mtu == o.mtu;
    }
    bool operator!=(const interface_info& o) const { return !(*this == o); }
};

// An object of a class not read here, or one that did not parse.
struct extension_object {
    uint8_t class_num = 0;
    uint8_t c_type = 0;
    uint16_t length = 0;  // as the object claims, its header included
};

struct icmp_extensions {
    std::vector<mpls_label> mpls;
    std::vector<interface_info> interfaces;
    std::vector<extension_object> others;

    bool empty() const { return mpls.empty() && interfaces.empty() && others.empty(); }
    // The interface the probe arrived on, when the router named it.
    const interface_info* incoming() const;
};

// The extensions of an ICMP (ipv6 false) or ICMPv6 error message that
// starts at `message` and has `length` received bytes. The quoted
// datagram's length lies in the header (in 32-bit words for ICMP, 64-bit
// for ICMPv6); an ICMP message that leaves it 0 but carries an extension
// structure with a valid checksum after the first 128 bytes of its quote,
// as MPLS routers older than RFC 4884 send, is read too.
icmp_extensions parse_icmp_extensions(const uint8_t* message, size_t length, bool ipv6);

// The objects that follow a structure's header, as parse_icmp_extensions
// reads them; and the interfaces and labels written as such objects again
// (objects of other classes are not written), which the probe helper's
// answers carry.
icmp_extensions parse_extension_objects(const uint8_t* objects, size_t length);
std::vector<uint8_t> encode_extension_objects(const icmp_extensions& found);
// The same objects as lower-case hex, and back; false (nothing read) for
// text that is not whole hex or is longer than any such objects can be.
std::string extension_objects_hex(const icmp_extensions& found);
bool parse_extension_objects_hex(std::string_view hex, icmp_extensions& out);

// Decodes one object's body (what follows its 4-byte header). False when the
// body does not hold what its class and C-Type announce.
bool parse_mpls_object(const uint8_t* body, size_t length, std::vector<mpls_label>& out);
bool parse_interface_object(uint8_t c_type, const uint8_t* body, size_t length,
                            interface_info& out);
