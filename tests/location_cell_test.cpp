/*
 * Checks which address a hop's location is looked up by, and how the Location cell is worded from
 * the result. A public hop is looked up by its own address; a private one borrows from the hop
 * before it, or from the machine's public address when there is none before it. The address
 * borrowed from is kept in the record's location_address, which lets the next private hop borrow
 * it in turn and lets the cell name it in brackets.
 */
#include "location.h"

#include <gtest/gtest.h>

namespace {

hop_record answered(const char* address, const char* location_address = "")
{
    hop_record r;
    r.address = address;
    r.location_address = location_address;
    return r;
}

geo_result geo(const char* country, const char* city)
{
    geo_result g;
    g.country_code = country;
    g.city = city;
    return g;
}

}  // namespace

TEST(choose_location_source, nearest_public_address_before_the_hop)
{
    const hop_record none;
    const hop_record public_prev = answered("198.51.100.1");
    const hop_record private_prev = answered("10.0.0.1", "198.51.100.1");
    const hop_record private_prev_unlocated = answered("10.0.0.1");
    const struct {
        const char* name;
        const char* address;
        const hop_record* previous;
        const char* lookup;
        bool borrowed;
    } cases[] = {
        {"public hop", "203.0.113.5", &private_prev, "203.0.113.5", false},
        {"range bound is public", "10.255.255.255", &private_prev, "10.255.255.255", false},
        {"private local machine", "192.168.7.10", nullptr, "203.0.113.9", true},
        {"previous public", "10.0.0.2", &public_prev, "198.51.100.1", true},
        {"previous private", "172.20.0.1", &private_prev, "198.51.100.1", true},
        {"previous private, unlocated", "172.20.0.1", &private_prev_unlocated, "", true},
        {"previous not answered", "10.0.0.2", &none, "", false},
    };
    for (const auto& c : cases) {
        const location_source s =
            choose_location_source(answered(c.address), c.previous, "203.0.113.9");
        EXPECT_EQ(s.lookup_address, c.lookup) << c.name;
        EXPECT_EQ(s.borrowed, c.borrowed) << c.name;
        // A hop that borrows nothing has no lender to record, so new_location_address is compared
        // for the borrowing rows alone.
        if (c.borrowed) {
            EXPECT_EQ(s.new_location_address, c.lookup) << c.name;
        }
    }
}

TEST(choose_location_source, private_local_machine_without_public_address)
{
    const location_source s = choose_location_source(answered("192.168.7.10"), nullptr, "");
    EXPECT_TRUE(s.lookup_address.empty());
    // Still borrowed, though the lender is empty: the flag tells that the hop's own address cannot
    // be located.
    EXPECT_TRUE(s.borrowed);
    EXPECT_TRUE(s.new_location_address.empty());
}

TEST(location_cell_text, own_borrowed_and_missing_locations)
{
    hop_record slot = answered("198.51.100.1");
    slot.location = geo("US", "Denver");
    EXPECT_EQ(location_cell_text(slot, slot.location), "US/Denver");

    // A borrowed location names its lender; the cell is built from the
    // lookup, not from what the neighbour fill-in made of the record.
    hop_record borrowed = answered("10.0.0.2", "198.51.100.1");
    borrowed.location = geo("US", "Denver");
    // The record says Denver but the lookup has no city, so the part after the slash stays empty.
    EXPECT_EQ(location_cell_text(borrowed, geo("US", "")), "US/ [ 198.51.100.1 ]");

    // Country-only location completed by a neighbour: the record's values.
    hop_record filled = answered("198.51.100.2");
    filled.location = geo("US", "Denver");
    EXPECT_EQ(location_cell_text(filled, geo("US", "")), "US/Denver");

    // The lender's address is the hop's own (in another case): no brackets.
    hop_record same = answered("198.51.100.3", "198.51.100.3");
    same.location = geo("GB", "London");
    EXPECT_EQ(location_cell_text(same, geo("GB", "London")), "GB/London");

    // Without country and city the slash still stands.
    EXPECT_EQ(location_cell_text(answered("10.0.0.3"), geo("", "")), "/");
}
