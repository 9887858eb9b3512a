// What the engine needs to know about its link on Linux: the local address,
// the interface that carries it, its hardware address, the default gateway
// from the kernel routing table and the gateway's hardware address from the
// neighbour table or, failing that, from ARP requests of our own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "destination_check.h"

// Dotted-decimal local address that the kernel would use towards
// settings::route_probe_address. A connected UDP socket sends nothing.
// text must hold at least 16 bytes.
bool find_local_address(char* text, size_t size);

// Name of the interface that holds the IPv4 address (network byte order).
bool interface_of_address(uint32_t address, std::string& name);

// Whether address is the broadcast address of a network of this machine.
bool is_local_broadcast(uint32_t address);

bool interface_hardware_address(const std::string& name, uint8_t mac[6]);

// The gateway of the default route on the interface that carries
// local_address (lowest metric wins), as dotted text and in network byte
// order. Without one the text is empty, gateway is INADDR_NONE and the
// result false.
bool find_gateway(char* text, size_t size, uint32_t local_address, uint32_t& gateway);

// Whether the kernel's main routing table reaches destination (network
// byte order) without a router: its best route is a link route on
// interface.
bool route_is_on_link(uint32_t destination, const std::string& interface);

// Every IPv4 address of this machine's interfaces, with its netmask.
bool own_networks(std::vector<own_network>& networks);

// A complete entry of the kernel neighbour table for address on interface.
bool neighbour_mac(const std::string& interface, uint32_t address, uint8_t mac[6]);

// Asks for target's hardware address with ARP requests on interface: each
// try waits timeout_ms for the answer.
bool arp_resolve(const std::string& interface, uint32_t local_address, const uint8_t own_mac[6],
                 uint32_t target, uint8_t mac[6], int tries = 3, int timeout_ms = 1000);

// A packet socket that sends whole Ethernet frames out of interface (its
// index in `index`). Frames sent through it pass the capture handle's tap
// like any other outgoing frame, which a frame sent through the capture
// handle itself does not. -1 with errno set when it cannot be opened.
int open_frame_sender(const std::string& interface, int& index);

// Hands one Ethernet frame to the kernel; false with errno set when refused.
bool send_ethernet_frame(int sender, int index, const uint8_t* frame, size_t length);

// A packet socket that sends bare IPv4 packets out of interface (its index
// in `index`): the kernel puts in front whatever link-layer header the
// device needs, none on a TUN device. -1 with errno set when it cannot be
// opened.
int open_ip_sender(const std::string& interface, int& index);

// Hands one IPv4 or IPv6 packet (its version nibble tells) to the kernel;
// false with errno set when refused.
bool send_ip_packet(int sender, int index, const uint8_t* packet, size_t length);
