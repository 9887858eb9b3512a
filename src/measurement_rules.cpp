#include "measurement_rules.h"

std::string measurement_conflict(int rounds, bool multipath, int targets)
{
    if (multipath && rounds != 1 && targets > 1)
        return "the branches of one target are watched in rounds, not those of several";
    return std::string();
}
