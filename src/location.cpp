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
    return borrow_from(previous->location_address);
}

wxString location_cell_text(const hop_record& slot, const geo_result& looked_up)
{
    if (!slot.location_address.empty() &&
        slot.location_address.CmpNoCase(slot.address) != 0)
        return looked_up.country_code + "/" + looked_up.city + " [ " +
               slot.location_address + " ]";
    return slot.location.country_code + "/" + slot.location.city;
}
