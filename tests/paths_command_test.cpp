// The Paths page's graph: nodes and edges as the flows saw them, on tables
// of answers, and the statement that hands it to the page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paths_command.h"
#include "trace_session.h"

namespace {

// One reply of a table. The reply's kind and its flow number together tell flows apart: a TCP
// answer and an echo answer that both have flow 0 count as two flows on an edge.
struct answer {
    int hop;
    const char* address;
    bool tcp;  // else an echo answer
    int flow = 0;
};

// "address@hop:kind" per node, "from>to@hop*flows" per edge.
std::vector<std::string> node_texts(const path_graph& graph)
{
    std::vector<std::string> texts;
    // Indexed by the numeric value of path_node_kind, so this order must follow the enum's. A kind
    // added there without a name here would read past the end of the array.
    const char* kinds[] = {"local", "router", "destination", "unanswered"};
    for (const path_node& n : graph.nodes)
        texts.push_back(n.address.ToStdString() + "@" + std::to_string(n.hop) + ":" +
                        kinds[static_cast<int>(n.kind)]);
    return texts;
}

// The hop in an edge's text is that of the node it leaves, so the first edge from the local
// machine reads @0. The loss is left out; the rounds test checks it.
std::vector<std::string> edge_texts(const path_graph& graph)
{
    std::vector<std::string> texts;
    for (const path_edge& e : graph.edges)
        texts.push_back(e.from.ToStdString() + ">" + e.to.ToStdString() + "@" +
                        std::to_string(e.hop) + "*" + std::to_string(e.flows));
    return texts;
}

// Builds a session from a table by feeding it replies through apply_reply. The destination is set
// before any reply goes in, and the local machine's record goes in ahead of the table, so an empty
// table still gives a graph of one node.
trace_session trace_of(const std::vector<answer>& answers)
{
    trace_session trace(1, "");
    trace.set_destination("10.0.9.2");
    // The lookups return empty results, so the graphs rest on the table alone. What apply_reply
    // reports in fresh is not read.
    auto apply = [&](hop_record r) {
        bool fresh = false;
        trace.apply_reply(
            r, 0, 0.0, [](const wxString&) { return geo_result{}; },
            [](const wxString&) { return as_info{}; }, fresh);
    };
    // The local machine's record sets no hop and neither reply flag; the graphs show it at hop 0.
    hop_record local;
    local.kind = 1;
    local.address = "10.0.0.1";
    apply(local);
    for (const answer& a : answers) {
        hop_record r;
        r.hop = r.ttl = a.hop;
        r.address = a.address;
        r.kind = 1;
        r.rtt_ms = 1.0;
        // Exactly one of the two reply flags is set, as each table row stands for one kind of
        // probe.
        r.tcp_reply = a.tcp;
        r.icmp_reply = !a.tcp;
        r.flow = static_cast<uint16_t>(a.flow);
        apply(r);
    }
    return trace;
}

// Nodes and edges are compared as whole lists, so their order counts as well as their content.
struct graph_case {
    const char* name;
    std::vector<answer> answers;
    std::vector<std::string> nodes;
    std::vector<std::string> edges;
};

TEST(path_graph, nodes_and_edges_as_the_flows_saw_them)
{
    const graph_case cases[] = {
        {"one router per hop: each edge carries both flows",
         {{1, "10.0.1.1", true}, {1, "10.0.1.1", false}, {2, "10.0.9.2", true},
          {2, "10.0.9.2", false}},
         {"10.0.0.1@0:local", "10.0.1.1@1:router", "10.0.9.2@2:destination"},
         {"10.0.0.1>10.0.1.1@0*2", "10.0.1.1>10.0.9.2@1*2"}},
        {"the kinds split at hop 2 and meet again at hop 3",
         {{1, "10.0.1.1", true}, {1, "10.0.1.1", false}, {2, "10.1.2.2", true},
          {2, "10.1.1.2", false}, {3, "10.0.9.2", true}, {3, "10.0.9.2", false}},
         {"10.0.0.1@0:local", "10.0.1.1@1:router", "10.1.2.2@2:router", "10.1.1.2@2:router",
          "10.0.9.2@3:destination"},
         {"10.0.0.1>10.0.1.1@0*2", "10.0.1.1>10.1.2.2@1*1", "10.0.1.1>10.1.1.2@1*1",
          "10.1.2.2>10.0.9.2@2*1", "10.1.1.2>10.0.9.2@2*1"}},
        {"a hop of one router silent to one flow: that flow passed its router",
         {{1, "10.0.1.1", true}, {1, "10.0.1.1", false}, {2, "10.0.2.1", true},
          {3, "10.0.9.2", true}, {3, "10.0.9.2", false}},
         {"10.0.0.1@0:local", "10.0.1.1@1:router", "10.0.2.1@2:router",
          "10.0.9.2@3:destination"},
         {"10.0.0.1>10.0.1.1@0*2", "10.0.1.1>10.0.2.1@1*2", "10.0.2.1>10.0.9.2@2*2"}},
        {"a split hop silent to the echo flow: an unanswered node, no edge over the hop",
         {{1, "10.0.1.1", true, 1}, {1, "10.0.1.1", true, 2}, {1, "10.0.1.1", false, 0},
          {2, "10.1.1.2", true, 1}, {2, "10.1.2.2", true, 2}, {3, "10.0.9.2", true, 1},
          {3, "10.0.9.2", true, 2}, {3, "10.0.9.2", false, 0}},
         {"10.0.0.1@0:local", "10.0.1.1@1:router", "10.1.1.2@2:router", "10.1.2.2@2:router",
          "?2<10.0.1.1@2:unanswered", "10.0.9.2@3:destination"},
         {"10.0.0.1>10.0.1.1@0*3", "10.0.1.1>10.1.1.2@1*1", "10.0.1.1>10.1.2.2@1*1",
          "10.0.1.1>?2<10.0.1.1@1*1", "10.1.1.2>10.0.9.2@2*1", "10.1.2.2>10.0.9.2@2*1",
          "?2<10.0.1.1>10.0.9.2@2*1"}},
        {"first hops silent: unanswered nodes lead from the local machine",
         {{3, "10.0.3.1", false}},
         {"10.0.0.1@0:local", "?1<10.0.0.1@1:unanswered", "?2<10.0.0.1@2:unanswered",
          "10.0.3.1@3:router"},
         {"10.0.0.1>?1<10.0.0.1@0*1", "?1<10.0.0.1>?2<10.0.0.1@1*1",
          "?2<10.0.0.1>10.0.3.1@2*1"}},
        {"nothing drawn behind the destination",
         {{1, "10.0.9.2", true}, {2, "10.0.9.2", false}, {3, "10.0.7.7", false}},
         {"10.0.0.1@0:local", "10.0.9.2@1:destination"},
         {"10.0.0.1>10.0.9.2@0*1"}},
        {"no answer yet: the local machine alone", {}, {"10.0.0.1@0:local"}, {}},
    };
    for (const graph_case& c : cases) {
        const path_graph graph = build_path_graph(trace_of(c.answers));
        EXPECT_EQ(node_texts(graph), c.nodes) << c.name;
        EXPECT_EQ(edge_texts(graph), c.edges) << c.name;
    }
}

TEST(path_graph, a_flow_that_changes_router_adds_the_new_branch)
{
    // A later round: the TCP flow now reaches another router at hop 2; the
    // graph shows where each flow goes now.
    trace_session trace = trace_of({{1, "10.0.1.1", true}, {2, "10.0.2.1", true}});
    hop_record r;
    r.hop = r.ttl = 2;
    r.address = "10.0.2.9";
    r.kind = 1;
    // TCP with the flow number left at its default makes this the same flow that trace_of recorded
    // at hop 2, so the reply replaces a router instead of splitting the hop.
    r.tcp_reply = true;
    bool fresh = false;
    trace.apply_reply(
        r, 0, 0.0, [](const wxString&) { return geo_result{}; },
        [](const wxString&) { return as_info{}; }, fresh, 2);
    EXPECT_EQ(edge_texts(build_path_graph(trace)),
              (std::vector<std::string>{"10.0.0.1>10.0.1.1@0*1", "10.0.1.1>10.0.2.9@1*1"}));
}

// Rounds: each node carries the loss and average of the probes of the kinds
// that reach it, each edge the loss at the hop it leads to; the statement
// hands them over.
TEST(path_graph, rounds_give_nodes_and_edges_their_figures)
{
    // Starts with the local machine alone, so every figure below comes from the rounds.
    trace_session trace = trace_of({});
    for (int round = 1; round <= 4; ++round) {
        // Each round is opened for both kinds, then answered, then closed. Opening it for both is
        // what lets the echo probe skipped in round 3 count as lost.
        trace.begin_round(round, 1000.0 * (round - 1), probe_kinds::both);
        for (const bool tcp : {true, false})
            for (int hop = 1; hop <= 2; ++hop) {
                // The echo probes to hop 2 lose one round in four.
                if (!tcp && hop == 2 && round == 3) continue;
                hop_record r;
                r.hop = r.ttl = hop;
                r.address = hop == 2 ? "10.0.9.2" : "10.0.1.1";
                r.kind = 1;
                r.rtt_ms = tcp ? 2.0 : 4.0;
                r.tcp_reply = tcp;
                r.icmp_reply = !tcp;
                // Each answer is handed over twice under the same round number: here for the
                // round's count, and below to apply_reply.
                trace.count_round_answer(round, r);
                bool fresh = false;
                trace.apply_reply(
                    r, 0, 0.0, [](const wxString&) { return geo_result{}; },
                    [](const wxString&) { return as_info{}; }, fresh, round);
            }
        trace.close_round(round);
    }
    const path_graph graph = build_path_graph(trace);
    ASSERT_EQ(graph.nodes.size(), 3u);
    // A loss of -1 stands for no figures, and the statement below then leaves out both loss and
    // avg for that node.
    EXPECT_EQ(graph.nodes[0].loss_pct, -1.0) << "the local machine has no figures";
    EXPECT_DOUBLE_EQ(graph.nodes[1].loss_pct, 0.0);
    // Four TCP answers of 2 ms and four echo answers of 4 ms: 24 / 8 = 3.
    EXPECT_DOUBLE_EQ(graph.nodes[1].avg_ms, 3.0);
    // Hop 2 gets 4 TCP and 4 echo probes and misses one answer: 1 / 8 = 12.5 percent.
    EXPECT_DOUBLE_EQ(graph.nodes[2].loss_pct, 12.5);
    ASSERT_EQ(graph.edges.size(), 2u);
    EXPECT_DOUBLE_EQ(graph.edges[1].loss_pct, 12.5);
    // The average at hop 2 is weighted by answers, not by kind: (4 * 2 + 3 * 4) / 7 = 2.857,
    // written 2.86, where the mean of the two kinds would be 3. Loss is written with one decimal,
    // averages with two.
    EXPECT_EQ(paths_graph_command(graph).ToStdString(),
              "paths_graph([{id : '10.0.0.1', hop : 0, kind : 'local'}, "
              "{id : '10.0.1.1', hop : 1, kind : 'router', loss : 0.0, avg : 3.00}, "
              "{id : '10.0.9.2', hop : 2, kind : 'destination', loss : 12.5, avg : 2.86}], "
              "[{from : '10.0.0.1', to : '10.0.1.1', hop : 0, flows : 2, loss : 0.0}, "
              "{from : '10.0.1.1', to : '10.0.9.2', hop : 1, flows : 2, loss : 12.5}]);");
}

TEST(paths_command, statements_the_page_runs)
{
    path_graph graph;
    // No figures are given, so the expected statement has no loss or avg. The quote in the second
    // address must come out escaped in id, from and to alike, or it would end the page's string
    // early.
    graph.nodes = {{"10.0.0.1", 0, path_node_kind::local},
                   {"fe80::1'x", 1, path_node_kind::router},
                   {"10.0.9.2", 2, path_node_kind::destination}};
    graph.edges = {{"10.0.0.1", "fe80::1'x", 0, 2}};
    EXPECT_EQ(paths_graph_command(graph),
              "paths_graph([{id : '10.0.0.1', hop : 0, kind : 'local'}, "
              "{id : 'fe80::1\\'x', hop : 1, kind : 'router'}, "
              "{id : '10.0.9.2', hop : 2, kind : 'destination'}], "
              "[{from : '10.0.0.1', to : 'fe80::1\\'x', hop : 0, flows : 2}]);");
    // An empty graph still passes two arrays, so the page's function gets both arguments.
    EXPECT_EQ(paths_graph_command(path_graph{}), "paths_graph([], []);");
    EXPECT_EQ(paths_reset_command(), "paths_reset();");
}

}  // namespace
