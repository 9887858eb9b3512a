#include "capture_pcap.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "probe_constants.h"

namespace {

// Without a socket that asks for timestamps the kernel stamps no frame on
// its way, and each capture socket reads the clock when the frame reaches
// it: two captures of the same frame then differ by microseconds, more
// when the machine is busy. Asked for here, every frame is stamped once,
// as it enters the stack or passes the taps towards the driver, and every
// capture of the link (tcpdump's too) gets that one stamp.
void stamp_frames_once(pcap_t* handle)
{
    const int fd = pcap_get_selectable_fd(handle);
    const int on = 1;
    if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on);
}

}  // namespace

bool list_capture_devices(std::vector<capture_device>& devices, std::string& error)
{
    devices.clear();
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_if_t* all = nullptr;
    if (pcap_findalldevs(&all, errbuf) == -1) {
        error = errbuf;
        return false;
    }
    for (pcap_if_t* device = all; device != nullptr; device = device->next) {
        capture_device entry;
        entry.name = device->name;
        for (pcap_addr_t* a = device->addresses; a != nullptr; a = a->next) {
            if (a->addr == nullptr)
                continue;
            capture_address address;
            address.family = a->addr->sa_family;
            if (address.family == AF_INET)
                address.ipv4 = reinterpret_cast<const sockaddr_in*>(a->addr)->sin_addr.s_addr;
            else if (address.family == AF_INET6)
                address.ipv6 = ip_address::ipv6(
                    reinterpret_cast<const sockaddr_in6*>(a->addr)->sin6_addr.s6_addr);
            else
                continue;
            entry.addresses.push_back(address);
        }
        devices.push_back(entry);
    }
    pcap_freealldevs(all);
    return true;
}

bool carries_address(const capture_device& device, const ip_address& local)
{
    if (local.v6) {
        for (const capture_address& address : device.addresses)
            if (address.family == AF_INET6 && address.ipv6 == local)
                return true;
        return false;
    }
    if (device.addresses.empty())
        return false;
    const capture_address& first = device.addresses.front();
    return first.family == AF_INET && first.ipv4 == local.ipv4_value();
}

pcap_t* open_capture(const std::string& device, const capture_options& options, std::string& error,
                     std::string& warning)
{
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    warning.clear();
    pcap_t* handle = pcap_create(device.c_str(), errbuf);
    if (handle == nullptr) {
        error = errbuf;
        return nullptr;
    }
    pcap_set_snaplen(handle, options.snapshot_length);
    pcap_set_promisc(handle, options.promiscuous ? 1 : 0);
    pcap_set_immediate_mode(handle, options.immediate ? 1 : 0);
    pcap_set_timeout(handle, options.timeout_ms);
    if (options.buffer_bytes > 0)
        pcap_set_buffer_size(handle, options.buffer_bytes);
    const int status = pcap_activate(handle);
    if (status < 0) {
        // PCAP_ERROR carries its detail in the handle; the other codes only
        // have their generic text there.
        error = status == PCAP_ERROR ? pcap_geterr(handle) : pcap_statustostr(status);
        const std::string detail = pcap_geterr(handle);
        if (status != PCAP_ERROR && !detail.empty())
            error += ": " + detail;
        pcap_close(handle);
        return nullptr;
    }
    stamp_frames_once(handle);
    if (status > 0) {
        warning = pcap_statustostr(status);
        const std::string detail = pcap_geterr(handle);
        if (!detail.empty())
            warning += ": " + detail;
    }
    return handle;
}

namespace {

// The frames that can answer a probe from `local_address`, and the probes
// themselves leaving; empty without a usable address.
std::string answers_expression(const ip_address& local_address)
{
    const std::string text = address_text(local_address);
    if (text.empty() || (!local_address.v6 && local_address.ipv4_value() == 0)) return "";
    // IPv6 answers may carry extension headers in front of the ICMPv6 or TCP
    // header, which the filter does not walk: the matcher tells them apart.
    // Our own probes leaving are kept too (a TCP SYN alone, an echo
    // request, a UDP probe from the probes' source ports): their stamps are
    // the probes' send times. UDP comes in only to those ports.
    const std::string ports = std::to_string(default_source_port) + "-" +
                              std::to_string(default_source_port + flow_count - 1);
    const std::string udp6 = "(ip6[6] = 17 and ip6[40:2] >= " +
                             std::to_string(default_source_port) + " and ip6[40:2] < " +
                             std::to_string(default_source_port + flow_count) + ")";
    return local_address.v6
               ? "ip6 dst host " + text + " or (ip6 src host " + text +
                     " and ((ip6[6] = 6 and (ip6[53] & 0x17) = 2) or (ip6[6] = 58 and ip6[40] = 128)"
                     " or " + udp6 + "))"
               : "(ip dst host " + text + " and (icmp or tcp or (udp dst portrange " + ports +
                     "))) or (ip src host " + text +
                     " and ((tcp and (tcp[13] & 0x17) = 2) or (icmp and icmp[0] = 8)"
                     " or (udp src portrange " + ports + ")))";
}

}  // namespace

bool keep_only_answers(pcap_t* handle, const ip_address& local_address, std::string& error)
{
    const std::string expression = answers_expression(local_address);
    if (expression.empty()) {
        error = "no local address";
        return false;
    }
    bpf_program program{};
    if (pcap_compile(handle, &program, expression.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0) {
        error = pcap_geterr(handle);
        return false;
    }
    const bool set = pcap_setfilter(handle, &program) == 0;
    if (!set)
        error = pcap_geterr(handle);
    pcap_freecode(&program);
    return set;
}

bool compile_ethernet_filter(const ip_address& local_address, bool answers_only,
                             int snapshot_length, bpf_program& program)
{
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, snapshot_length);
    if (dead == nullptr) return false;
    const std::string expression = answers_only ? answers_expression(local_address) : "";
    const bool compiled = (!answers_only || !expression.empty()) &&
                          pcap_compile(dead, &program, expression.c_str(), 1,
                                       PCAP_NETMASK_UNKNOWN) == 0;
    pcap_close(dead);
    return compiled;
}

bool framing_of(pcap_t* handle, link_framing& framing)
{
    switch (pcap_datalink(handle)) {
    case DLT_EN10MB:
        framing = link_framing::ethernet;
        return true;
    case DLT_RAW:
    case DLT_IPV4:
        framing = link_framing::raw_ip;
        return true;
    case DLT_LINUX_SLL:
        framing = link_framing::linux_cooked;
        return true;
    default:
        return false;
    }
}

std::string link_type_name(pcap_t* handle)
{
    const int type = pcap_datalink(handle);
    const char* name = pcap_datalink_val_to_name(type);
    return name != nullptr ? std::string(name) : std::to_string(type);
}

int64_t capture_time_us(const pcap_pkthdr& header)
{
    return static_cast<int64_t>(header.ts.tv_sec) * 1000000 + header.ts.tv_usec;
}
