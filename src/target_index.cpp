/*
 * Narrows a captured frame down to the targets it may belong to. reset and add number the targets
 * in order and file each number under its destination; candidates looks up the addresses a frame
 * names and gathers the numbers in a buffer that the next call reuses.
 */
#include "target_index.h"

#include <algorithm>
#include <cstring>

size_t target_index::address_hash::operator()(const ip_address& address) const
{
    uint64_t high, low;
    std::memcpy(&high, address.bytes.data(), 8);
    std::memcpy(&low, address.bytes.data() + 8, 8);
    const uint64_t mixed = (high ^ (low * 0x9E3779B97F4A7C15ull) ^ (address.v6 ? 1u : 0u)) *
                           0xFF51AFD7ED558CCDull;
    // Folds the high half into the low one, so that the low bits of the hash depend on both.
    return static_cast<size_t>(mixed ^ (mixed >> 32));
}

void target_index::reset(const ip_address& destination)
{
    by_destination_.clear();
    all_.clear();
    add(destination);
}

void target_index::add(const ip_address& destination)
{
    const int target = static_cast<int>(all_.size());
    by_destination_[destination].push_back(target);
    all_.push_back(target);
}

const std::vector<int>& target_index::candidates(const uint8_t* frame, size_t captured_length,
                                                 link_framing framing, bool ipv6)
{
    if (all_.size() <= 1) return all_;
    const frame_destinations named = destinations_named(frame, captured_length, framing, ipv6);
    // A frame that names only unknown destinations gets an empty list instead.
    if (named.count == 0) return all_;
    found_.clear();
    for (int i = 0; i < named.count; ++i) {
        const auto it = by_destination_.find(named.address[i]);
        if (it != by_destination_.end())
            found_.insert(found_.end(), it->second.begin(), it->second.end());
    }
    // Each destination's list is in order, but two joined may not be: 0, 3 followed by 1 needs the
    // sort.
    if (named.count > 1) std::sort(found_.begin(), found_.end());
    return found_;
}
