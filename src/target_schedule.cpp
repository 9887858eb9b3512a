#include "target_schedule.h"

#include <algorithm>

#include "round_statistics.h"

namespace {

struct member {
    int target;
    int hop;
    // The target has not heard this router at the hop: the other paths
    // say it is there.
    bool inferred = false;
};

// The nearest hop where the destination answered; 0 while none did, or
// while the TTL of its answers puts it nearer, at a hop not asked yet.
int path_end(const target_path& path)
{
    for (int hop = first_hop; hop <= last_hop; ++hop)
        if (!path.address[hop].empty() && path.address[hop] == path.destination) {
            const int told = path.distance;
            if (told > 0 && told < hop && path.address[told].empty()) return 0;
            return hop;
        }
    return 0;
}

// Whether the TTL of the destination's answers puts it at `hop`.
bool told_at(const target_path& path, int hop)
{
    return hop > 0 && path.distance == hop;
}

// The hop the destination's answers' TTL names, while nothing but the
// destination answered there; 0: none.
int told_hop(const target_path& path)
{
    const int hop = path.distance;
    if (hop < first_hop || hop > last_hop) return 0;
    return path.address[hop].empty() || path.address[hop] == path.destination ? hop : 0;
}

// The deepest hop that answered, 0 while none did.
int deepest_answered(const target_path& path)
{
    for (int hop = last_hop; hop >= first_hop; --hop)
        if (!path.address[hop].empty()) return hop;
    return 0;
}

// What the paths whose end is known say of the others: the end most of
// them have, and for each end the router that every path ending there
// names at a hop (empty where none does or they differ).
struct known_paths {
    using routers = std::array<std::string, hop_capacity>;
    int common_end = 0;
    std::map<int, routers> agreed;
    // For a router that a path heard at a hop, what the paths through it
    // agree on at the hops before.
    std::map<std::pair<int, std::string>, routers> below;

    explicit known_paths(const std::vector<int>& ends, const std::vector<target_path>& paths)
    {
        std::map<int, int> count;
        std::map<int, std::array<bool, hop_capacity>> differ;
        for (size_t t = 0; t < paths.size(); ++t) {
            const int end = ends[t];
            if (end == 0) continue;
            ++count[end];
            std::array<std::string, hop_capacity>& routers = agreed[end];
            for (int hop = first_hop; hop < end; ++hop) {
                const std::string& address = paths[t].address[hop];
                if (address.empty()) continue;
                if (routers[hop].empty())
                    routers[hop] = address;
                else if (routers[hop] != address)
                    differ[end][hop] = true;
            }
        }
        for (auto& [end, hops] : differ)
            for (int hop = first_hop; hop <= last_hop; ++hop)
                if (hops[hop]) agreed[end][hop].clear();
        agree_below(ends, paths);
        int most = 0;
        for (const auto& [end, n] : count)
            if (n > most) most = n, common_end = end;
    }

    void agree_below(const std::vector<int>& ends, const std::vector<target_path>& paths)
    {
        std::map<std::pair<int, std::string>, std::array<bool, hop_capacity>> differ;
        for (size_t t = 0; t < paths.size(); ++t)
            for (int hop = first_hop + 1; hop < ends[t]; ++hop) {
                const std::string& through = paths[t].address[hop];
                if (through.empty() || paths[t].borrowed[hop]) continue;
                const std::pair<int, std::string> key{hop, through};
                routers& before = below[key];
                for (int k = first_hop; k < hop; ++k) {
                    const std::string& address = paths[t].address[k];
                    if (address.empty()) continue;
                    if (before[k].empty())
                        before[k] = address;
                    else if (before[k] != address)
                        differ[key][k] = true;
                }
            }
        for (auto& [key, hops] : differ)
            for (int hop = first_hop; hop <= last_hop; ++hop)
                if (hops[hop]) below[key][hop].clear();
    }

    // The router a path ending at `end` is taken to have at `hop`; empty
    // when the known paths do not say.
    std::string router(int end, int hop) const
    {
        const auto it = agreed.find(end);
        return it == agreed.end() ? std::string() : it->second[hop];
    }

    // The last hop a path sends its destination's probes to when they
    // start at `start`: the hop past it too, unless the TTL of its
    // destination's answers puts the destination at `start`. A guess from
    // the other paths keeps it: where the path is a hop longer, the router
    // at the guess may well not answer them all.
    static int last_own(const target_path& path, int start)
    {
        return told_at(path, start) ? start : std::min(start + 1, last_hop);
    }

    // The router `path` is taken to have at `hop`, which it has not heard
    // from: what the known paths through the nearest router it did hear
    // from past `hop` (before `end`) agree on, else what those ending at
    // `end` agree on; empty when they do not say.
    std::string router_of(const target_path& path, int end, int hop) const
    {
        for (int above = hop + 1; above < end; ++above) {
            const std::string& through = path.address[above];
            if (through.empty() || through == path.destination || path.borrowed[above]) continue;
            const auto it = below.find({above, through});
            if (it != below.end() && !it->second[hop].empty()) return it->second[hop];
            break;
        }
        return router(end, hop);
    }
};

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
    std::vector<int> ends(paths.size());
    for (size_t t = 0; t < paths.size(); ++t) ends[t] = path_end(paths[t]);
    const known_paths known(ends, paths);
    std::map<std::string, guess_state> kept_guesses;
    for (size_t t = 0; t < paths.size(); ++t) {
        const target_path& path = paths[t];
        const int end = ends[t];
        // A path whose end is not known yet starts where the others end
        // (or past its deepest answer): probes there most often reach its
        // destination, which no router limits, and the hops before are
        // taken to be the routers the paths of that length agree on, whose
        // answers it shares until its turn to probe them comes. Without a
        // path to go by, its hops take turns with the other unknown ones.
        // A hop the destination's answers' TTL names needs no probe past
        // it.
        const int start = start_of(path, end, known.common_end, kept_guesses);
        const int own_last = known_paths::last_own(path, start);
        const int last = end > 0 ? own_last : last_hop;
        for (int hop = first_hop; hop <= last; ++hop) {
            const std::string& address = path.address[hop];
            const bool own = start > 0 && hop >= start && hop <= own_last;
            if (own || (end > 0 && hop >= end) ||
                (!address.empty() && address == path.destination)) {
                plans[t][hop] = send;
                continue;
            }
            std::string key = address;
            if (key.empty() && start > 0 && hop < start) key = known.router_of(path, start, hop);
            if (key == path.destination) key.clear();
            const bool inferred = (address.empty() || path.borrowed[hop]) && !key.empty();
            if (key.empty()) key = "?" + std::to_string(hop);
            routers[key].push_back({static_cast<int>(t), hop, inferred});
            if (key[0] == '?') unknown_at[hop] = true;
        }
    }
    std::array<std::vector<std::string>, hop_capacity> known_at;
    for (const auto& [key, members] : routers)
        if (key[0] != '?')
            for (const member& m : members)
                if (known_at[m.hop].empty() || known_at[m.hop].back() != key)
                    known_at[m.hop].push_back(key);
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
            // The next target after the one that probed last, so that targets
            // that learn the router and leave its group skip no one.
            member owner = members.front();
            for (const member& m : members)
                if (m.target > turns.last_target) {
                    owner = m;
                    break;
                }
            std::vector<std::string> others = conflicts(key);
            // A router the other paths stand for may be any known at its
            // hop, or one not known yet.
            if (owner.inferred) {
                for (const std::string& other : known_at[owner.hop])
                    if (other != key) others.push_back(other);
                if (unknown_at[owner.hop]) others.push_back("?" + std::to_string(owner.hop));
                std::sort(others.begin(), others.end());
                others.erase(std::unique(others.begin(), others.end()), others.end());
            }
            bool allowed = turns.credit >= 1.0;
            for (const std::string& other : others) allowed = allowed && kept[other].credit >= 1.0;
            if (!allowed) continue;
            turns.credit -= 1.0;
            for (const std::string& other : others) kept[other].credit -= 1.0;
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
    guesses_.swap(kept_guesses);
    return plans;
}

int target_schedule::start_of(const target_path& path, int end, int common_end,
                              std::map<std::string, guess_state>& kept) const
{
    if (end > 0) return end;
    const int told = told_hop(path);
    if (told == 0 && common_end == 0) return 0;
    guess_state guess;
    guess.hop = told > 0 ? told
                         : std::min(std::max(common_end, deepest_answered(path) + 1), last_hop);
    if (const auto it = guesses_.find(path.destination);
        it != guesses_.end() && it->second.hop == guess.hop && path.address[guess.hop].empty())
        guess.misses = it->second.misses + 1;
    kept[path.destination] = guess;
    return guess.misses >= 2 ? 0 : guess.hop;
}

std::vector<target_round> target_schedule::late_plans(int round, double interval,
                                                      const std::vector<target_path>& paths,
                                                      const std::vector<size_t>& targets)
{
    const probe_kinds kinds = round_kinds(round, interval);
    const hop_plan send{kinds != probe_kinds::icmp, kinds != probe_kinds::tcp, -1};
    std::vector<int> ends(paths.size());
    for (size_t t = 0; t < paths.size(); ++t) ends[t] = path_end(paths[t]);
    const known_paths known(ends, paths);
    std::vector<target_round> plans(targets.size());
    for (size_t i = 0; i < targets.size(); ++i) {
        const size_t t = targets[i];
        if (t >= paths.size()) continue;
        std::map<std::string, guess_state> kept;
        const int start = start_of(paths[t], ends[t], known.common_end, kept);
        for (const auto& [destination, guess] : kept) guesses_[destination] = guess;
        if (start == 0) continue;
        for (int hop = start; hop <= known_paths::last_own(paths[t], start); ++hop)
            plans[i][hop] = send;
    }
    return plans;
}
