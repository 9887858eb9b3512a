// The links between two hops as the flows saw them, on small tables of
// which router each flow reached at each hop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "flow_links.h"

namespace {

// Builds one hop's table with every flow noted as TCP, so the int alone tells flows apart. An id
// missing from the list stands for a flow that got no answer at this hop.
flow_routes routes_of(const std::vector<std::pair<int, const char*>>& flows)
{
    flow_routes routes;
    for (const auto& [id, router] : flows)
        routes.note({probe_kind::tcp, static_cast<uint16_t>(id)}, router, 0);
    return routes;
}

// The text keeps the order of the links, so the comparisons check order as well as content. Each
// link ends in a space, which is why the non-empty expected strings do too.
std::string text_of(const std::vector<flow_link>& links)
{
    std::string text;
    for (const flow_link& link : links)
        text += std::to_string(link.hop) + ":" + link.from.utf8_string() + ">" +
                link.to.utf8_string() + "x" + std::to_string(link.flows) + " ";
    return text;
}

// The two tables are passed as hops 4 and 5, and a link carries the number of the hop it leaves,
// hence the "4:" in the expected text.
struct links_case {
    const char* name;
    std::vector<std::pair<int, const char*>> here;
    std::vector<std::pair<int, const char*>> next;
    const char* expected;
};

// In the first case flows 1, 2 and 3 pair up as a>c, b>d and a>d, while flows 4 and 5 each miss
// one hop and add nothing. In the second only flow 1 answered at j, yet a's flows 1 and 3 both
// count, giving a>jx2.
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

namespace {

std::vector<flow_routes> path_of(const std::vector<std::vector<std::pair<int, const char*>>>& hops)
{
    // Slot 0 stays empty so that hop n is found at path[n].
    std::vector<flow_routes> path(1);
    for (const auto& hop : hops) path.push_back(routes_of(hop));
    return path;
}

// Per hop (from 1) the flows' routers, each flow as "t0" (the trace's TCP
// flow), "i0" (its echo flow) or "t3" (a discovery's flow 3).
using named_hop = std::vector<std::pair<const char*, const char*>>;

std::vector<flow_routes> named_path(const std::vector<named_hop>& hops)
{
    std::vector<flow_routes> path(1);
    for (const named_hop& hop : hops) {
        // A fresh table per hop: an empty list still adds an empty table, so a silent hop keeps
        // its place and later hops keep their numbers.
        flow_routes routes;
        for (const auto& [flow, router] : hop)
            routes.note({flow[0] == 'i' ? probe_kind::icmp : probe_kind::tcp,
                         static_cast<uint16_t>(std::atoi(flow + 1))},
                        router, 0);
        path.push_back(routes);
    }
    return path;
}

// An unanswered node gets a trailing "?": "?2<a@2?" is the node with id "?2<a" at hop 2.
std::string nodes_text(const flow_graph& graph)
{
    std::string text;
    for (const flow_node& node : graph.nodes)
        text += node.id.utf8_string() + "@" + std::to_string(node.hop) +
                (node.answered ? "" : "?") + " ";
    return text;
}

// The first entry of hops is hop 1, and end is the last hop to be drawn.
struct graph_case {
    const char* name;
    std::vector<named_hop> hops;
    int end;
    const char* nodes;
    const char* links;
};

// In the first case i0 answers at hops 1 and 3 but not at 2, so it passes through "?2<a" and the
// three flows still add up on both sides. In the third, the placeholder at hop 3 still names a1 or
// a2, the last router that answered, which keeps the two chains apart.
const graph_case graph_cases[] = {
    {"the echo flow unanswered in a diamond: an unanswered node, never a link over the hop",
     {{{"t0", "a"}, {"i0", "a"}, {"t1", "a"}}, {{"t0", "b1"}, {"t1", "b2"}},
      {{"t0", "c"}, {"i0", "c"}, {"t1", "c"}}},
     3,
     "L@0 a@1 b1@2 b2@2 ?2<a@2? c@3 ",
     "0:L>ax3 1:a>b1x1 1:a>b2x1 1:a>?2<ax1 2:b1>cx1 2:b2>cx1 2:?2<a>cx1 "},
    {"a discovery's flow without an answer at a split hop: its links stop and start again",
     {{{"t0", "a"}, {"t1", "a"}, {"t2", "a"}}, {{"t0", "b1"}, {"t1", "b2"}},
      {{"t0", "c"}, {"t2", "c"}}, {{"t0", "d1"}, {"t2", "d2"}}},
     4,
     "L@0 a@1 b1@2 b2@2 c@3 d1@4 d2@4 ",
     "0:L>ax3 1:a>b1x1 1:a>b2x1 2:b1>cx1 2:b2>cx1 3:c>d1x1 3:c>d2x1 "},
    {"two silent hops in a row after different routers: a chain per router",
     {{{"t0", "a1"}, {"i0", "a2"}}, {}, {}, {{"t0", "d"}, {"i0", "d"}}},
     4,
     "L@0 a1@1 a2@1 ?2<a1@2? ?2<a2@2? ?3<a1@3? ?3<a2@3? d@4 ",
     "0:L>a1x1 0:L>a2x1 1:a1>?2<a1x1 1:a2>?2<a2x1 2:?2<a1>?3<a1x1 2:?2<a2>?3<a2x1 "
     "3:?3<a1>dx1 3:?3<a2>dx1 "},
    {"nothing after a flow's last answer; the echo flow unanswered at a split first hop",
     {{{"t1", "a1"}, {"t2", "a2"}}, {{"t1", "b1"}}, {{"t1", "c1"}, {"i0", "c3"}}},
     3,
     "L@0 a1@1 a2@1 ?1<L@1? b1@2 c1@3 c3@3 ",
     "0:L>a1x1 0:L>a2x1 0:L>?1<Lx1 1:a1>b1x1 1:a2>b1x1 1:?1<L>b1x1 2:b1>c1x1 2:b1>c3x1 "},
    {"beyond the end is not drawn", {{{"t1", "a"}}, {{"t1", "b1"}, {"t2", "b2"}}}, 1,
     "L@0 a@1 ", "0:L>ax1 "},
};

TEST(FlowGraph, NodesAndLinksOfConsecutiveHopsOnly)
{
    for (const graph_case& c : graph_cases) {
        const flow_graph graph = graph_of_flows("L", named_path(c.hops), c.end);
        EXPECT_EQ(nodes_text(graph), c.nodes) << c.name;
        EXPECT_EQ(text_of(graph.links), c.links) << c.name;
    }
    // Without the local machine the flows start at their first node.
    EXPECT_EQ(text_of(graph_of_flows("", path_of({{{1, "a"}}, {{1, "b"}}}), 2).links), "1:a>bx1 ");
}

// Every link of the graph between two routers is one links_between gives.
TEST(FlowGraph, AgreesWithTheLinksOfEachPairOfHops)
{
    // Flow 3 is silent at the split hop 2 and flow 4 at hop 3, where c is the one router, so both
    // the flow rule and the one-router rule are exercised.
    const auto path = path_of({{{1, "a"}, {2, "a"}, {3, "a"}, {4, "a"}},
                               {{1, "b1"}, {2, "b2"}, {4, "b1"}},
                               {{1, "c"}, {2, "c"}, {3, "c"}},
                               {{1, "d1"}, {3, "d3"}, {4, "d2"}}});
    std::string between;
    // Stops at 3 because each step also reads the table of hop + 1, and the last one is path[4].
    for (int hop = 1; hop < 4; ++hop) between += text_of(links_between(hop, path[hop], path[hop + 1]));
    std::string answered;
    // With an empty local name there are no links from hop 0, which the pairwise text could not
    // contain.
    const flow_graph graph = graph_of_flows("", path, 4);
    for (const flow_link& link : graph.links)
        if (link.from[0] != '?' && link.to[0] != '?') answered += text_of({link});
    // Both texts are in link order, so the graph must list its links hop by hop, in the order
    // links_between gives.
    EXPECT_EQ(answered, between);
}

}  // namespace
