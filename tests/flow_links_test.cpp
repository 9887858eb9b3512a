// The links between two hops as the flows saw them, on small tables of
// which router each flow reached at each hop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow_links.h"

namespace {

// Builds the routes of two neighbouring hops from pairs of flow number and router, lets
// links_between join them, and compares the links as one string. routes_of makes the tables and
// text_of writes a link as hop:from>toxflows, so the order of the links counts too.
flow_routes routes_of(const std::vector<std::pair<int, const char*>>& flows)
{
    flow_routes routes;
    for (const auto& [id, router] : flows)
        routes.note({probe_kind::tcp, static_cast<uint16_t>(id)}, router, 0);
    return routes;
}

std::string text_of(const std::vector<flow_link>& links)
{
    std::string text;
    for (const flow_link& link : links)
        text += std::to_string(link.hop) + ":" + link.from.utf8_string() + ">" +
                link.to.utf8_string() + "x" + std::to_string(link.flows) + " ";
    return text;
}

struct links_case {
    const char* name;
    std::vector<std::pair<int, const char*>> here;
    std::vector<std::pair<int, const char*>> next;
    const char* expected;
};

// In the first row flows 1, 2 and 3 are in both tables and give a>c, b>d and a>d; flows 4 and 5
// are in one table each and give nothing. Where one side has a single router, flows missing there
// still count.
const links_case cases[] = {
    {"two splits in a row: only flows answered at both hops link",
     {{1, "a"}, {2, "b"}, {3, "a"}, {4, "b"}},
     {{1, "c"}, {2, "d"}, {3, "d"}, {5, "c"}},
     "4:a>cx1 4:b>dx1 4:a>dx1 "},
    {"into a hop of one router: every flow of the split links to it",
     {{1, "a"}, {2, "b"}, {3, "a"}},
     {{1, "j"}},
     "4:a>jx2 4:b>jx1 "},
    {"out of a hop of one router: to every router its flows reached",
     {{1, "j"}},
     {{1, "c"}, {2, "d"}, {3, "e"}, {4, "c"}},
     "4:j>cx2 4:j>dx1 4:j>ex1 "},
    {"a silent hop links to nothing", {}, {{1, "c"}}, ""},
};

TEST(FlowLinks, LinksFromTheFlowsAndFromHopsOfOneRouter)
{
    for (const links_case& c : cases)
        EXPECT_EQ(text_of(links_between(4, routes_of(c.here), routes_of(c.next))), c.expected)
            << c.name;
}

}  // namespace
