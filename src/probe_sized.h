// Probes of a chosen size, for finding how large a packet the path carries:
// the trace's own TCP SYN of a hop and round (so that it takes the trace's
// path and its answers are matched as that probe's), grown with zero bytes
// of payload to the size asked. IPv4 probes keep "don't fragment" set;
// IPv6 packets are never fragmented on the way. Pure.
#pragma once

#include <cstdint>
#include <vector>

#include "probe.h"

// The smallest and largest whole IP packet a sized probe is: its bare
// headers, and what one Ethernet frame carries without jumbo frames.
constexpr int sized_probe_max = 1500;
int sized_probe_min(bool ipv6);

// The TCP probe of `hop` of context.round, `size` bytes long (held to
// sized_probe_min .. sized_probe_max), checksums written.
std::vector<uint8_t> sized_tcp_probe(const probe_context& context, int hop, int size);
