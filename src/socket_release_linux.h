// Packet sockets that outlive the process that used them.
#pragma once

#include <vector>

// Closing a packet socket waits in the kernel for a grace period, twice for
// one with a receive ring: tens of milliseconds on an idle machine, spent
// inside close() or inside the process's exit, where whoever waits for the
// process waits too. This hands the last references to `descriptors` to a
// child process that holds nothing else (no standard streams) and lets them
// go once this process has ended. The caller's own copies then close at
// once. Called as the program ends; false when no child could be made (the
// descriptors are then released as before, by whoever closes them).
bool release_after_exit(const std::vector<int>& descriptors);
