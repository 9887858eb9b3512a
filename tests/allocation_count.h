// Counts every allocation of the test binary that includes this (in one of
// its files only), so that a test can show that some code allocates nothing.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace allocation_count {
inline std::atomic<long> allocations{0};
}

void* operator new(std::size_t size)
{
    ++allocation_count::allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// GCC cannot see that these replace the global pair and warns of a
// new/free mismatch once they are inlined into a caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
