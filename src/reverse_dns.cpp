/*
 * Resolves one address on a detached thread and hands the result to a window as a heap-allocated
 * hop_record. set_address has to run before the thread starts, since Entry reads those fields
 * without a lock. Entry does the network lookups only for a public address, then posts the record
 * through the liveness token.
 */
#include "reverse_dns.h"

#include <cstdio>
#include <string>

#include "events.h"
#include "hop_record.h"
#include "name_lookup.h"
#include "owner.h"
#include "private_range.h"
#include "whois_socket.h"
#include "whois_text.h"

namespace {

// Fills the name, whois text and owner of a public address.
void look_up_public(const std::string& dotted, hop_record& record)
{
    std::string host_name;
    if (reverse_lookup(dotted.c_str(), host_name))
        record.host_name = wide_from_network_text(host_name);
    std::string whois;
    whois_query(dotted.c_str(), whois);
    // Stored first, because the owner is derived from the converted text.
    record.whois_text = wide_from_network_text(whois);
    record.owner = lookup_owner(record.whois_text);
}

}  // namespace

reverse_dns::reverse_dns(wxEvtHandler* target, std::shared_ptr<liveness_token> alive)
    : wxThread(wxTHREAD_DETACHED), target(target), alive(std::move(alive))
{
}

void reverse_dns::set_address(const wxString& address, int hop, unsigned trace)
{
    // A deep copy, so the thread shares no string buffer with the caller.
    this->address = address.Clone();
    this->hop = hop;
    this->trace = trace;
}

wxThread::ExitCode reverse_dns::Entry()
{
    const std::string dotted = address.ToStdString();
    auto* record = new hop_record;
    record->hop = hop;
    record->address = address.Clone();
    record->kind = 2;
    record->trace = trace;
    if (is_private_address(dotted.c_str()))
        record->host_name = "Private Network";
    else
        look_up_public(dotted, *record);

    const bool posted = target != nullptr && alive != nullptr && alive->post_if_alive([&] {
        payload_event event(hop_result_event, 0);
        event.SetClientData(record);
        wxPostEvent(target, event);
    });
    // Without a post the record still belongs to this thread and is freed here.
    if (!posted) {
        if (target == nullptr) std::fprintf(stderr, "lookup of %s has no window to post to\n", dotted.c_str());
        delete record;
    }
    return 0;
}
