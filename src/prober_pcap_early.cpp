// What the libpcap prober does ahead of the first trace, while the program
// is still starting: finding the address and the device, opening the
// capture, setting up the link. The log lines wait for the calls whose
// lines they are.
#include <arpa/inet.h>
#include <netinet/in.h>

#include "link_linux.h"
#include "prober_pcap.h"

// The capture's packet socket takes the kernel an RCU grace period to set
// up (milliseconds of waiting, more on a busy machine): started here, when
// the program starts, it overlaps the rest of the start rather than
// delaying the first trace. On an Ethernet device a bridge captures
// meanwhile (made without a wait), so that the first trace need not wait
// for the ring at all. Once prepare() can have the address and the device,
// the thread touches only the bridge and the link, which open() waits for,
// and then the capture handle, which the trace takes from the bridge once
// it is in place.
void prober_pcap::prepare_early()
{
    if (early_.joinable()) return;
    early_pending_ = true;
    early_done_ = false;
    early_ = std::thread([this] {
        std::vector<wxString> lines;
        bool capture_early = false;
        const bool ready = find_device(
            [&lines](const wxString& text) { lines.push_back(text.Clone()); }, capture_early);
        {
            std::lock_guard<std::mutex> lock(early_lock_);
            early_log_.swap(lines);
            early_ready_ = ready;
            early_prepared_ = true;
        }
        early_found_.notify_all();
        // Without a bridge the trace waits for the capture handle itself.
        const bool bridged = capture_early && open_bridge_early();
        if (bridged) {
            set_up_link_early();
            mark_early_staged();
        }
        if (capture_early) open_capture_early();
        if (capture_early && !bridged) set_up_link_early();
        if (!bridged) mark_early_staged();
        early_done_ = true;
    });
}

void prober_pcap::mark_early_staged()
{
    {
        std::lock_guard<std::mutex> lock(early_lock_);
        early_staged_ = true;
    }
    early_found_.notify_all();
}

void prober_pcap::wait_for_early_stage()
{
    {
        std::lock_guard<std::mutex> lock(early_join_lock_);
        if (!early_.joinable()) return;
    }
    std::unique_lock<std::mutex> lock(early_lock_);
    early_found_.wait(lock, [this] { return early_staged_; });
}

void prober_pcap::finish_early()
{
    std::lock_guard<std::mutex> lock(early_join_lock_);
    if (early_.joinable()) early_.join();
}

void prober_pcap::set_up_link_early()
{
    {
        std::lock_guard<std::mutex> lock(capture_lock_);
        if (capture_ == nullptr && !bridge_.is_open()) return;
    }
    if (link_.opened || ipv6_ || start6_.v6 || framing_ != link_framing::ethernet) return;
    char gateway_text[20] = {};
    uint32_t gateway = INADDR_NONE;
    uint8_t mac[6];
    if (!find_gateway(gateway_text, sizeof gateway_text, local_value_, gateway) ||
        !neighbour_mac(device_, gateway, mac))
        return;
    open_link_ahead();
}

void prober_pcap::open_link_ahead()
{
    std::vector<wxString> lines;
    open_link([&lines](const wxString& text) { lines.push_back(text.Clone()); });
    link_log_.swap(lines);
}

void prober_pcap::take_link(const log_sink& log)
{
    if (!link_.opened) open_link(log);
    for (const wxString& line : link_log_) log(line);
    link_log_.clear();
}

// Opening the capture handle (the kernel binds its packet socket) is the
// slowest step of a first trace; done here, ahead of it, the first trace
// to this device keeps the handle. Quiet: that trace's open says what
// fails, as every later one does.
void prober_pcap::open_capture_early()
{
    {
        std::lock_guard<std::mutex> lock(capture_lock_);
        if (capture_ != nullptr) return;
    }
    const log_sink quiet = [](const wxString&) {};
    if (!bridge_.is_open()) {
        open_capture_handle(quiet);
        return;
    }
    // The trace reads the framing and link type the bridge set; the ring
    // must have the same.
    link_framing framing = link_framing::ethernet;
    std::string link_type;
    pcap_t* handle = open_ring(quiet, framing, link_type);
    if (handle == nullptr) return;
    if (framing != link_framing::ethernet) {
        pcap_close(handle);
        return;
    }
    std::lock_guard<std::mutex> lock(capture_lock_);
    capture_ = handle;
}
