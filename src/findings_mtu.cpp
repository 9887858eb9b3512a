// The finding of a path MTU search: where packets larger than the path
// carries stop, and whether the router in front of the narrow link said so.
#include "findings.h"

namespace {

wxString hop_text(int hop, hop_numbering numbering)
{
    return numbering == hop_numbering::rows ? wxString::Format("No. %d", hop + 1)
                                            : wxString::Format("hop %d", hop);
}

}  // namespace

std::optional<finding> path_mtu_finding(const path_mtu_result& found, hop_numbering numbering)
{
    if (found.hop < 1)
        return std::nullopt;
    finding f;
    f.hop = found.hop;
    const wxString over = wxString::Format("Packets over %d bytes ", found.mtu);
    if (!found.black_hole && found.reported_by > 0) {
        f.kind = finding_kind::path_mtu;
        f.text = over + "do not reach " + hop_text(found.hop, numbering) + ": the router at " +
                 hop_text(found.reported_by, numbering) +
                 wxString::Format(" says its next link carries at most %d.", found.mtu);
    } else {
        f.kind = finding_kind::mtu_black_hole;
        const wxString before =
            found.hop > 1 ? hop_text(found.hop - 1, numbering) : wxString("this machine");
        f.text = over + "vanish between " + before + " and " + hop_text(found.hop, numbering) +
                 " and nothing says so: a path MTU black hole.";
    }
    return f;
}
