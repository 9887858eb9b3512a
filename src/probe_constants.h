// The numbers that tie probes, answers and rows together: the hop range of
// a burst, the number of rows, and the bases from which hop numbers are
// carried in the probes.
#pragma once

#include <cstdint>

constexpr int first_hop = 1;
constexpr int last_hop = 29;
// Row 0 is the local machine, rows 1..29 the hops.
constexpr int hop_capacity = last_hop + 1;

constexpr uint32_t default_base_sequence = 1105024978u;  // 0x41DD57D2
constexpr uint32_t default_base_identification = 50000u;
constexpr uint16_t default_source_port = 40000;
constexpr uint16_t probe_destination_port = 80;

// In place of the ICMP code of a destination-unreachable message, when a
// probe was answered otherwise or not at all.
constexpr int no_unreachable = -1;
