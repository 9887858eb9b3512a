#include "target_schedule.h"

#include <algorithm>

#include "round_statistics.h"

namespace {

struct member {
    int target;
    int hop;
};

// The nearest hop where the destination answered; 0 while none did.
int path_end(const target_path& path)
{
    for (int hop = first_hop; hop <= last_hop; ++hop)
        if (!path.address[hop].empty() && path.address[hop] == path.destination) return hop;
    return 0;
}

}  // namespace

std::vector<target_round> target_schedule::plan(int round, double interval,
                                               const std::vector<target_path>& paths)
{
    const probe_kinds kinds = round_kinds(round, interval);
    const hop_plan send{kinds != probe_kinds::icmp, kinds != probe_kinds::tcp, -1};
    std::vector<target_round> plans(paths.size());
    if (paths.size() == 1) {
        for (int hop = first_hop; hop <= last_hop; ++hop) plans[0][hop] = send;
        return plans;
    }
    // Hops whose router is known, or not yet, for some target; the key of
    // an unknown router is "?" and its hop.
    std::map<std::string, std::vector<member>> routers;
    std::array<bool, hop_capacity> unknown_at{};
    for (size_t t = 0; t < paths.size(); ++t) {
        const target_path& path = paths[t];
        const int end = path_end(path);
        const int last = end > 0 ? std::min(end + 1, last_hop) : last_hop;
        for (int hop = first_hop; hop <= last; ++hop) {
            const std::string& address = path.address[hop];
            if ((end > 0 && hop >= end) || (!address.empty() && address == path.destination)) {
                plans[t][hop] = send;
                continue;
            }
            const std::string key = address.empty() ? "?" + std::to_string(hop) : address;
            routers[key].push_back({static_cast<int>(t), hop});
            if (address.empty()) unknown_at[hop] = true;
        }
    }
    std::map<std::string, router_turns> kept;
    for (const auto& [key, members] : routers) {
        // A router just learned was probed as an unknown one: its budget
        // starts spent.
        router_turns turns;
        if (key[0] != '?') turns.credit = 0.0;
        if (const auto it = routers_.find(key); it != routers_.end()) turns = it->second;
        turns.credit = std::min(1.0, turns.credit + interval);
        kept[key] = turns;
    }
    // A router not known yet may well be one of those known at its hop: a
    // probe of either counts against both, and the unknown ones go first in
    // odd rounds, the known ones in even rounds.
    const auto conflicts = [&](const std::string& key) {
        std::vector<std::string> others;
        if (key[0] == '?') {
            const int hop = std::stoi(key.substr(1));
            for (const auto& [other, members] : routers)
                for (const member& m : members)
                    if (other[0] != '?' && m.hop == hop) {
                        others.push_back(other);
                        break;
                    }
        } else {
            for (const member& m : routers.at(key))
                if (unknown_at[m.hop]) others.push_back("?" + std::to_string(m.hop));
        }
        std::sort(others.begin(), others.end());
        others.erase(std::unique(others.begin(), others.end()), others.end());
        return others;
    };
    for (const bool unknown_pass : {round % 2 == 1, round % 2 == 0}) {
        for (const auto& [key, members] : routers) {
            if ((key[0] == '?') != unknown_pass) continue;
            router_turns& turns = kept[key];
            const std::vector<std::string> others = conflicts(key);
            bool allowed = turns.credit >= 1.0;
            for (const std::string& other : others) allowed = allowed && kept[other].credit >= 1.0;
            if (!allowed) continue;
            turns.credit -= 1.0;
            for (const std::string& other : others) kept[other].credit -= 1.0;
            // The next target after the one that probed last, so that targets
            // that learn the router and leave its group skip no one.
            member owner = members.front();
            for (const member& m : members)
                if (m.target > turns.last_target) {
                    owner = m;
                    break;
                }
            turns.last_target = owner.target;
            plans[owner.target][owner.hop] = send;
            // An unknown router is no one's to share: only its prober learns
            // what answers there.
            for (const member& m : members)
                if (key[0] != '?' && m.target != owner.target && m.hop == owner.hop)
                    plans[m.target][m.hop].shared_from = owner.target;
        }
    }
    routers_.swap(kept);
    return plans;
}
