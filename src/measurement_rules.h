// Which measurements one trace can run together, said in one place for
// every front end: the engine refuses a trace of settings it cannot run
// with this reason, and pathfinch-cli refuses its options with it.
#pragma once

#include <cstdint>
#include <string>

// Empty when a trace of `rounds` rounds (1: the one-shot burst, 0: until
// stopped) of `targets` hosts can also discover the branches of
// equal-cost paths when `multipath` asks for it (and, in rounds, watch
// them after the discovery); else why not, as one clause.
std::string measurement_conflict(int rounds, bool multipath, int targets = 1);

// Empty when a trace can also send a UDP probe to `udp_port` at every TTL
// (0: it sends none) with these settings and this prober; else why not.
std::string udp_conflict(uint16_t udp_port, bool multipath, bool several_targets,
                         bool prober_sends_udp);
// Empty when a path MTU search can follow a trace of these settings: it
// follows the one-shot trace of one target, through a prober that sends
// probes of a size of their own (`sends_sizes`); else why not, as one
// clause.
std::string path_mtu_conflict(int rounds, bool multipath, int targets, bool sends_sizes);
