/*
 * Checks a trace's settings against each other. Each function is a chain of tests that returns the
 * first reason it meets, so one conflict is told at a time, and an empty string means none.
 */
#include "measurement_rules.h"

// Zero rounds (until stopped) count as rounds: multipath with 3 targets is refused for 0 or 10
// rounds and passes for 1.
std::string measurement_conflict(int rounds, bool multipath, int targets)
{
    if (multipath && rounds != 1 && targets > 1)
        return "the branches of one target are watched in rounds, not those of several";
    return std::string();
}

std::string udp_conflict(uint16_t udp_port, bool multipath, bool several_targets,
                         bool prober_sends_udp)
{
    if (udp_port == 0) return std::string();
    if (multipath) return "UDP probes are not sent in a multipath discovery";
    if (several_targets) return "UDP probes go to one target at a time";
    if (!prober_sends_udp)
        return "this prober does not send UDP probes";
    return std::string();
}

std::string path_mtu_conflict(int rounds, bool multipath, int targets, bool sends_sizes)
{
    if (multipath) return "a path MTU search follows one path, not a multipath discovery";
    if (rounds != 1) return "a path MTU search follows a one-shot trace, not one of rounds";
    if (targets > 1) return "a path MTU search follows the trace of one destination";
    if (!sends_sizes)
        return "a path MTU search needs probes of its own size, which the probe helper does "
               "not send; run it with the rights to capture instead";
    return std::string();
}
