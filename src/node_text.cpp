#include "node_text.h"

#include <vector>

#include "decimal_text.h"
#include "interception.h"
#include "router_cells.h"

#include "terminal_text.h"

namespace {

wxString fixed_text(double value, int decimals)
{
    return wxString::FromAscii(fixed_decimals(value, decimals).c_str());
}

wxString six_decimals(float value) { return fixed_text(static_cast<double>(value), 6); }

}  // namespace

wxString as_text(const hop_record& record)
{
    // Number 0 stands for no autonomous system, so a name stored beside it is not shown.
    if (record.asn == 0)
        return wxString();
    wxString text = wxString::Format("AS%u", static_cast<unsigned>(record.asn));
    if (!record.as_name.empty())
        text << " " << record.as_name;
    return text;
}

// The node details' lines of what the router said of itself.
wxString extension_lines(const hop_record& record)
{
    wxString text;
    const interface_info& in = record.interface;
    if (!in.empty()) {
        std::vector<wxString> parts;
        if (!interface_cell_text(in).empty()) parts.push_back(interface_cell_text(in));
        if (in.ifindex && !in.name.empty()) parts.push_back(wxString::Format("ifIndex %u", *in.ifindex));
        if (in.address) parts.push_back(wxString::FromAscii(address_text(*in.address).c_str()));
        if (in.mtu) parts.push_back(wxString::Format("MTU %u", *in.mtu));
        text << "Interface : ";
        for (size_t i = 0; i < parts.size(); ++i) text << (i > 0 ? " , " : "") << parts[i];
        text << "\n";
    }
    for (const mpls_label& l : record.mpls)
        text << wxString::Format("MPLS : label %u , TC %u , S %d , TTL %u\n", l.label,
                                 static_cast<unsigned>(l.tc), l.s ? 1 : 0,
                                 static_cast<unsigned>(l.ttl));
    return text;
}

wxString interface_cell_text(const interface_info& interface)
{
    if (!interface.name.empty()) return wxString::FromAscii(interface.name.c_str());
    if (interface.ifindex) return wxString::Format("ifIndex %u", *interface.ifindex);
    return wxString();
}

wxString mpls_text(const std::vector<mpls_label>& labels)
{
    if (labels.empty()) return wxString();
    wxString text = "[MPLS";
    for (const mpls_label& l : labels) text << wxString::Format(" %u", l.label);
    return text + "]";
}

wxString extension_suffix(const hop_record& record)
{
    wxString text;
    const wxString interface = interface_cell_text(record.interface);
    if (!interface.empty()) text << " (" << interface << ")";
    if (!record.mpls.empty()) text << " " << mpls_text(record.mpls);
    return text;
}

wxString location_info_text(const hop_record& record, const flow_routes* flows)
{
    wxString text;
    if (flows != nullptr && flows->split())
        text << "IP Address : " << joined_routers(*flows, record.address) << "\n"
             << kinds_answered_text(*flows);
    else
        text << "IP Address : " << record.address << "\n";
    text << "TTL : " << wxString::Format("%d", record.ttl) << "\n";
    if (record.reply_ttl != 0)
        text << "Received TTL : " << wxString::Format("%d", record.reply_ttl) << "\n"
             << "Return Hops : " << wxString::Format("%d", return_hops(record.reply_ttl)) << "\n";
    text << "Hostname : " << record.host_name << "\n";
    if (record.asn != 0)
        text << "AS : " << as_text(record) << "\n";
    text << extension_lines(record);
    text << "\n\nLocation Information #### \n\n";
    text << "Country Code : " << record.location.country_code << "\n";
    text << "City : " << record.location.city << "\n";
    text << "Latitude : " << six_decimals(record.location.latitude) << "\n";
    text << "Longitude : " << six_decimals(record.location.longitude) << "\n";
    text << "\n";
    return bidi_controls_shown(text);
}

wxString whois_window_text(const hop_record& record)
{
    return bidi_controls_shown("Whois Data for " + record.address + "\n" + record.whois_text);
}

wxString time_cell_text(double rtt_ms) { return fixed_text(rtt_ms, 2) + " ms"; }
