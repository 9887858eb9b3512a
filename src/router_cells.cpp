/*
 * Builds the address texts for hops, taking the plain address unless flow_routes reports a split.
 * The window, the table and the CSV each get their own form, all joined by the same helper. Apart
 * from join_split_addresses, which rewrites records in place, the functions only return text.
 */
#include "router_cells.h"

#include <algorithm>

#include "trace_session.h"

namespace {

wxString joined(const std::vector<wxString>& texts)
{
    wxString text;
    for (const wxString& t : texts) {
        if (!text.empty()) text += " | ";
        text += t;
    }
    return text;
}

}  // namespace

// A fork: the hop's flows took different branches.
const wxChar* const split_mark = L"\u22D4 ";

wxString joined_routers(const flow_routes& flows, const wxString& address)
{
    return flows.split() ? joined(flows.routers()) : address;
}

wxString window_address_cell(const flow_routes& flows, const wxString& address)
{
    return flows.split() ? split_mark + joined(flows.routers()) : address;
}

wxString table_address_cell(const flow_routes& flows, const wxString& address)
{
    if (!flows.split()) return address;
    std::vector<wxString> cells;
    for (const wxString& router : flows.routers()) {
        wxString kinds;
        // The comma goes in only once a kind is present, so the list has no leading separator.
        for (const probe_kind kind : flows.kinds_at(router))
            kinds += (kinds.empty() ? "" : ", ") + wxString(kind_name(kind));
        cells.push_back(router + " (" + kinds + ")");
    }
    return joined(cells);
}

wxString kinds_answered_text(const flow_routes& flows)
{
    if (!flows.split()) return wxString();
    wxString text;
    for (const probe_kind kind : {probe_kind::tcp, probe_kind::icmp}) {
        // Collected afresh for each kind: a router that answered both kinds appears on both lines,
        // but only once per line even if several flows reach it.
        std::vector<wxString> routers;
        for (const flow_router& f : flows.flows())
            if (f.flow.kind == kind && std::find(routers.begin(), routers.end(), f.address) ==
                                           routers.end())
                routers.push_back(f.address);
        if (!routers.empty())
            text << kind_label(kind) << " probes answered by : " << joined(routers) << "\n";
    }
    return text;
}

void join_split_addresses(hop_record* records, std::size_t count, const trace_session& trace)
{
    for (std::size_t i = 0; i < count && i < static_cast<std::size_t>(hop_capacity); ++i) {
        hop_record& r = records[i];
        // Leaves rows without an answer empty and keeps another trace's address from being
        // replaced by this trace's routers.
        if (r.trace != trace.number() || r.address.empty()) continue;
        // The array position serves as the hop index, so records must start at the trace's hop 0
        // and have no gaps.
        r.address = joined_routers(trace.hop(static_cast<int>(i)).flows, r.address);
    }
}
