// Frames captured with tcpdump on the host end of a network-namespace
// testbed with Linux kernels as routers:
//
//   host 192.0.2.2 -- 192.0.2.1 r1 198.51.100.1 -- 198.51.100.2 r2 203.0.113.1
//                                                    -- destination 203.0.113.80
//
// while the host sent one probe burst (probe_burst, 192.0.2.2 -> 203.0.113.80)
// through a raw socket. The destination is three hops away: r1 answers TTL 1,
// r2 TTL 2, the destination every TTL from 3. Run 1 had a listener on port 80
// of the destination (SYN-ACK), run 2 none (RST-ACK). The destination's TCP
// checksums show as wrong in the capture because veth leaves them to offload;
// the matcher does not look at checksums.
//
// Runs 3 and 4 come from the same topology built again, with pathfinch-cli
// sending the burst from the host and nft rejecting probes:
//   run 3, on the destination's input hook: `tcp dport 80 reject` (port
//     unreachable) and `icmp type echo-request reject with icmp type
//     admin-prohibited`;
//   run 4, on r1's forward hook: `ip daddr 203.0.113.80 reject with icmp type
//     net-unreachable`, so that r1 answers TTL 1 with time-exceeded and every
//     deeper probe with network unreachable.
// The destination and r1 answer every probe that reaches them this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

inline std::vector<uint8_t> from_hex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Run 1, 1797330881.757466: r1's time-exceeded quoting the whole TCP probe of hop 1.
inline const char* const te_tcp_hop1 =
    "dea6f4a48ef5ceeba73ef77b080045c0"
    "00446d550000400188a0c0000201c000"
    "02020b00f36d0000000045000028c351"
    "40000106b82bc0000202cb0071509c40"
    "005041dd57d300000000500200007b4e"
    "0000";

// Run 1, 1797330881.757504: r2's time-exceeded quoting the TCP probe of hop 2.
inline const char* const te_tcp_hop2 =
    "dea6f4a48ef5ceeba73ef77b080045c0"
    "0044448f00003f014a32c6336402c000"
    "02020b00f36d0000000045000028c352"
    "40000106b82ac0000202cb0071509c40"
    "005041dd57d400000000500200007b4d"
    "0000";

// Run 1, 1797330881.757539: the destination's SYN-ACK to the probe of hop 3
// (acknowledges base_sequence + 4; carries an MSS option).
inline const char* const syn_ack_hop3 =
    "dea6f4a48ef5ceeba73ef77b08004500"
    "002c000040003e063e79cb007150c000"
    "020200509c400a99ee0741dd57d66012"
    "faf0fe710000020405b4";

// Run 1, 1797330881.757773: r1's time-exceeded quoting the echo probe of hop 1.
inline const char* const te_icmp_hop1 =
    "dea6f4a48ef5ceeba73ef77b080045c0"
    "00386d560000400188abc0000201c000"
    "02020b00f4ff000000004500001cc351"
    "40000101b83cc0000202cb0071500800"
    "dcbec35157ef";

// Run 1, 1797330881.757780: r2's time-exceeded quoting the echo probe of hop 2.
inline const char* const te_icmp_hop2 =
    "dea6f4a48ef5ceeba73ef77b080045c0"
    "0038449000003f014a3dc6336402c000"
    "02020b00f4ff000000004500001cc352"
    "40000101b83bc0000202cb0071500800"
    "dcbdc35257ef";

// Run 1, 1797330881.757788: the destination's echo reply to the echo probe of
// hop 3 (identifier 50003, sequence 0x57EF).
inline const char* const echo_reply_hop3 =
    "dea6f4a48ef5ceeba73ef77b08004500"
    "001c999500003e01e4f8cb007150c000"
    "02020000e4bcc35357ef";

// Run 2, 1797330884.318568, 24 us after the probe of hop 3 left: the
// destination's RST-ACK (nothing listens on port 80).
inline const char* const rst_ack_hop3 =
    "dea6f4a48ef5ceeba73ef77b08004500"
    "0028000040003e063e7dcb007150c000"
    "020200509c400000000041dd57d65014"
    "00007b390000";

// Run 1, 1797330881.757397: the host's own TCP probe of hop 1 on its way out.
inline const char* const syn_probe_hop1 =
    "ceeba73ef77bdea6f4a48ef508004500"
    "0028c35140000106b82bc0000202cb00"
    "71509c40005041dd57d3000000005002"
    "00007b4e0000";

// Run 1, 1797330881.757553: the host kernel's bare RST to the SYN-ACK above.
inline const char* const host_rst =
    "ceeba73ef77bdea6f4a48ef508004500"
    "00280000400040063c7dc0000202cb00"
    "71509c40005041dd57d6000000005004"
    "00007b490000";

// The host's ARP request for r1, captured after flushing its neighbour table.
inline const char* const arp_request =
    "ffffffffffffdea6f4a48ef508060001"
    "080006040001dea6f4a48ef5c0000202"
    "000000000000c0000201";

// Run 2, 1797330884.867464: the host's IPv6 router solicitation.
inline const char* const ipv6_router_solicitation =
    "333300000002dea6f4a48ef586dd6000"
    "000000103afffe80000000000000dca6"
    "f4fffea48ef5ff020000000000000000"
    "0000000000028500baab000000000101"
    "dea6f4a48ef5";

// Run 3, 1797393304.370595, 22 us after the TCP probe of hop 3 left: the
// destination's port unreachable quoting it.
inline const char* const port_unreachable_hop3 =
    "8e345def2f6786a43ce6c3b0080045c0"
    "0044257900003e01582dcb007150c000"
    "02020303fb6a0000000045000028c353"
    "40000106b829c0000202cb0071509c40"
    "005041dd57d500000000500200007b4c"
    "0000";

// Run 3, 1797393304.385250, 7 us after the echo probe of hop 3 left: the
// destination's administratively prohibited (code 13) quoting it.
inline const char* const admin_prohibited_echo_hop3 =
    "8e345def2f6786a43ce6c3b0080045c0"
    "0038259400003e01581ecb007150c000"
    "0202030dfcf2000000004500001cc353"
    "40000101b83ac0000202cb0071500800"
    "dcbcc35357ef";

// Run 4, 1797393344.984326, 11 us after the TCP probe of hop 2 left: r1's
// network unreachable quoting it.
inline const char* const net_unreachable_tcp_hop2 =
    "8e345def2f6786a43ce6c3b0080045c0"
    "00445e040000400197f1c0000201c000"
    "02020300fb6d0000000045000028c352"
    "40000106b82ac0000202cb0071509c40"
    "005041dd57d400000000500200007b4d"
    "0000";

// Run 4, 1797393344.984780, 33 us after the echo probe of hop 2 left: r1's
// network unreachable quoting it.
inline const char* const net_unreachable_echo_hop2 =
    "8e345def2f6786a43ce6c3b0080045c0"
    "00385e210000400197e0c0000201c000"
    "02020300fcff000000004500001cc352"
    "40000101b83bc0000202cb0071500800"
    "dcbdc35257ef";

// Tunnel runs 5 and 6 come from the test bed of tests/testbed.sh with the
// client joined to its first router through TUN devices (client 10.0.0.1,
// r1 10.0.0.2, r2 10.0.1.2, destination 10.0.2.2 listening on port 80),
// captured with tcpdump on the client's tun0 while pathfinch-cli traced the
// destination. In run 5 tun0 is a plain TUN device (libpcap's RAW: the
// frame is the IP packet); in run 6 it shows the PPP hardware type, which
// libpcap captures cooked (LINUX_SLL: a 16-byte header in front).

// Run 5, 1797402037.080422: r1's time-exceeded quoting the TCP probe of hop 1,
// which left at 1797402037.079363.
inline const char* const tun_raw_te_tcp_hop1 =
    "45c00044aa0c00004001bbea0a000002"
    "0a0000010b000b1d0000000045000028"
    "c35140000106a07c0a0000010a000202"
    "9c40005041dd57d30000000050020000"
    "639f0000";

// Run 5, 1797402037.083705: the destination's SYN-ACK to the TCP probe of
// hop 3, which left at 1797402037.079418.
inline const char* const tun_raw_syn_ack_hop3 =
    "4500002c000040003e0626ca0a000202"
    "0a00000100509c4055b9dea841dd57d6"
    "6012faf01c7d0000020405b4";

// Run 5, 1797402037.084286: the destination's echo reply to the echo probe
// of hop 3, which left at 1797402037.079580.
inline const char* const tun_raw_echo_reply_hop3 =
    "4500001ca7a100003e01bf3d0a000202"
    "0a0000010000e4bcc35357ef";

// Run 6, 1797402039.368396: r2's time-exceeded quoting the TCP probe of hop 2,
// which left at 1797402039.366999.
inline const char* const tun_cooked_te_tcp_hop2 =
    "00000200000000000000000000000800"
    "45c0004445b400003f0120430a000102"
    "0a0000010b000b1d0000000045000028"
    "c35240000106a07b0a0000010a000202"
    "9c40005041dd57d40000000050020000"
    "639e0000";

// Run 6, 1797402039.368610: r1's time-exceeded quoting the echo probe of
// hop 1, which left at 1797402039.367160.
inline const char* const tun_cooked_te_icmp_hop1 =
    "00000200000000000000000000000800"
    "45c00038cbd2000040019a300a000002"
    "0a0000010b00f4ff000000004500001c"
    "c35140000101a08d0a0000010a000202"
    "0800dcbec35157ef";

// Run 6, 1797402039.366326: the client's own TCP probe of hop 1 on its way
// out (packet type 4, outgoing).
inline const char* const tun_cooked_syn_probe_hop1 =
    "00040200000000000000000000000800"
    "45000028c35140000106a07c0a000001"
    "0a0002029c40005041dd57d300000000"
    "50020000639f0000";

// Capture times of the host's TCP probes of hops 1 to 3 in run 1.
constexpr int64_t sent_hop1_us = 1797330881757397;
constexpr int64_t sent_hop2_us = 1797330881757477;
constexpr int64_t sent_hop3_us = 1797330881757509;

}  // namespace fixture
