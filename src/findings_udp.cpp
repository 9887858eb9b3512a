// The findings of the UDP probes: where UDP to the port stops while the
// TCP or echo probes go on, and what the destination's port answered.
#include "findings_udp.h"

namespace {

// Reads a trace in one pass and appends at most one finding to the caller's list. read() settles
// on the destination's own UDP answer if there is one, and otherwise compares how far UDP answers
// got with how far TCP or echo answers got. The trace and the list are held by reference, so both
// must outlive the reader; add_udp_findings() uses it as a temporary.
class udp_reader {
public:
    udp_reader(const trace_session& trace, hop_numbering numbering, std::vector<finding>& found)
        : trace_(trace), numbering_(numbering), found_(found),
          port_(wxString::Format("%u", static_cast<unsigned>(trace.udp_port())))
    {
    }

    void read()
    {
        // Port 0 marks a trace that sends no UDP probes.
        if (trace_.udp_port() == 0)
            return;
        // The furthest hop that answered each way; 0 means that no hop did.
        int udp_end = 0, other_end = 0;
        for (int hop = first_hop; hop <= last_hop; ++hop) {
            const session_hop& at = trace_.hop(hop);
            if (at.udp.answered)
                udp_end = hop;
            if (at.tcp.answered || at.icmp.answered)
                other_end = hop;
            // The destination's own answer ends the search even when its unreachable code yields
            // no finding, so a trace never gets both a port finding and a blocked one.
            if (at.udp.answered && at.udp.address == trace_.destination()) {
                add_destination(hop, at.udp);
                return;
            }
        }
        // With UDP answers up to hop 4 and echo answers up to hop 9, the stop is reported after
        // hop 4. As other_end is at most last_hop, udp_end + 1 is still a valid hop for
        // add_blocked() to read.
        if (other_end > udp_end && trace_.probed(udp_end + 1, probe_kind::tcp))
            add_blocked(udp_end);
    }

private:
    wxString hop_text(int hop) const
    {
        return numbering_ == hop_numbering::rows ? wxString::Format("No. %d", hop + 1)
                                                 : wxString::Format("hop %d", hop);
    }

    void add(finding_kind kind, int hop, const wxString& address, const wxString& text)
    {
        finding f;
        f.kind = kind;
        f.hop = hop;
        f.address = address;
        f.text = text;
        found_.push_back(std::move(f));
    }

    // The destination's port unreachable says nothing listens; a datagram
    // from the port, whatever it holds, that something does.
    void add_destination(int hop, const kind_answer& udp)
    {
        // Port unreachable is code 3 in ICMPv4 but code 4 in ICMPv6, whose codes are told apart
        // here by the offset icmpv6_code_base. Other codes add no finding.
        const wxString who = "The destination " + udp.address + " at " + hop_text(hop);
        if (udp.datagram)
            add(finding_kind::udp_port_open, hop, udp.address,
                who + " answers UDP port " + port_ + ": something listens there.");
        else if (udp.unreachable == 3 || udp.unreachable == icmpv6_code_base + 4)
            add(finding_kind::udp_port_closed, hop, udp.address,
                who + " answers UDP port " + port_ +
                    " with port unreachable: nothing listens "
                    "there.");
    }

    // Where the hop after the last UDP answer is the destination's, the
    // destination itself may be what stays silent.
    wxString silent_destination(int hop) const
    {
        // Either kind of answer from the destination is enough. Otherwise the result is empty, so
        // that the caller can append it unconditionally.
        const kind_answer& tcp = trace_.hop(hop).tcp;
        const kind_answer& echo = trace_.hop(hop).icmp;
        const wxString& destination = trace_.destination();
        if ((tcp.answered && tcp.address == destination) ||
            (echo.answered && echo.address == destination))
            return " Or the destination takes them without answering, as a QUIC server does "
                   "with a packet it cannot decrypt.";
        return wxString();
    }

    void add_blocked(int udp_end)
    {
        // Without any UDP answer there is no last hop to quote: the finding then sits at hop 0 and
        // takes its address from record 0.
        const kind_answer* last = udp_end > 0 ? &trace_.hop(udp_end).udp : nullptr;
        const wxString address = last != nullptr ? last->address : trace_.record(0).address;
        const wxString stop = last != nullptr ? "UDP answers to port " + port_ + " stop after " +
                                                    hop_text(udp_end) + " (" + address + ")"
                                              : "No UDP probe to port " + port_ + " is answered";
        // Arrives at the same hop as other_end in read(), which has already made sure that it lies
        // beyond udp_end.
        int other_end = udp_end;
        for (int hop = udp_end + 1; hop <= last_hop; ++hop)
            if (trace_.hop(hop).tcp.answered || trace_.hop(hop).icmp.answered)
                other_end = hop;
        // The suspect stretch is one hop wide: between hop 4 and hop 5 for udp_end 4, between this
        // machine and hop 1 for udp_end 0.
        add(finding_kind::udp_blocked, udp_end, address,
            stop + " while TCP or echo answers go on to " + hop_text(other_end) +
                ": UDP to the port is dropped or refused between " +
                (udp_end > 0 ? hop_text(udp_end) : wxString("this machine")) + " and " +
                hop_text(udp_end + 1) + "." + silent_destination(udp_end + 1));
    }

    const trace_session& trace_;
    const hop_numbering numbering_;
    std::vector<finding>& found_;
    const wxString port_;
};

}  // namespace

void add_udp_findings(const trace_session& trace, hop_numbering numbering,
                      std::vector<finding>& found)
{
    udp_reader(trace, numbering, found).read();
}
