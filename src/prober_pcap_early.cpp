// What the libpcap prober does ahead of the first trace, while the program
// is still starting: finding the address and the device, opening the
// capture, setting up the link. The log lines wait for the calls whose
// lines they are.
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
    warm_.start([this] {
        std::vector<wxString> lines;
        bool capture_early = false;
        const bool ready = route_.find_device(
            [&lines](const wxString& text) { lines.push_back(text.Clone()); }, capture_early);
        warm_.found(lines, ready);
        // Without a bridge the trace waits for the capture handle itself.
        const bool bridged = capture_early && capture_.open_bridge_early();
        if (bridged) {
            set_up_link_early();
            warm_.staged();
        }
        if (capture_early) capture_.open_ring_early();
        if (capture_early && !bridged) set_up_link_early();
        if (!bridged) warm_.staged();
    });
}
