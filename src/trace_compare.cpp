/*
 * Pairs two traces hop by hop and turns the pairs into text. compare_traces copies both answers of
 * a hop into one entry; the other two functions format such entries for the Log and for a list
 * cell.
 */
#include "trace_compare.h"

#include <algorithm>

#include "node_text.h"

namespace {

wxString answer_text(const wxString& address, double rtt_ms)
{
    return address.empty() ? wxString("*") : address + " (" + time_cell_text(rtt_ms) + ")";
}

}  // namespace

std::vector<hop_comparison> compare_traces(const trace_session& shown, const trace_session& other)
{
    std::vector<hop_comparison> hops;
    // With deepest answers at hops 5 and 8 the loop runs to 8, where an empty address then stands
    // against a router.
    const int deepest = std::max(shown.deepest_answered(), other.deepest_answered());
    for (int hop = first_hop; hop <= deepest; ++hop) {
        hop_comparison c;
        c.hop = hop;
        c.address = shown.record(hop).address;
        c.other_address = other.record(hop).address;
        c.rtt_ms = shown.record(hop).rtt_ms;
        c.other_rtt_ms = other.record(hop).rtt_ms;
        // Addresses alone decide: different times do not count, and two silent hops, both empty,
        // are equal.
        c.differs = c.address != c.other_address;
        hops.push_back(c);
    }
    return hops;
}

std::vector<wxString> comparison_log_lines(const std::vector<hop_comparison>& hops)
{
    std::vector<wxString> lines;
    for (const hop_comparison& c : hops)
        if (c.differs)
            lines.push_back(wxString::Format("Compare : hop %d : ", c.hop) +
                            answer_text(c.address, c.rtt_ms) + " / " +
                            answer_text(c.other_address, c.other_rtt_ms));
    if (lines.empty()) lines.push_back("Compare : the same routers at every hop");
    return lines;
}

wxString other_cell(const hop_comparison& hop)
{
    return hop.other_address.empty() ? wxString("*")
                                     : hop.other_address + "  " + time_cell_text(hop.other_rtt_ms);
}
