// How often a multipath discovery misses a branch, by confidence: the
// strategy run against simulated copies of the --ecmp bed (a 2-way diamond
// at hop 3, a 3-way one at hop 5, the destination at hop 7), each with a
// flow hash of its own, as each boot or seed of the bed's routers draws
// one. Per confidence: the share of draws that missed a branch, the probes
// sent and the time to the end, on routers that answer every probe and on
// routers that keep Linux's ICMP rate limit (a burst of 6, one a second).
// Answers come back a millisecond after their probe.
//
// Usage: discovery_miss_bench [--draws N] [--confidence PERCENT]...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "discovery_strategy.h"
#include "router_rate_limit.h"

namespace {

constexpr int64_t ms = 1000;
// Routers per TTL of the bed; the destination is the last.
const std::vector<int> bed_branches = {1, 1, 2, 1, 3, 1, 1};


uint64_t mix(uint64_t x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// The router flow `flow` reaches at `ttl` under the hash of draw `seed`.
std::string router_of(uint64_t seed, int ttl, uint16_t flow)
{
    const auto count = static_cast<uint64_t>(bed_branches[static_cast<size_t>(ttl - 1)]);
    const uint64_t hash = mix(seed * 1000003u + static_cast<uint64_t>(ttl) * 65537u + flow);
    return std::to_string(ttl) + "." + std::to_string(hash % count);
}

struct draw_result {
    bool missed = false;
    int probes = 0;
    int64_t took_us = 0;
};

draw_result run_draw(uint64_t seed, double confidence, bool limited)
{
    discovery_options options;
    options.risk = 1.0 - confidence;
    discovery_strategy strategy(0, options);
    std::map<std::string, rate_limit> limits;
    std::map<int, std::set<std::string>> found;
    const int destination = static_cast<int>(bed_branches.size());
    int64_t now = 0;
    for (int step = 0; step < 100000 && !strategy.done(now); ++step) {
        for (const flow_probe& probe : strategy.next(now)) {
            if (probe.ttl >= destination) {
                strategy.answered(probe.ttl, probe.flow, "d", true, now + ms);
                continue;
            }
            const std::string router = router_of(seed, probe.ttl, probe.flow);
            if (limited && !limits[router].take(now)) continue;
            strategy.answered(probe.ttl, probe.flow, router, false, now + ms);
            found[probe.ttl].insert(router);
        }
        now += ms;
        if (!strategy.done(now)) now = std::max(now, strategy.next_at_us(now));
    }
    draw_result result;
    for (int ttl = 1; ttl < destination; ++ttl)
        if (found[ttl].size() != static_cast<size_t>(bed_branches[static_cast<size_t>(ttl - 1)]))
            result.missed = true;
    result.probes = strategy.probes_sent();
    result.took_us = now;
    return result;
}

void print_row(double confidence, bool limited, int draws)
{
    int missed = 0;
    double probes = 0, seconds = 0;
    int most_probes = 0;
    for (int draw = 0; draw < draws; ++draw) {
        const draw_result r = run_draw(static_cast<uint64_t>(draw), confidence, limited);
        missed += r.missed ? 1 : 0;
        probes += r.probes;
        seconds += static_cast<double>(r.took_us) / 1e6;
        most_probes = std::max(most_probes, r.probes);
    }
    std::printf("| %.2f %% | %s | %d | %.2f %% | %.1f | %d | %.3f |\n", confidence * 100.0,
                limited ? "default limit" : "no limit", draws, 100.0 * missed / draws,
                probes / draws, most_probes, seconds / draws);
}

}  // namespace

int main(int argc, char** argv)
{
    int draws = 20000;
    std::vector<double> confidences;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--draws") == 0)
            draws = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--confidence") == 0)
            confidences.push_back(std::atof(argv[i + 1]) / 100.0);
    }
    if (confidences.empty()) confidences = {0.95, 0.98, 0.99, 0.995, 0.999};
    std::printf("| confidence per hop | routers | draws | missed a branch | probes (mean) | "
                "probes (most) | time, s (mean) |\n|---|---|---|---|---|---|---|\n");
    for (const bool limited : {false, true})
        for (const double confidence : confidences) print_row(confidence, limited, draws);
    return 0;
}
