// Capture handles over libpcap. Debian's libpcap has no remote capture, so
// devices come from pcap_findalldevs and handles from pcap_create and
// pcap_activate.
#pragma once

#include <pcap/pcap.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ip_address.h"
#include "link_framing.h"

struct capture_address {
    int family = 0;     // AF_INET or AF_INET6
    uint32_t ipv4 = 0;  // network byte order, when family is AF_INET
    ip_address ipv6;    // when family is AF_INET6
};

struct capture_device {
    std::string name;
    // In the order libpcap lists them, without the link-layer (AF_PACKET)
    // entry that Linux puts first for every interface.
    std::vector<capture_address> addresses;
};

// False with the library's error text when the list is not available.
bool list_capture_devices(std::vector<capture_device>& devices, std::string& error);

// Whether device carries the local address: an IPv4 one as its first IP
// address, an IPv6 one as any (a device lists its link-local address first).
bool carries_address(const capture_device& device, const ip_address& local);

struct capture_options {
    int snapshot_length = 65536;
    bool promiscuous = true;
    bool immediate = true;
    int timeout_ms = 20;
    // Kernel ring for captured frames. In immediate mode libpcap cuts it into
    // slots of the snapshot length, so the default 2 MiB holds only about 30
    // frames of 64 KiB: less than one probe burst with its answers.
    int buffer_bytes = 0;  // 0: libpcap's default
};

// Null with the error text when the device cannot be opened; a handle that
// opened with a warning comes back with the warning text set.
pcap_t* open_capture(const std::string& device, const capture_options& options, std::string& error,
                     std::string& warning);

// Keeps, in the kernel, only the frames that can answer a probe from
// `local_address` (IPv4 ICMP and TCP, or any IPv6, addressed to it) and
// the probes themselves leaving (TCP SYNs and echo requests from it). Under
// heavy unrelated traffic the capture ring would otherwise fill with frames
// the handler drops, and answers arriving then would be lost. False with
// the library's error text when the filter cannot be installed.
bool keep_only_answers(pcap_t* handle, const ip_address& local_address, std::string& error);

// The same filter (or, without `answers_only`, one that keeps every frame),
// compiled for Ethernet frames cut to `snapshot_length`, for a capture that
// is not libpcap's; the caller frees it with pcap_freecode.
bool compile_ethernet_filter(const ip_address& local_address, bool answers_only,
                             int snapshot_length, bpf_program& program);

// How the handle's frames carry IPv4 packets; false for a link type the
// engine has no framing for.
bool framing_of(pcap_t* handle, link_framing& framing);

// libpcap's name of the handle's link type ("EN10MB", "RAW", ...), or its
// number when libpcap has no name for it.
std::string link_type_name(pcap_t* handle);

// Kernel arrival time of a captured frame, microseconds since 1970 UTC.
int64_t capture_time_us(const pcap_pkthdr& header);
