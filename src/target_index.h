// The targets of a trace by their destination: the few whose frames a
// captured frame can be, found by the addresses it names instead of
// trying every target in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "frame_destination.h"
#include "ip_address.h"

class target_index {
public:
    // A trace starts again with its first target (0).
    void reset(const ip_address& destination);
    // The next target, numbered after those before it.
    void add(const ip_address& destination);

    // The targets the frame can belong to, in their order: those whose
    // destination it names, or every target when it names none (or the
    // trace has one target, whose answers are not told apart by address).
    // Valid until the next call.
    const std::vector<int>& candidates(const uint8_t* frame, size_t captured_length,
                                       link_framing framing, bool ipv6);

private:
    struct address_hash {
        size_t operator()(const ip_address& address) const;
    };
    // Several targets can share a destination; each list is in order.
    std::unordered_map<ip_address, std::vector<int>, address_hash> by_destination_;
    std::vector<int> all_;
    std::vector<int> found_;
};
