/*
 * Decides whose location a hop shows and words it for the list and the log. choose_location_source
 * picks the address to look up, first by the reply itself and then by the hop before it, and
 * location_cell_text marks a location that came from another address. fill_city_from_neighbours
 * works on the stored records, lending a city between neighbours whose country codes match.
 */
#include "location.h"

#include "private_range.h"

namespace {

bool is_private(const wxString& address)
{
    return is_private_address(address.ToAscii().data());
}

location_source borrow_from(const wxString& lender)
{
    location_source source;
    source.lookup_address = lender;
    source.borrowed = true;
    source.new_location_address = lender;
    return source;
}

}  // namespace

location_source choose_location_source(const hop_record& reply,
                                       const hop_record* previous,
                                       const wxString& public_address)
{
    if (!is_private(reply.address)) {
        location_source own;
        own.lookup_address = reply.address;
        return own;
    }
    if (previous == nullptr) return borrow_from(public_address);
    // The previous row has not been answered yet: nothing to borrow, and
    // the cell is not revisited when it fills later.
    if (previous->address.empty()) return location_source{};
    if (!is_private(previous->address)) return borrow_from(previous->address);
    // A private predecessor hands on the address it borrowed itself, so a run of private hops
    // shares one lender.
    return borrow_from(previous->location_address);
}

wxString location_cell_text(const hop_record& slot, const geo_result& looked_up)
{
    // A location_address equal to the hop's own address, in any letter case, does not count as
    // borrowed.
    if (!slot.location_address.empty() &&
        slot.location_address.CmpNoCase(slot.address) != 0)
        return looked_up.country_code + "/" + looked_up.city + " [ " +
               slot.location_address + " ]";
    return slot.location.country_code + "/" + slot.location.city;
}

wxString borrowed_location_log_entry(const hop_record& taker,
                                     const hop_record& lender)
{
    return taker.address + " takes the location of : " + lender.address;
}

namespace {

bool country_only(const hop_record& record)
{
    return !record.location.country_code.empty() && record.location.city.empty();
}

bool can_lend(const hop_record& neighbour, const hop_record& record)
{
    return !neighbour.location.city.empty()
        && neighbour.location.country_code.IsSameAs(record.location.country_code, false);
}

}  // namespace

std::vector<wxString> fill_city_from_neighbours(hop_record (&hops)[hop_capacity])
{
    std::vector<wxString> entries;
    // One sweep moves a location one record backwards; as many sweeps as
    // records carry it along any run of country-only records.
    for (int sweep = 0; sweep < hop_capacity; ++sweep) {
        // Going upwards, one sweep already carries a location forward along a whole run, since
        // record k - 1 was filled just before. In the other direction record k + 1 is filled only
        // after k was visited, so k has to wait for the next sweep.
        for (int k = 0; k < hop_capacity; ++k) {
            hop_record& record = hops[k];
            if (!country_only(record))
                continue;
            if (k >= 1 && can_lend(hops[k - 1], record)) {
                record.location = hops[k - 1].location;
                entries.push_back(borrowed_location_log_entry(record, hops[k - 1]));
            } else if (k + 1 < hop_capacity && can_lend(hops[k + 1], record)) {
                record.location = hops[k + 1].location;
            }
        }
    }
    return entries;
}
