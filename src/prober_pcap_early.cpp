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
// delaying the first trace. Once prepare() can have the address and the
// device, the thread touches only the capture handle, its link type and
// the link, which nothing reads before open() has waited for its end.
void prober_pcap::prepare_early()
{
    if (early_.joinable()) return;
    early_pending_ = true;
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
        if (!capture_early) return;
        open_capture_early();
        set_up_link_early();
    });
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
        if (capture_ == nullptr) return;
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
