/*
 * Gathers what the network tells about one address in a fixed order: reverse name, whois text,
 * then the owner drawn from that text, with a private address answered before any query goes out.
 */
#include "hop_lookup.h"

#include <string>

#include "name_lookup.h"
#include "owner.h"
#include "private_range.h"
#include "whois_socket.h"
#include "whois_text.h"

hop_record look_up_hop(const wxString& address, const std::atomic<bool>* cancelled)
{
    hop_record record;
    record.address = address.Clone();
    record.kind = 2;
    const std::string dotted = address.ToStdString();
    if (is_private_address(dotted.c_str())) {
        record.host_name = "Private Network";
        return record;
    }
    std::string host_name;
    if (reverse_lookup(dotted.c_str(), host_name))
        record.host_name = wide_from_network_text(host_name);
    // The check sits between the two blocking queries, so a cancelled lookup keeps its host name
    // and skips whois; a null pointer means nobody can cancel.
    if (cancelled != nullptr && cancelled->load()) return record;
    std::string whois;
    whois_query(dotted.c_str(), whois, cancelled);
    record.whois_text = wide_from_network_text(whois);
    record.owner = lookup_owner(record.whois_text);
    return record;
}
