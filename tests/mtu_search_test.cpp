// The path MTU search on simulated paths: a narrow link behind some hop
// whose router says so or drops the large packets without a word, every
// answer the way the network would give it, and the search's sizes,
// result and probe count checked against the path's truth.
#include <gtest/gtest.h>

#include <vector>

#include "findings.h"
#include "mtu_search.h"

namespace {

// A path whose link after hop `narrow_after` carries at most `mtu` bytes;
// every other link carries `wide`. The destination is at `destination`.
struct simulated_path {
    int destination;
    int narrow_after;  // 0: no narrow link
    int mtu;
    bool says_too_big;  // the router at narrow_after sends its message
    int wide = 1500;

    // A packet of `size` with `ttl`: the hop it gets to, or 0 past the
    // narrow link's router when it is too big.
    int stops_at(int size) const
    {
        if (narrow_after > 0 && size > mtu)
            return narrow_after;
        if (size > wide)
            return 0;
        return destination;
    }
};

path_mtu_result run(const simulated_path& path, int floor, int ceiling,
                    std::vector<int>* sizes = nullptr)
{
    mtu_search search(floor, ceiling, path.destination);
    for (int guard = 0; guard < 100; ++guard) {
        const mtu_search::step s = search.next();
        if (s.what == mtu_search::step::action::done)
            break;
        if (s.what == mtu_search::step::action::probe) {
            if (sizes)
                sizes->push_back(s.size);
            const int stop = path.stops_at(s.size);
            if (stop == path.destination)
                search.probed(s.size, mtu_answer::reached);
            else if (path.says_too_big && stop == path.narrow_after)
                search.probed(s.size, mtu_answer::too_big, path.mtu);
            else
                search.probed(s.size, mtu_answer::silent);
            continue;
        }
        std::vector<bool> expired(32, false), too_big(32, false);
        for (int ttl = s.first_ttl; ttl <= s.last_ttl; ++ttl) {
            const int stop = path.stops_at(s.size);
            // The probe expires at its TTL when it gets that far.
            if (ttl <= stop)
                expired[ttl] = true;
            else if (path.says_too_big && stop == path.narrow_after)
                too_big[ttl] = true;
        }
        search.located(expired, too_big);
    }
    EXPECT_EQ(search.next().what, mtu_search::step::action::done);
    return search.result();
}

TEST(MtuSearch, FindsTheNarrowLinkAndWhoSaysSo)
{
    struct row {
        simulated_path path;
        int floor;
        path_mtu_result expected;  // probes: at most
    };
    const row rows[] = {
        // The router in front of a 1400 link says so: 1500, then 1400, then
        // one probe at each hop before the destination.
        {{5, 3, 1400, true}, 40, {1400, 4, 3, false, 2 + 4}},
        // It drops them silently: halving, then the same hop probes.
        {{5, 3, 1400, false}, 40, {1400, 4, 0, true, 20}},
        {{5, 3, 1400, false}, 1280, {1400, 4, 0, true, 20}},
        // Right behind this machine's gateway, and right before the destination.
        {{4, 1, 1492, true}, 40, {1492, 2, 1, false, 2 + 3}},
        {{4, 3, 1280, false}, 1280, {1280, 4, 0, true, 20}},
        // No narrow link: the largest size reaches at once.
        {{6, 0, 0, false}, 40, {1500, 0, 0, false, 1}},
    };
    for (const row& r : rows) {
        const path_mtu_result got = run(r.path, r.floor, 1500);
        SCOPED_TRACE(testing::Message() << "narrow after " << r.path.narrow_after << " mtu "
                                        << r.path.mtu << " says " << r.path.says_too_big);
        EXPECT_EQ(got.mtu, r.expected.mtu);
        EXPECT_EQ(got.hop, r.expected.hop);
        EXPECT_EQ(got.reported_by, r.expected.reported_by);
        EXPECT_EQ(got.black_hole, r.expected.black_hole);
        EXPECT_LE(got.probes, r.expected.probes);
    }
}

TEST(MtuSearch, HalvesInsteadOfStepping)
{
    std::vector<int> sizes;
    run({5, 3, 1400, false}, 40, 1500, &sizes);
    const std::vector<int> expected = {1500, 770,  1135, 1317, 1408, 1362,
                                       1385, 1396, 1402, 1399, 1400, 1401};
    EXPECT_EQ(sizes, expected);
    // Told the MTU, the search tries it instead of halving.
    sizes.clear();
    run({5, 3, 1400, true}, 40, 1500, &sizes);
    EXPECT_EQ(sizes, (std::vector<int>{1500, 1400}));
}

TEST(MtuSearch, AnswersThatDoNotFitThePath)
{
    // A router names an MTU no smaller than the packet it refused, or none:
    // the search halves as if it had said nothing.
    mtu_search search(40, 1500, 5);
    search.probed(1500, mtu_answer::too_big, 1500);
    EXPECT_EQ(search.next().size, 770);
    search.probed(770, mtu_answer::too_big, 0);
    EXPECT_EQ(search.next().size, 405);
    // A size that got through after a smaller one did not: what got
    // through counts.
    search.probed(1000, mtu_answer::reached);
    EXPECT_EQ(search.result().mtu, 1000);
    EXPECT_EQ(search.next().what, mtu_search::step::action::locate);
    EXPECT_EQ(search.next().size, 1001);
}

TEST(MtuSearch, KeepsToItsProbesAndItsPath)
{
    // Too few probes for the whole search: the hop probes take what is left,
    // the nearest hops first, and the search stops there.
    mtu_search search(40, 1500, 10, 4);
    search.probed(1500, mtu_answer::silent);
    search.probed(770, mtu_answer::reached);
    const mtu_search::step s = search.next();
    ASSERT_EQ(s.what, mtu_search::step::action::locate);
    EXPECT_EQ(s.size, 1500);
    EXPECT_EQ(s.first_ttl, 1);
    EXPECT_EQ(s.last_ttl, 2);
    search.located({false, true}, {});
    EXPECT_EQ(search.result(), (path_mtu_result{770, 2, 0, true, 4}));
    // A destination not reached, or right at hop 1, gives nothing to locate.
    EXPECT_EQ(mtu_search(40, 1500, 0).next().what, mtu_search::step::action::done);
    mtu_search next_door(40, 1500, 1);
    next_door.probed(1500, mtu_answer::silent);
    next_door.probed(770, mtu_answer::reached);
    EXPECT_EQ(next_door.next().what, mtu_search::step::action::probe);
}

// What the findings say of a result, in the CLI's numbering and the
// window's, and nothing for a path that carries the largest size.
TEST(MtuFinding, Texts)
{
    const struct {
        path_mtu_result found;
        hop_numbering numbering;
        const char* kind;
        const char* text;
    } rows[] = {
        {{1400, 4, 3, false, 6},
         hop_numbering::hops,
         "path_mtu",
         "Packets over 1400 bytes do not reach hop 4: the router at hop 3 says its next link "
         "carries at most 1400."},
        {{1400, 4, 0, true, 16},
         hop_numbering::hops,
         "mtu_black_hole",
         "Packets over 1400 bytes vanish between hop 3 and hop 4 and nothing says so: a path MTU "
         "black hole."},
        {{1492, 2, 1, false, 5},
         hop_numbering::rows,
         "path_mtu",
         "Packets over 1492 bytes do not reach No. 3: the router at No. 2 says its next link "
         "carries at most 1492."},
        {{1280, 1, 0, true, 9},
         hop_numbering::hops,
         "mtu_black_hole",
         "Packets over 1280 bytes vanish between this machine and hop 1 and nothing says so: a "
         "path MTU black hole."},
    };
    for (const auto& r : rows) {
        const auto f = path_mtu_finding(r.found, r.numbering);
        ASSERT_TRUE(f.has_value());
        EXPECT_STREQ(finding_name(f->kind), r.kind);
        EXPECT_EQ(f->hop, r.found.hop);
        EXPECT_EQ(f->text, wxString(r.text));
    }
    EXPECT_FALSE(path_mtu_finding({1500, 0, 0, false, 1}).has_value());
}

}  // namespace
