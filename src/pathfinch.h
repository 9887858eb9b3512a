// pathfinch: the trace engine. It finds the local address and capture
// device when built, runs each trace on a joinable capture thread of its
// own, sends the probe burst as Ethernet frames through libpcap and reports
// every accepted answer to its window as posted events.
#pragma once

#include <pcap/pcap.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include <wx/event.h>
#include <wx/string.h>
#include <wx/thread.h>

#include "hop_record.h"
#include "probe.h"

class pathfinch : public wxThreadHelper {
public:
    explicit pathfinch(wxEvtHandler* window);
    ~pathfinch() override;

    pathfinch(const pathfinch&) = delete;
    pathfinch& operator=(const pathfinch&) = delete;

    // Any thread. The payload belongs to the receiver once posted.
    void post_log_line(wxString text);
    void post_hop_record(hop_record* record);

    // GUI thread.
    bool start_trace(wxString host);
    int start_sniffer_thread();
    void stop_trace();
    bool is_tracing();
    unsigned current_trace() const { return trace_number; }

    bool select_capture_device();

    // Capture thread.
    bool resolve_destination(wxString host);
    bool run_sniffer();
    bool send_probes();
    // handed_over_us, when given, receives the time the frame was handed to
    // libpcap (left as it was when the frame never got that far).
    bool send_frame(const uint8_t* packet, size_t length, int64_t* handed_over_us = nullptr);
    void handle_packet(const uint8_t* frame, size_t captured_length, int64_t timestamp_us);

    // Called on the window's thread with the resolved destination's dotted
    // text, before any hop record of the trace reaches the window.
    std::function<void(const wxString&)> on_destination;
    // Called (on the GUI thread, inside start_trace) when the host text is
    // empty, so that the window can tell the user.
    std::function<void()> on_empty_hostname;

    pcap_t* adapter = nullptr;
    std::string device_name;
    bool ready = true;
    char local_address[20] = {};
    wxString hostname;
    uint32_t destination = 0;
    uint32_t base_sequence = default_base_sequence;
    uint32_t base_identification = default_base_identification;
    uint32_t source_port = default_source_port;
    bool destination_reached = false;
    int64_t send_times[100] = {};
    // Whether the capture handle keeps only frames that can be answers (a
    // kernel filter); off only to measure what the filter saves.
    bool capture_filter = true;
    wxEvtHandler* window = nullptr;

protected:
    wxThread::ExitCode Entry() override;

private:
    void publish_destination();
    void finish_thread();
    bool sniffer_should_stop(pcap_t* handle);

    // Guards `adapter` between the capture thread, which opens and closes
    // it, and stop_trace, which breaks its loop.
    std::mutex adapter_lock;
    std::atomic<bool> stop_requested{false};
    bool thread_started = false;  // a thread was run and not yet joined
    bool echo_reached = false;
    // When each echo probe was handed over; answers to echo probes are timed
    // from their own probe, which leaves up to a millisecond after the TCP
    // probe of the same hop.
    int64_t echo_send_times[100] = {};
    std::atomic<unsigned> trace_number{0};
    unsigned trace = 0;  // number of the trace the capture thread runs
};
