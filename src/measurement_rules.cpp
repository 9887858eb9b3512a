#include "measurement_rules.h"

std::string measurement_conflict(int rounds, bool multipath)
{
    if (multipath && rounds != 1)
        return "a multipath discovery is a measurement of its own, not one of rounds";
    return std::string();
}
