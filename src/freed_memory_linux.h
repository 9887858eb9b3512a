// Memory the C library keeps after it was freed.
#pragma once

// Hands the pages of freed memory in every malloc arena back to the
// system (glibc keeps them for later allocations, so a burst that was freed
// stays resident). Takes a few milliseconds per hundred MiB of heap: for
// after a burst, not for every free. Does nothing without glibc.
void give_back_freed_memory();
