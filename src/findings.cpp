/*
 * Turns the answers and round statistics of one trace into sentences a user can read, each tied to
 * a hop. findings_of() makes a reader whose read() runs the checks one after another; they append
 * to one shared list, which is then sorted by hop. Checks on single answers work from the first
 * probes on, while those on loss and delay wait for enough completed rounds. Some checks hold back
 * when another explains the same sight: an intercepted port is not also called open, and a refusal
 * is not also called a filter.
 */
#include "findings.h"

#include <algorithm>
#include <map>

#include <wx/wxcrt.h>

#include "branch_findings.h"
#include "decimal_text.h"
#include "findings_udp.h"
#include "interception.h"
#include "unreachable_text.h"

namespace {

// The round-trip time steps up at a hop when it rises by this much over the
// hop before: less is what queueing and a router's own slow answering add at
// any one hop.
constexpr double latency_step_min_ms = 10.0;
// ... and by this share of the time before it, so that a long path does not
// count every few milliseconds of fibre as a step.
constexpr double latency_step_ratio = 0.5;

wxString percent(double value) { return wxString(fixed_decimals(value, 0)) + " %"; }
wxString millis(double value) { return wxString(fixed_decimals(value, 1)) + " ms"; }

// The text with its first letter in capitals, to start a sentence.
wxString sentence(wxString text)
{
    // Indexing needs at least one character, so empty text is returned as it came.
    if (!text.empty()) text[0] = wxToupper(text[0]);
    return text;
}

// Good for one read(): the list is never cleared, so a second call would add the findings again.
// The trace is held by reference and must outlive the reader.
class reader {
public:
    reader(const trace_session& trace, hop_numbering numbering)
        : trace_(trace), destination_(trace.destination()), numbering_(numbering)
    {
    }

    // Returns an empty list when there is no destination, when the trace was refused, or before
    // any probe. Otherwise the order of the calls matters, because it decides the order of
    // findings that share a hop.
    std::vector<finding> read()
    {
        // A target whose turn has not come yet has shown nothing.
        if (destination_.empty() || !trace_.refusal().empty() || !trace_.probed()) return {};
        add_port();
        add_refused();
        add_no_answer_beyond();
        add_rounds();
        add_route_changes();
        add_multipath();
        for (finding& f : branch_findings(trace_, numbering_)) found_.push_back(std::move(f));
        add_udp_findings(trace_, numbering_, found_);
        if (trace_.path_mtu())
            if (auto mtu = path_mtu_finding(*trace_.path_mtu(), numbering_)) found_.push_back(*mtu);
        // The sort has to be stable: findings of one hop keep the order in which the checks added
        // them, so what the port does comes before loss or delay at that hop.
        std::stable_sort(found_.begin(), found_.end(),
                         [](const finding& a, const finding& b) { return a.hop < b.hop; });
        return found_;
    }

private:
    // "hop 3", or in the window's numbering, where this machine is No. 1,
    // "No. 4".
    wxString hop_text(int hop) const
    {
        return numbering_ == hop_numbering::rows ? wxString::Format("No. %d", hop + 1)
                                                 : wxString::Format("hop %d", hop);
    }

    // "hop 3 (10.0.2.2)", or "this machine" for row 0.
    wxString place(int hop, const wxString& address) const
    {
        if (hop == 0) return "this machine";
        return address.empty() ? hop_text(hop) : hop_text(hop) + " (" + address + ")";
    }

    // The new finding becomes the last in the list, which add_multipath() relies on to fill in its
    // routers afterwards.
    void add(finding_kind kind, int hop, const wxString& address, const wxString& text)
    {
        finding f;
        f.kind = kind;
        f.hop = hop;
        f.address = address;
        f.text = text;
        found_.push_back(std::move(f));
    }

    // Returns a reference into the trace, which lets add_refused() keep pointers to the answers.
    const kind_answer& answer(int hop, bool tcp) const
    {
        return tcp ? trace_.hop(hop).tcp : trace_.hop(hop).icmp;
    }

    // An unreachable message sent by the destination itself passes this test as well. Callers that
    // want a real reply must also check the unreachable code.
    bool from_destination(const kind_answer& a) const
    {
        return a.answered && a.address == destination_;
    }

    // Deepest hop with an answer of the kind; with routers_only, not the
    // destination's.
    int deepest(bool tcp, bool routers_only) const
    {
        // Searches from the far end, so gaps of silent hops nearer by do not matter. The result 0
        // means no such answer, and callers treat it as this machine.
        for (int hop = last_hop; hop >= first_hop; --hop) {
            const kind_answer& a = answer(hop, tcp);
            if (a.answered && !(routers_only && a.address == destination_)) return hop;
        }
        return 0;
    }

    int echo_reply_hop() const
    {
        // Takes the nearest hop, because probes with larger TTLs reach the destination too and
        // would give a greater distance.
        for (int hop = first_hop; hop <= last_hop; ++hop) {
            const kind_answer& a = answer(hop, false);
            if (from_destination(a) && a.unreachable == no_unreachable) return hop;
        }
        return 0;
    }

    // The nearest hop whose latest TCP answer is the destination's own. Over
    // rounds the path can change after the first answer, a middlebox come
    // or go; without such an answer, where the destination first answered.
    int tcp_reached_hop() const
    {
        for (int hop = first_hop; hop <= last_hop; ++hop) {
            const kind_answer& a = answer(hop, true);
            // An unreachable message from the destination is a refusal, not an answer of the port,
            // and is left to add_refused().
            if (from_destination(a) && a.unreachable == no_unreachable) return hop;
        }
        return trace_.destination_hop();
    }

    int first_unreachable(bool tcp) const
    {
        // Reads the codes from the hop records, not from the answers, and returns the nearest hop
        // that has one, or 0 for none.
        for (int hop = first_hop; hop <= last_hop; ++hop) {
            const hop_record& r = trace_.record(hop);
            if ((tcp ? r.tcp_unreachable : r.icmp_unreachable) != no_unreachable) return hop;
        }
        return 0;
    }

    // Adds at most one finding on the TCP port. The tests run from the strongest evidence to the
    // weakest: a middlebox, an answer of the destination, a refusal, and last the silence, which
    // has to be interpreted.
    void add_port()
    {
        // The TCP answer then says nothing of the destination's port.
        if (add_interception()) return;
        const int reached = tcp_reached_hop();
        if (reached > 0) {
            const wxString who = "The destination " + destination_ + " answered at " +
                                 hop_text(reached);
            // A reset and a SYN-ACK both prove that the probe got there; they differ only in
            // whether something listens on the port.
            if (answer(reached, true).reset)
                add(finding_kind::port_closed, reached, destination_,
                    who + " with a reset: the host is up, but the port is closed.");
            else
                add(finding_kind::port_open, reached, destination_,
                    who + " with SYN-ACK: the port is open.");
            return;
        }
        if (first_unreachable(true) != 0) return;  // refused: said below
        add_tcp_silence();
    }

    // Returns true when a middlebox was found, and add_port() then stops.
    bool add_interception()
    {
        const std::optional<interception> caught = find_interception(trace_);
        if (!caught) return false;
        // If the destination was not seen, the text names the hop before destination_hop as the
        // bound: 9 gives "lies beyond hop 8".
        const wxString where =
            caught->destination_seen
                ? "is at " + hop_text(caught->destination_hop)
                : "lies beyond " + hop_text(caught->destination_hop - 1);
        add(finding_kind::tcp_intercepted, caught->hop,
            caught->middlebox.empty() ? destination_ : caught->middlebox,
            "Something at " + place(caught->hop, caught->middlebox) + " answers TCP port " +
                wxString::Format("%u", static_cast<unsigned>(trace_.port())) + " for " +
                destination_ + "; the destination itself " + where +
                ". What you measure over TCP to this port ends at that middlebox.");
        return true;
    }

    // No TCP answer from the destination: where the TCP probes went quiet
    // while the echo probes went on.
    void add_tcp_silence()
    {
        // The TCP end counts any answer, but the echo end counts routers alone. The destination's
        // echo reply is kept apart, as it shows that the path works without showing where TCP
        // stopped.
        const int tcp_end = deepest(true, false);
        const int echo_routers = deepest(false, true);
        const int echo_reply = echo_reply_hop();
        // Silence where no TCP probe went yet is no silence.
        if (echo_routers > tcp_end && trace_.probed(tcp_end + 1, probe_kind::tcp)) {
            // Say TCP answers end at hop 4, echo routers go on to hop 7 and the echo reply comes
            // at hop 9. The text then says that echo goes on to hop 9, and puts the filter between
            // hops 4 and 5.
            const int echo_end = std::max(echo_routers, echo_reply);
            const wxString address =
                tcp_end > 0 ? answer(tcp_end, true).address : trace_.record(0).address;
            const wxString stop = tcp_end > 0 ? "TCP answers stop after " + place(tcp_end, address)
                                              : wxString("No TCP probe is answered");
            add(finding_kind::tcp_blocked, tcp_end, address,
                stop + " while echo answers go on to " + hop_text(echo_end) +
                    ": the port is filtered between " +
                    (tcp_end > 0 ? hop_text(tcp_end) : wxString("this machine")) + " and " +
                    hop_text(tcp_end + 1) + ".");
        } else if (echo_reply > 0 && echo_routers <= tcp_end &&
                   trace_.probed(echo_reply, probe_kind::tcp)) {
            // Routers silent to both kinds leave open where, behind the last
            // TCP answer, the filter sits.
            const wxString where = tcp_end + 1 >= echo_reply
                                       ? wxString("just before it")
                                       : "between " + hop_text(tcp_end) + " and it";
            // Here no router answered echo behind the last TCP answer, so the filter can only be
            // bounded. With TCP answers up to hop 5 and the echo reply at hop 6 it is "just before
            // it"; with TCP up to hop 4 and the reply at hop 8 it is "between hop 4 and it".
            add(finding_kind::port_filtered, echo_reply, destination_,
                "Echo probes reach the destination " + destination_ + " at " +
                    hop_text(echo_reply) +
                    ", but no TCP answer comes from it: the port is filtered at the "
                    "destination or " + where + ".");
        }
    }

    wxString who(int hop, const wxString& address) const
    {
        if (address == destination_)
            return "The destination " + address + " at " + hop_text(hop);
        return address + " at " + hop_text(hop);
    }

    // Reports the nearest refusal of each kind of probe, so there are at most two findings and
    // none without a refusal.
    void add_refused()
    {
        const int tcp_hop = first_unreachable(true);
        const int echo_hop = first_unreachable(false);
        const kind_answer* tcp = tcp_hop > 0 ? &answer(tcp_hop, true) : nullptr;
        const kind_answer* echo = echo_hop > 0 ? &answer(echo_hop, false) : nullptr;
        // Without a refusal the hop is 0 and this reads the code of row 0. It goes unused, because
        // the matching pointer is null.
        const int tcp_code = trace_.record(tcp_hop).tcp_unreachable;
        const int echo_code = trace_.record(echo_hop).icmp_unreachable;
        // Hop, sender and code must all agree before the two kinds share one sentence; if one
        // differs, each is reported by itself.
        if (tcp != nullptr && echo != nullptr && tcp_hop == echo_hop &&
            tcp->address == echo->address && tcp_code == echo_code) {
            add_refusal(tcp_hop, tcp->address, "the TCP and echo probes", tcp_code);
            return;
        }
        if (tcp != nullptr) add_refusal(tcp_hop, tcp->address, "the TCP probes", tcp_code);
        if (echo != nullptr) add_refusal(echo_hop, echo->address, "the echo probes", echo_code);
    }

    void add_refusal(int hop, const wxString& address, const char* probes, int code)
    {
        add(finding_kind::refused, hop, address,
            who(hop, address) + " refused " + probes + ": " +
                wxString::FromUTF8(unreachable_words(code).c_str()) + ".");
    }

    // Either kind of probe is enough, and an unreachable message from the destination counts too,
    // since it shows that packets get that far and back.
    bool destination_answered() const
    {
        for (int hop = first_hop; hop <= last_hop; ++hop)
            if (from_destination(answer(hop, true)) || from_destination(answer(hop, false)))
                return true;
        return false;
    }

    void add_no_answer_beyond()
    {
        // Only when both kinds were refused is the end of the path fully explained. With one
        // refused, the silence of the other may still be worth telling.
        const bool both_refused = first_unreachable(true) != 0 && first_unreachable(false) != 0;
        const int deepest_hop = trace_.deepest_answered();
        // A negative hop means there is no row to name. The hop behind the deepest answer must
        // have been probed, or a trace still under way would be reported as lost beyond it.
        if (deepest_hop < 0 || both_refused || destination_answered() ||
            !trace_.probed(deepest_hop + 1))
            return;
        const wxString& address = trace_.record(deepest_hop).address;
        if (deepest_hop == 0)
            add(finding_kind::no_answer_beyond, 0, address,
                "Nothing answered beyond this machine, not even the first router.");
        else
            add(finding_kind::no_answer_beyond, deepest_hop, address,
                "Nothing answered past " + place(deepest_hop, address) +
                    ": the probes, or the answers to them, are lost beyond it.");
    }

    // The hops that answered in the closed rounds, both kinds together;
    // hops that never answered say nothing about loss or time.
    struct counted {
        // The hop is stored because silent hops are left out: neighbours in the list can be hops 2
        // and 5.
        int hop;
        rtt_figures figures;
    };

    std::vector<counted> counted_hops() const
    {
        std::vector<counted> hops;
        const round_statistics& s = trace_.statistics();
        for (int hop = first_hop; hop <= last_hop; ++hop) {
            // Adding both kinds gives each hop more samples, and a hop that answers just one of
            // them still counts, with the other's probes as lost.
            const rtt_figures both = combined(s.hop(hop).tcp, s.hop(hop).icmp);
            if (both.sent > 0 && both.received > 0) hops.push_back({hop, both});
        }
        return hops;
    }

    static bool lossy(const rtt_figures& f)
    {
        // Both limits must be met. The count keeps one lost probe out of a handful from looking
        // like heavy loss, and the share keeps a few losses in a long run from counting.
        return f.sent - f.received >= lossy_min_lost && f.loss_pct() >= lossy_pct;
    }

    // "hop 6" or "the destination".
    wxString end_text(const counted& end) const
    {
        return trace_.record(end.hop).address == destination_ ? wxString("the destination")
                                                              : hop_text(end.hop);
    }

    void add_rounds()
    {
        // Loss and averages from fewer rounds would be mostly chance, so none of the three checks
        // runs before this.
        if (trace_.statistics().rounds_completed() < findings_min_rounds) return;
        const std::vector<counted> hops = counted_hops();
        // The checks below call hops.back(), which needs at least one entry.
        if (hops.empty()) return;
        add_router_limits(hops);
        add_path_loss(hops);
        add_latency_steps(hops);
    }

    // The last hop is never judged here, as nothing behind it could show that the path itself is
    // sound.
    void add_router_limits(const std::vector<counted>& hops)
    {
        const counted& end = hops.back();
        for (size_t i = 0; i + 1 < hops.size(); ++i) {
            const counted& here = hops[i];
            const double loss = here.figures.loss_pct();
            // Packets for the far end pass through this router, so real loss here would show there
            // as well. The finding is made only if the end's loss is at most own_loss_ratio times
            // the loss here.
            if (!lossy(here.figures) || end.figures.loss_pct() > loss * own_loss_ratio) continue;
            const wxString& address = trace_.record(here.hop).address;
            add(finding_kind::router_limits_answers, here.hop, address,
                sentence(place(here.hop, address)) + " leaves " + percent(loss) +
                    " of its probes unanswered, but " + end_text(end) + " behind it loses " +
                    percent(end.figures.loss_pct()) +
                    ": the router limits its own answers; this is not loss on the path.");
        }
    }

    void add_path_loss(const std::vector<counted>& hops)
    {
        // Walks back from the far end and stops at the first hop that is not lossy, leaving start
        // at the head of the unbroken lossy stretch. If hops 3, 5 and 6 of six are lossy, it
        // starts at hop 5. A sound last hop means no path loss at all.
        size_t start = hops.size();
        while (start > 0 && lossy(hops[start - 1].figures)) --start;
        if (start == hops.size()) return;
        const counted& first = hops[start];
        const counted& end = hops.back();
        const wxString& address = trace_.record(first.hop).address;
        add(finding_kind::path_loss, first.hop, address,
            "From " + place(first.hop, address) + " to " + end_text(end) +
                " every hop loses probes (" + percent(end.figures.loss_pct()) + " at " +
                hop_text(end.hop) + "): packets are lost on the path from " +
                hop_text(first.hop) + " on.");
    }

    // Includes the hop at from itself, so one call tests both the rise and whether it lasts.
    static bool stays_up(const std::vector<counted>& hops, size_t from, double floor)
    {
        for (size_t j = from; j < hops.size(); ++j)
            if (hops[j].figures.avg_ms() < floor) return false;
        return true;
    }

    void add_latency_steps(const std::vector<counted>& hops)
    {
        // Compares the last counted hop, which need not be the last one probed.
        const bool ends_at_destination = trace_.record(hops.back().hop).address == destination_;
        int before_hop = 0;
        double before_ms = 0.0;
        for (size_t i = 0; i < hops.size(); ++i) {
            const counted& here = hops[i];
            // After 12 ms the larger margin is 10 ms and the floor 22 ms; after 40 ms it is 20 ms
            // and the floor 60 ms. The first hop is measured from 0, so it needs 10 ms.
            const double floor =
                before_ms + std::max(latency_step_min_ms, latency_step_ratio * before_ms);
            // A step at the last hop of a path that does not reach the
            // destination could be one slow router: nothing behind shows it.
            const bool evidence = i + 1 < hops.size() || ends_at_destination;
            // Averages of 5, 40 and 6 ms give no step at the second hop: its floor is 15 ms and
            // the third falls below it, so that router was merely slow to answer.
            if (evidence && stays_up(hops, i, floor)) {
                const wxString& address = trace_.record(here.hop).address;
                add(finding_kind::latency_step, here.hop, address,
                    "The round-trip time rises from " + millis(before_ms) + " at " +
                        (before_hop == 0 ? wxString("this machine") : hop_text(before_hop)) +
                        " to " + millis(here.figures.avg_ms()) + " at " +
                        place(here.hop, address) + " and stays up behind it: the delay enters "
                        "there.");
            }
            // Moves on after every counted hop, step or not. Each rise is measured from its direct
            // predecessor in the list, so a delay is not reported again at the hops behind it.
            before_hop = here.hop;
            before_ms = here.figures.avg_ms();
        }
    }

    void add_route_changes()
    {
        std::map<int, const route_change*> latest;
        // A later entry for the same hop overwrites the earlier one, so a hop that changed several
        // times yields a single finding, about the last change listed.
        for (const route_change& c : trace_.statistics().route_changes()) latest[c.hop] = &c;
        for (const auto& [hop, c] : latest)
            add(finding_kind::route_changed, hop, c->to,
                sentence(hop_text(hop)) + " answers from " + c->to + " since round " +
                    wxString::Format("%d", c->round) + ", where " + c->from +
                    " answered before: the route changed.");
    }

    // Where the flows' latest answers at a hop came from several routers:
    // a router before it spreads flows over several paths. Only hops up to
    // the destination's count (beyond it no router is on the path). A
    // middlebox that answers TCP in the destination's name splits its hop
    // in two without any branch: that hop has its own finding.
    void add_multipath()
    {
        // A destination hop of 0 means it was not reached, and then all hops are looked at.
        const int end = trace_.destination_hop() > 0 ? trace_.destination_hop() : last_hop;
        const std::optional<interception> caught = find_interception(trace_);
        for (int hop = first_hop; hop <= end; ++hop) {
            const std::vector<wxString> routers = trace_.hop(hop).flows.routers();
            if (routers.size() < 2 || (caught && caught->hop == hop)) continue;
            wxString list;
            // Joins two routers as "A and B" and three as "A, B and C".
            for (size_t i = 0; i < routers.size(); ++i)
                list += (i == 0 ? "" : i + 1 == routers.size() ? " and " : ", ") + routers[i];
            const wxString& address = trace_.record(hop).address;
            // The record may have no address though the flows have routers; the first router then
            // stands for the hop.
            add(finding_kind::multipath, hop, address.empty() ? routers.front() : address,
                sentence(hop_text(hop)) +
                    wxString::Format(" splits into %zu branches: ", routers.size()) +
                    "the flows reach " + list + ". A router before it balances flows over "
                    "several paths, so connections may take different routes.");
            // Must directly follow add(), while the finding just made is still the last one.
            found_.back().routers = routers;
        }
    }

    const trace_session& trace_;
    const wxString destination_;
    const hop_numbering numbering_;
    // In the order of the checks until read() sorts it by hop.
    std::vector<finding> found_;
};

}  // namespace

// Gives each kind a fixed identifier, apart from the sentences shown to the user. There is no
// default case, so a compiler that checks enum switches can point out a kind without a name; a
// value outside the enum gives "unknown".
const char* finding_name(finding_kind kind)
{
    switch (kind) {
    case finding_kind::tcp_blocked: return "tcp_blocked";
    case finding_kind::port_closed: return "port_closed";
    case finding_kind::port_open: return "port_open";
    case finding_kind::port_filtered: return "port_filtered";
    case finding_kind::tcp_intercepted: return "tcp_intercepted";
    case finding_kind::refused: return "refused";
    case finding_kind::no_answer_beyond: return "no_answer_beyond";
    case finding_kind::router_limits_answers: return "router_limits_answers";
    case finding_kind::path_loss: return "path_loss";
    case finding_kind::latency_step: return "latency_step";
    case finding_kind::path_mtu: return "path_mtu";
    case finding_kind::mtu_black_hole: return "mtu_black_hole";
    case finding_kind::route_changed: return "route_changed";
    case finding_kind::multipath: return "multipath";
    case finding_kind::branch_loss: return "branch_loss";
    case finding_kind::branch_latency: return "branch_latency";
    case finding_kind::udp_blocked: return "udp_blocked";
    case finding_kind::udp_port_closed: return "udp_port_closed";
    case finding_kind::udp_port_open: return "udp_port_open";
    }
    return "unknown";
}

// A new reader for each call starts with an empty list, so calling this again as the trace grows
// gives a complete fresh result.
std::vector<finding> findings_of(const trace_session& trace, hop_numbering numbering)
{
    return reader(trace, numbering).read();
}
