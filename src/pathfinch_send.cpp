// The sending half of a trace: the process-wide link set-up and the probe
// burst.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include <wx/time.h>

#include "capture_pcap.h"
#include "link_linux.h"
#include "name_lookup.h"
#include "pathfinch.h"

namespace {

// Set up by the first frame of the process and kept to its end; only the
// capture thread of the one running trace touches it.
struct link_state_t {
    bool opened = false;
    pcap_t* sending = nullptr;
    uint8_t own_mac[6] = {};
    uint8_t gateway_mac[6] = {};
};
link_state_t link_state;

constexpr size_t ethernet_header_length = 14;
constexpr size_t frame_capacity = 4096;

wxString mac_text(const char* format, const uint8_t mac[6])
{
    return wxString::Format(format, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

}  // namespace

bool pathfinch::send_frame(const uint8_t* packet, size_t length, int64_t* handed_over_us)
{
    if (length > frame_capacity - ethernet_header_length)
        return false;
    if (!link_state.opened) {
        const in_addr_t local = inet_addr(local_address);
        in_addr local_value{};
        local_value.s_addr = local;
        post_log_line(wxString("Selected device has ip : ") +
                      wxString(dotted_text(local_value).c_str()));
        interface_hardware_address(device_name, link_state.own_mac);
        post_log_line(mac_text("Selected device has mac address : %.2X-%.2X-%.2X-%.2X-%.2X-%.2X",
                               link_state.own_mac));
        char gateway_text[20] = {};
        uint32_t gateway = INADDR_NONE;
        find_gateway(gateway_text, sizeof gateway_text, local, gateway);
        post_log_line(wxString("Selected device has gateway : ") + wxString(gateway_text));
        if (!neighbour_mac(device_name, gateway, link_state.gateway_mac))
            arp_resolve(device_name, local, link_state.own_mac, gateway, link_state.gateway_mac);
        post_log_line(
            mac_text("Gateway Mac : %.2X-%.2X-%.2X-%.2X-%.2X-%.2X ", link_state.gateway_mac));

        capture_options options;
        options.snapshot_length = 100;
        options.immediate = false;
        options.timeout_ms = 1000;
        std::string error, warning;
        link_state.sending = open_capture(device_name, options, error, warning);
        if (link_state.sending == nullptr) {
            post_log_line("Unable to open adapter");
            return false;
        }
        if (!warning.empty())
            post_log_line(wxString("Sending handle opened with a warning : ") +
                          wxString(warning.c_str()));
        // The handle is never read: without a filter the kernel would copy
        // every frame of the link into its ring all the same.
        if (!keep_no_frames(link_state.sending, error))
            post_log_line(wxString("Sending handle captures every frame : ") +
                          wxString(error.c_str()));
        post_log_line(wxString("Opened interface for sending packets : ") +
                      wxString(device_name.c_str()));
        link_state.opened = true;
    }
    uint8_t frame[frame_capacity];
    memcpy(frame, link_state.gateway_mac, 6);
    memcpy(frame + 6, link_state.own_mac, 6);
    frame[12] = 0x08;
    frame[13] = 0x00;
    memcpy(frame + ethernet_header_length, packet, length);
    // Read before the frame is handed over: on a veth link the whole path,
    // answer included, can run inside the send call, and a time read after
    // it would have such answers arrive before their probe.
    if (handed_over_us != nullptr)
        *handed_over_us = wxGetUTCTimeUSec().GetValue();
    if (pcap_sendpacket(link_state.sending, frame,
                        static_cast<int>(length + ethernet_header_length)) == -1) {
        post_log_line(wxString(pcap_geterr(link_state.sending)));
        return false;
    }
    return true;
}

bool pathfinch::send_probes()
{
    // The raw socket is never used: opening it tells whether the process
    // holds the rights that sending and capturing need.
    const int raw = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_TCP);
    if (raw < 0) {
        post_log_line("Error creating socket");
        return false;
    }
    hop_record* local = new hop_record;
    local->hop = 0;
    local->address = wxString(local_address);
    local->ttl = 0;
    local->kind = 1;
    local->trace = trace;
    post_hop_record(local);

    probe_context context;
    context.source = inet_addr(local_address);
    context.destination = destination;
    context.base_sequence = base_sequence;
    context.base_identification = base_identification;
    context.source_port = static_cast<uint16_t>(source_port);
    probe_burst burst(context);
    post_log_line("Starting to send syn packets\n");
    while (burst.next()) {
        int64_t handed_over = 0;
        if (!send_frame(burst.packet(), burst.length(), &handed_over))
            post_log_line("pcap_sendpacket failed");
        const int64_t sent = handed_over != 0 ? handed_over : wxGetUTCTimeUSec().GetValue();
        (burst.is_tcp() ? send_times : echo_send_times)[burst.hop()] = sent;
    }
    close(raw);
    return true;
}
