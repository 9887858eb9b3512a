#include "node_text.h"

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
    if (record.asn == 0)
        return wxString();
    wxString text = wxString::Format("AS%u", static_cast<unsigned>(record.asn));
    if (!record.as_name.empty())
        text << " " << record.as_name;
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
