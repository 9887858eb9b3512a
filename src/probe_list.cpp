/*
 * Hop sets become probes through add_round() and add_udp_round(), which the burst, round and UDP
 * builders rely on, while flow and sized lists are filled directly. rounds_of() goes the other way
 * and gathers a list's probes into hop sets for each target and round, which whole_kinds() can
 * then reduce to a choice of kinds. No state is kept between calls, and probes stay in the order
 * they were appended.
 */
#include "probe_list.h"

#include <algorithm>

namespace {

hop_set all_hops(bool on)
{
    hop_set hops{};
    for (int hop = first_hop; hop <= last_hop; ++hop) hops[hop] = on;
    return hops;
}

}  // namespace

probe_list burst_list()
{
    probe_list list = round_list(1, probe_kinds::both);
    list.matching = probe_matching::one_shot;
    return list;
}

probe_list round_list(int round, probe_kinds kinds)
{
    probe_list list;
    list.matching = probe_matching::rounds;
    // Each kind is switched off only when the other one alone was asked for, so asking for both
    // fills both sets.
    add_round(list, 0, round, all_hops(kinds != probe_kinds::icmp),
              all_hops(kinds != probe_kinds::tcp));
    return list;
}

void add_round(probe_list& list, int target, int round, const hop_set& tcp, const hop_set& icmp)
{
    for (const probe_kind kind : {probe_kind::tcp, probe_kind::icmp}) {
        const hop_set& hops = kind == probe_kind::tcp ? tcp : icmp;
        for (int hop = first_hop; hop <= last_hop; ++hop)
            if (hops[hop]) list.probes.push_back(probe_id{target, round, 0, kind, hop});
    }
}

void add_udp_round(probe_list& list, int target, int round, const hop_set& udp)
{
    for (int hop = first_hop; hop <= last_hop; ++hop)
        if (udp[hop]) list.probes.push_back(probe_id{target, round, 0, probe_kind::udp, hop});
}

probe_list with_udp(probe_list list, uint16_t port)
{
    if (port == 0) return list;
    // The rounds are collected as copies before anything is appended, so growing the list inside
    // the loop cannot disturb them. Only their numbers are used: a round with TCP at three hops
    // still gets UDP at every hop.
    const std::vector<round_hops> rounds = rounds_of(list);
    for (const round_hops& hops : rounds)
        if (hops.target == 0) add_udp_round(list, 0, hops.round, all_hops(true));
    list.udp_port = port;
    return list;
}

probe_list flow_list(const std::vector<flow_probe>& probes)
{
    probe_list list;
    list.matching = probe_matching::flows;
    list.probes.reserve(probes.size());
    for (const flow_probe& probe : probes)
        list.probes.push_back(probe_id{0, 1, probe.flow, probe_kind::tcp, probe.ttl});
    return list;
}

std::vector<flow_probe> flows_of(const probe_list& list)
{
    std::vector<flow_probe> flows;
    flows.reserve(list.probes.size());
    // Probes of other targets, rounds or kinds are skipped, so the result can be shorter than the
    // list.
    for (const probe_id& probe : list.probes)
        if (probe.target == 0 && probe.round == 1 && probe.kind == probe_kind::tcp)
            flows.push_back(flow_probe{probe.ttl, probe.flow});
    return flows;
}

probe_list sized_list(int round, int size, int first_ttl, int last_ttl)
{
    probe_list list;
    list.matching = probe_matching::rounds;
    // TTLs are cut to the valid hops, so 0..40 gives one probe at each of 1..29, and a first TTL
    // above the last gives an empty list. Target, flow and kind keep their defaults: 0, 0 and TCP.
    for (int ttl = std::max(first_ttl, first_hop); ttl <= std::min(last_ttl, last_hop); ++ttl) {
        probe_id probe;
        probe.round = round;
        probe.ttl = ttl;
        probe.size = size;
        list.probes.push_back(probe);
    }
    return list;
}

bool has_sized_probes(const probe_list& list)
{
    return std::any_of(list.probes.begin(), list.probes.end(),
                       [](const probe_id& p) { return p.size > 0; });
}

std::vector<round_hops> rounds_of(const probe_list& list)
{
    std::vector<round_hops> rounds;
    for (const probe_id& probe : list.probes) {
        if (!probe_in_range(probe)) continue;
        // Points into the vector, so it holds only until the next push_back; it is looked up
        // afresh for each probe.
        round_hops* found = nullptr;
        // A list holds a few targets' rounds at most in a row: the last one
        // is nearly always the one.
        for (auto it = rounds.rbegin(); it != rounds.rend() && found == nullptr; ++it)
            if (it->target == probe.target && it->round == probe.round) found = &*it;
        if (found == nullptr) {
            rounds.push_back(round_hops{});
            found = &rounds.back();
            found->target = probe.target;
            found->round = probe.round;
        }
        hop_set& hops = probe.kind == probe_kind::tcp    ? found->tcp
                        : probe.kind == probe_kind::icmp ? found->icmp
                                                         : found->udp;
        bool& hop = hops[probe.ttl];
        // A hop repeated for the same kind counts once, even when the probes differ in flow or
        // size, so count can be less than the number of probes.
        if (!hop) ++found->count;
        hop = true;
    }
    return rounds;
}

bool whole_kinds(const round_hops& hops, probe_kinds& kinds)
{
    int tcp = 0, icmp = 0;
    for (int hop = first_hop; hop <= last_hop; ++hop) {
        tcp += int(hops.tcp[hop]);
        icmp += int(hops.icmp[hop]);
    }
    const int all = last_hop - first_hop + 1;
    // With 29 hops, 29 TCP and 0 echo gives TCP alone, while 29 TCP and 12 echo fails. On failure
    // kinds is left as the caller had it.
    if ((tcp != 0 && tcp != all) || (icmp != 0 && icmp != all) || tcp + icmp == 0) return false;
    kinds = tcp == 0 ? probe_kinds::icmp : icmp == 0 ? probe_kinds::tcp : probe_kinds::both;
    return true;
}
