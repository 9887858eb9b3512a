/*
 * Judges the watched branches in two passes: read() first collects, hop by hop, the routers whose
 * flows lose more or take longer than those of the other routers at the same hop, then drops a
 * candidate when own_cause() finds that another hop explains it better. Both judgements rest on
 * the destination-bound probes; a router's own answers merely add a remark to the loss text. The
 * reader keeps a reference to the trace's figures and pointers into them, so they must not change
 * while it runs. Loss findings come out before latency findings, each group by hop.
 */
#include "branch_findings.h"

#include <algorithm>

#include "decimal_text.h"

namespace {

wxString percent(double value) { return wxString(fixed_decimals(value, 0)) + " %"; }
wxString millis(double value) { return wxString(fixed_decimals(value, 1)) + " ms"; }

// One router of a split hop, with the flows through it now.
struct branch {
    int hop;
    const branch_router* router;
    std::vector<uint16_t> flows;
};

// Both limits must be met: the count keeps a few lost probes of a short watch from passing for a
// high rate, the percentage keeps the same few among thousands from counting.
bool lossy(const rtt_figures& f)
{
    return f.sent - f.received >= lossy_min_lost && f.loss_pct() >= lossy_pct;
}

// Enough destination-bound probes answered to compare times.
bool timed(const rtt_figures& f) { return f.received >= findings_min_rounds; }

// The absolute margin rules up to 20 ms, the ratio above it: against a sibling at 12 ms the limit
// is 12 + 10 = 22 ms, against one at 40 ms it is 40 + 20 = 60 ms.
bool slower(const rtt_figures& f, double than_ms)
{
    return f.avg_ms() >= than_ms + std::max(branch_slow_min_ms, branch_slow_ratio * than_ms);
}

class branch_reader {
public:
    branch_reader(const trace_session& trace, hop_numbering numbering)
        : figures_(trace.branches()), numbering_(numbering)
    {
    }

    std::vector<finding> read()
    {
        if (figures_.rounds() < findings_min_rounds) return {};
        std::vector<branch> lossy_ones, slow_ones;
        for (int hop = first_hop; hop <= last_hop; ++hop) {
            // Empty for a hop where the flows met fewer than two routers, so such hops yield no
            // candidates.
            const std::vector<branch_router>& routers = figures_.routers(hop);
            for (const branch_router& r : routers) {
                const branch b{hop, &r, figures_.flows_at(hop, r.address)};
                if (lossier_than_siblings(b)) lossy_ones.push_back(b);
                if (slower_than_siblings(b)) slow_ones.push_back(b);
            }
        }
        // Starts after the hop loop has ended, because own_cause() has to see the candidates of
        // deeper hops as well as nearer ones.
        for (const branch& b : lossy_ones)
            if (own_cause(b, lossy_ones, [](const rtt_figures& f) { return lossy(f); }))
                add_loss(b);
        for (const branch& b : slow_ones)
            if (own_cause(b, slow_ones, [&](const rtt_figures& f) {
                    // The flows left over are held against the siblings of b at its own hop, with
                    // the same limit that made b a candidate.
                    return timed(f) && slower(f, slowest_sibling_ms(b));
                }))
                add_latency(b);
        return found_;
    }

private:
    wxString hop_text(int hop) const
    {
        // Table rows count from one more than the hop, so hop 4 is "No. 5" there.
        return numbering_ == hop_numbering::rows ? wxString::Format("No. %d", hop + 1)
                                                 : wxString::Format("hop %d", hop);
    }

    std::vector<const branch_router*> siblings(const branch& b) const
    {
        std::vector<const branch_router*> found;
        // The pointer comparison works because b.router points into this same vector. A router
        // without destination-bound probes is left out, as it has nothing to compare.
        for (const branch_router& r : figures_.routers(b.hop))
            if (&r != b.router && r.through.figures.sent > 0) found.push_back(&r);
        return found;
    }

    rtt_figures siblings_through(const branch& b) const
    {
        rtt_figures all;
        for (const branch_router* r : siblings(b)) all = combined(all, r->through.figures);
        return all;
    }

    // Returns 0 when no sibling has enough answers; slower_than_siblings() takes that as no
    // comparison possible. Using the slowest sibling, not the average, means a branch must stand
    // out from each timed one.
    double slowest_sibling_ms(const branch& b) const
    {
        double slowest = 0.0;
        for (const branch_router* r : siblings(b))
            if (timed(r->through.figures)) slowest = std::max(slowest, r->through.figures.avg_ms());
        return slowest;
    }

    wxString sibling_list(const branch& b) const
    {
        const std::vector<const branch_router*> others = siblings(b);
        wxString list;
        // The last separator is " and ": three siblings read "a, b and c", two read "a and b".
        for (size_t i = 0; i < others.size(); ++i)
            list += (i == 0 ? "" : i + 1 == others.size() ? " and " : ", ") + others[i]->address;
        return list;
    }

    // The destination answers the probes that count here, so a router that
    // limits its own answers cannot make them look lost; and only loss that
    // the siblings' flows do not share is the branch's own: at most
    // own_loss_ratio of it, or it is loss on the path they all take.
    bool lossier_than_siblings(const branch& b) const
    {
        const rtt_figures& here = b.router->through.figures;
        const rtt_figures others = siblings_through(b);
        // The siblings are pooled, so findings_min_rounds applies to their probes together, not to
        // each of them. When they lost nothing, the ratio test holds for whatever loss this branch
        // has.
        return lossy(here) && others.sent >= findings_min_rounds &&
               others.loss_pct() <= here.loss_pct() * own_loss_ratio;
    }

    bool slower_than_siblings(const branch& b) const
    {
        const rtt_figures& here = b.router->through.figures;
        const double slowest = slowest_sibling_ms(b);
        return timed(here) && slowest > 0.0 && slower(here, slowest);
    }

    // A branch that holds a deeper one showing the same is only its cause
    // when its flows outside the deeper branch show it too; and of two
    // branches with the same flows the nearer one says it.
    template <class shows>
    bool own_cause(const branch& b, const std::vector<branch>& all, shows test) const
    {
        // Example: b carries flows 1, 2 and 3 and a deeper candidate carries flow 3. Flows 1 and 2
        // remain, and b is kept only if their combined figures still pass the test; otherwise the
        // deeper branch alone explains it.
        std::vector<uint16_t> rest = b.flows;
        for (const branch& other : all) {
            if (other.hop == b.hop) continue;
            // Equal flow lists give both hops the same evidence, so the deeper one yields here and
            // the trouble is told once.
            if (other.hop < b.hop && other.flows == b.flows) return false;
            if (other.hop > b.hop)
                for (uint16_t f : other.flows)
                    rest.erase(std::remove(rest.begin(), rest.end(), f), rest.end());
        }
        // Unchanged means no deeper candidate shares a flow with b. Empty means deeper candidates
        // cover b's flows completely, which leaves no flow to clear b, so it stays.
        if (rest.size() == b.flows.size() || rest.empty()) return true;
        rtt_figures left;
        // A flow that was never counted has no figures and is skipped. The figures are the flow's
        // whole history, including rounds before it moved to this router.
        for (uint16_t f : rest)
            if (const rtt_figures* through = figures_.flow_through(f)) left = combined(left, *through);
        return test(left);
    }

    void add(finding_kind kind, const branch& b, const wxString& text)
    {
        finding f;
        f.kind = kind;
        f.hop = b.hop;
        f.address = b.router->address;
        f.text = text;
        for (const branch_router* r : siblings(b)) f.routers.push_back(r->address);
        found_.push_back(std::move(f));
    }

    wxString through_text(const branch& b) const
    {
        return "The flows through " + b.router->address + " at " + hop_text(b.hop);
    }

    void add_loss(const branch& b)
    {
        const rtt_figures& own = b.router->own.figures;
        // Added only when the router left some of its own probes unanswered, so that the reader
        // can tell that rate from the loss to the destination.
        const wxString own_words =
            own.sent > 0 && own.loss_pct() > 0
                ? " (its own answers: " + percent(own.loss_pct()) + " unanswered)"
                : wxString();
        add(finding_kind::branch_loss, b,
            through_text(b) + " lose " + percent(b.router->through.figures.loss_pct()) +
                " of their probes beyond it" + own_words + ", while the flows through " +
                sibling_list(b) + " lose " + percent(siblings_through(b).loss_pct()) +
                ": packets are lost on that branch, so some connections fail while others "
                "get through.");
    }

    void add_latency(const branch& b)
    {
        add(finding_kind::branch_latency, b,
            through_text(b) + " take " + millis(b.router->through.figures.avg_ms()) +
                " to the destination, while the flows through " + sibling_list(b) +
                " take at most " + millis(slowest_sibling_ms(b)) +
                ": that branch is slower, so some connections are slower than others.");
    }

    const branch_figures& figures_;
    const hop_numbering numbering_;
    std::vector<finding> found_;
};

}  // namespace

std::vector<finding> branch_findings(const trace_session& trace, hop_numbering numbering)
{
    return branch_reader(trace, numbering).read();
}
