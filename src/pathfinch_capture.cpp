// The capturing half of a trace: the capture handle, its loop and the
// packet handler.
#include <arpa/inet.h>
#include <unistd.h>

#include <string>

#include "capture_pcap.h"
#include "pathfinch.h"
#include "privileges_linux.h"
#include "reply.h"

namespace {

std::string executable_path()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string("pathfinch");
}

void on_frame(u_char* user, const pcap_pkthdr* header, const u_char* bytes)
{
    // The kernel's arrival stamp, not a clock read here: a frame can wait
    // in the capture buffer for a while before it reaches this callback.
    reinterpret_cast<pathfinch*>(user)->handle_packet(bytes, header->caplen,
                                                      capture_time_us(*header));
}

}  // namespace

bool pathfinch::sniffer_should_stop(pcap_t* handle)
{
    if (!stop_requested)
        return false;
    {
        std::lock_guard<std::mutex> lock(adapter_lock);
        adapter = nullptr;
    }
    if (handle != nullptr)
        pcap_close(handle);
    return true;
}

bool pathfinch::run_sniffer()
{
    post_log_line("Sniffer initialising...\n");
    // A stop that came while the destination was being resolved.
    if (sniffer_should_stop(nullptr))
        return false;
    capture_options options;
    // An answer is read up to the first 8 bytes of the probe it quotes: at
    // most 14 + 60 + 8 + 60 + 8 bytes. With slots this short libpcap's
    // default ring holds thousands of frames, and it is set up in a few
    // milliseconds where a 32 MiB ring took about 100 ms of every trace.
    options.snapshot_length = 256;
    std::string error, warning;
    pcap_t* handle = open_capture(device_name, options, error, warning);
    if (handle == nullptr) {
        post_log_line(wxString("pcap_open_live failed") + wxString(error.c_str()));
        // libpcap's text ("socket: Operation not permitted") does not say
        // what to do about it.
        if (!may_capture_frames())
            post_log_line(wxString("Capturing frames needs privileges: run as root, or once: "
                                   "setcap cap_net_raw,cap_net_admin=eip ") +
                          wxString::FromUTF8(executable_path().c_str()));
        return false;
    }
    if (!warning.empty())
        post_log_line(wxString("Capture handle opened with a warning : ") +
                      wxString(warning.c_str()));
    if (!is_ethernet(handle)) {
        post_log_line(wxString("Capture device is not an Ethernet device, cannot trace : ") +
                      wxString(device_name.c_str()));
        pcap_close(handle);
        return false;
    }
    std::string filter_error;
    if (capture_filter && !keep_only_answers(handle, inet_addr(local_address), filter_error))
        post_log_line(wxString("Capture filter not installed, every frame reaches the handler : ") +
                      wxString(filter_error.c_str()));
    {
        std::lock_guard<std::mutex> lock(adapter_lock);
        adapter = handle;
    }
    post_log_line("pcap_open successful");
    send_probes();
    // stop_trace sets the request before it breaks the loop, so a stop that
    // came during the burst is seen here or ends pcap_loop at once.
    if (sniffer_should_stop(handle))
        return true;
    if (pcap_loop(handle, -1, on_frame, reinterpret_cast<u_char*>(this)) == PCAP_ERROR)
        post_log_line(wxString("pcap_loop failed : ") + wxString(pcap_geterr(handle)));
    {
        std::lock_guard<std::mutex> lock(adapter_lock);
        adapter = nullptr;
    }
    pcap_close(handle);
    return true;
}

void pathfinch::handle_packet(const uint8_t* frame, size_t captured_length, int64_t timestamp_us)
{
    match_context context;
    context.local_address = inet_addr(local_address);
    context.destination = destination;
    context.base_sequence = base_sequence;
    context.base_identification = base_identification;
    context.destination_reached = destination_reached;
    context.echo_reached = echo_reached;
    context.send_times = send_times;
    std::optional<reply> answer = match_reply(context, frame, captured_length, timestamp_us);
    if (!answer || answer->hop < first_hop || answer->hop > last_hop)
        return;
    if (answer->icmp_reply)
        answer->rtt_ms = static_cast<double>(timestamp_us - echo_send_times[answer->hop]) / 1000.0;
    hop_record* record = new hop_record;
    record->hop = answer->hop;
    record->address = dotted_address(answer->address);
    record->ttl = answer->hop;
    record->kind = 1;
    record->rtt_ms = answer->rtt_ms;
    record->icmp_reply = answer->icmp_reply;
    record->tcp_reply = answer->tcp_reply;
    record->trace = trace;
    const wxString line = reply_log_text(*answer);
    if (answer->record_before_log) {
        post_hop_record(record);
        post_log_line(line);
    } else {
        post_log_line(line);
        post_hop_record(record);
    }
    if (answer->kind == reply_kind::tcp_answer)
        destination_reached = true;
    if (answer->kind == reply_kind::echo_reply)
        echo_reached = true;
}
