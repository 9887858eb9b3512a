// Which measurements one trace can run together, said in one place for
// every front end: the engine refuses a trace of settings it cannot run
// with this reason, and pathfinch-cli refuses its options with it.
#pragma once

#include <string>

// Empty when a trace of `rounds` rounds (1: the one-shot burst, 0: until
// stopped) of `targets` hosts can also discover the branches of
// equal-cost paths when `multipath` asks for it (and, in rounds, watch
// them after the discovery); else why not, as one clause.
std::string measurement_conflict(int rounds, bool multipath, int targets = 1);
