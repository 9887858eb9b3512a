#include "measurement_rules.h"

std::string measurement_conflict(int rounds, bool multipath)
{
    if (multipath && rounds != 1)
        return "a multipath discovery is a measurement of its own, not one of rounds";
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
