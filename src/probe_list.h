// The probes one send call hands to a prober: each a probe_id, and what
// their answers are matched as. The lists the measurements send are built
// here, and read back into the hops of each target and round, so that every
// prober sends from the same description. Pure.
#pragma once

#include <array>
#include <vector>

#include "discovery_strategy.h"
#include "probe_constants.h"
#include "probe_ledger.h"

// Hops 1..29 of a round to send a probe kind at (index 0 unused).
using hop_set = std::array<bool, hop_capacity>;

// How a prober matches the answers to a list: a one-shot burst's answers
// are the trace's; a round's are kept per target and round (the last
// round_window rounds sent) and handed over with both; a discovery's are
// handed over with their flow, every one that answers a probe sent.
enum class probe_matching { one_shot, rounds, flows };

struct probe_list {
    probe_matching matching = probe_matching::one_shot;
    std::vector<probe_id> probes;
    // The port the list's UDP probes go to; 0 when it has none.
    uint16_t udp_port = 0;
};

// The one-shot burst: TCP at hops 1..29, then echo at hops 1..29.
probe_list burst_list();
// Round `round` of target 0 with the kinds asked, in the burst's order.
probe_list round_list(int round, probe_kinds kinds);
// Round `round` of `target` at the hops marked for each kind, appended to
// `list` in the burst's order.
void add_round(probe_list& list, int target, int round, const hop_set& tcp, const hop_set& icmp);
// UDP probes of round `round` of `target` at the hops marked, appended to
// `list` (a trace asked for UDP adds them after the other kinds).
void add_udp_round(probe_list& list, int target, int round, const hop_set& udp);
// The list with a UDP probe to `port` at every hop of each round of target
// 0 it holds (a one-shot burst's, or a whole round's); as it is for port 0.
probe_list with_udp(probe_list list, uint16_t port);
// A discovery's TCP probes of target 0, round 1, each of its flow and TTL.
probe_list flow_list(const std::vector<flow_probe>& probes);
// The flows and TTLs of a discovery's list, back as flow_list took them.
std::vector<flow_probe> flows_of(const probe_list& list);

// Round `round` of target 0: one TCP probe of `size` bytes at each TTL
// first_ttl..last_ttl, matched as a round's.
probe_list sized_list(int round, int size, int first_ttl, int last_ttl);
// Whether the list grows any probe beyond its bare size.
bool has_sized_probes(const probe_list& list);

// The hops of `list` that target `target` sends in round `round`.
struct round_hops {
    int target = 0;
    int round = 1;
    hop_set tcp{};
    hop_set icmp{};
    hop_set udp{};
    int count = 0;
};
// Each target and round of the list in the order it first appears, with
// its hops; probes out of range are left out.
std::vector<round_hops> rounds_of(const probe_list& list);
// The kinds a round's hops send when each kind is sent at every hop or
// none; false otherwise, or when it sends nothing. UDP hops are not read.
bool whole_kinds(const round_hops& hops, probe_kinds& kinds);
