#include "pathfinch.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <vector>

#include <wx/log.h>

#include "capture_pcap.h"
#include "events.h"
#include "link_linux.h"
#include "name_lookup.h"
#include "reply.h"

pathfinch::pathfinch(wxEvtHandler* window_) : wxThreadHelper(wxTHREAD_JOINABLE), window(window_)
{
    if (!find_local_address(local_address, sizeof local_address)) {
        local_address[0] = '\0';
        post_log_line("Unable to resolve source ip. Check your internet connection");
        ready = false;
    }
    post_log_line(wxString("Local IP address : ") + wxString(local_address));
    if (!select_capture_device())
        ready = false;
}

pathfinch::~pathfinch()
{
    // The base class would kill a thread that still runs; a thread inside
    // pcap_loop or getaddrinfo must be let to finish instead.
    finish_thread();
}

void pathfinch::post_log_line(wxString text)
{
    if (window == nullptr)
        return;
    payload_event event(log_line_event, 0);
    event.SetClientData(new wxString(text));
    wxPostEvent(window, event);
}

void pathfinch::post_hop_record(hop_record* record)
{
    if (window == nullptr) {
        delete record;
        return;
    }
    payload_event event(hop_result_event, 0);
    event.SetClientData(record);
    wxPostEvent(window, event);
}

bool pathfinch::select_capture_device()
{
    std::vector<capture_device> devices;
    std::string error;
    if (!list_capture_devices(devices, error)) {
        post_log_line(wxString("Error in pcap_findalldevs_ex: \n") + wxString(error.c_str()));
        return false;
    }
    const in_addr_t local = local_address[0] != '\0' ? inet_addr(local_address) : INADDR_NONE;
    bool selected = false;
    for (const capture_device& device : devices) {
        if (local == INADDR_NONE || device.addresses.empty())
            continue;
        const capture_address& first = device.addresses.front();
        if (first.family != AF_INET || first.ipv4 != local)
            continue;
        device_name = device.name;
        post_log_line(wxString("Selected device : ") + wxString(device_name.c_str()));
        selected = true;
    }
    if (!selected) {
        post_log_line("No pcap device selected");
        return false;
    }
    // Probes go out as Ethernet II frames; on a tunnel or PPP link they
    // would be malformed.
    if (!interface_is_ethernet(device_name)) {
        post_log_line(wxString("Selected device is not an Ethernet device, cannot trace : ") +
                      wxString(device_name.c_str()));
        return false;
    }
    return true;
}

bool pathfinch::start_trace(wxString host)
{
    ++trace_number;
    host.Trim(true);
    if (host.empty()) {
        if (on_empty_hostname)
            on_empty_hostname();
        post_log_line("Please specify a hostname");
        return false;
    }
    hostname = host;
    destination_reached = false;
    echo_reached = false;
    if (!ready) {
        post_log_line("Not yet ready");
        return false;
    }
    start_sniffer_thread();
    return true;
}

int pathfinch::start_sniffer_thread()
{
    post_log_line("Starting sniffer thread...\n");
    // A thread of an earlier trace that nobody stopped must end before its
    // object is replaced: the base class would kill it in the middle of
    // pcap_loop.
    finish_thread();
    stop_requested = false;
    trace = trace_number;
    if (CreateThread(wxTHREAD_JOINABLE) != wxTHREAD_NO_ERROR) {
        wxLogError("Could not create the worker thread!");
        return 1;
    }
    wxThread* thread = GetThread();
    if (thread == nullptr)
        return 0;
    if (thread->Run() != wxTHREAD_NO_ERROR) {
        post_log_line("Could not run the worker thread!");
        return 1;
    }
    thread_started = true;
    return 0;
}

wxThread::ExitCode pathfinch::Entry()
{
    post_log_line("Thread starting\n");
    if (!resolve_destination(hostname))
        return nullptr;
    publish_destination();
    run_sniffer();
    return nullptr;
}

void pathfinch::publish_destination()
{
    if (!on_destination || window == nullptr)
        return;
    // Queued on the window like the events that follow, so the window sees
    // the destination before any hop record of this trace.
    const wxString text = dotted_address(destination);
    window->CallAfter([callback = on_destination, text]() { callback(text); });
}

bool pathfinch::resolve_destination(wxString host)
{
    const std::string text(host.ToAscii('_').data());
    post_log_line(wxString("Will now resolve : ") + wxString(text.c_str()));
    const in_addr_t numeric = inet_addr(text.c_str());
    if (numeric != INADDR_NONE) {
        destination = numeric;
        post_log_line("Valid IP provided");
        return true;
    }
    in_addr address{};
    if (!resolve_ipv4(text.c_str(), address)) {
        post_log_line(wxString("Unable to resolve hostname : ") + wxString(text.c_str()));
        return false;
    }
    const std::string dotted = dotted_text(address);
    post_log_line(wxString(text.c_str()) + " resolved to " + wxString(dotted.c_str()));
    destination = address.s_addr;
    return true;
}

void pathfinch::stop_trace()
{
    post_log_line("Shutting Down ...");
    finish_thread();
    post_log_line("Done");
}

bool pathfinch::is_tracing()
{
    wxCriticalSectionLocker lock(m_critSection);
    return m_thread != nullptr && m_thread->IsRunning();
}

void pathfinch::finish_thread()
{
    stop_requested = true;
    {
        std::lock_guard<std::mutex> lock(adapter_lock);
        if (adapter != nullptr)
            pcap_breakloop(adapter);
    }
    // Only this (GUI) thread creates and replaces thread objects, so the
    // pointer stays valid outside the base class's lock. A thread that
    // ended on its own is joined too, so that none is left unjoined.
    wxThread* thread = GetThread();
    if (thread != nullptr && thread_started)
        thread->Wait(wxTHREAD_WAIT_YIELD);
    thread_started = false;
}
