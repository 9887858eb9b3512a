// The Paths page's graph of a trace: one node per router, placed at the
// first hop where it answered, and an edge wherever a flow went from its
// router at one hop to its router at the next (graph_of_flows): where a
// flow went unanswered between two answers, a node of its own stands for
// the router it passed there. The JavaScript statements that hand it to
// the page (paths.html) carry only addresses, hops and counts.
#pragma once

#include <vector>

#include <wx/string.h>

class trace_session;

// The colours of the results list: the local machine's row, the
// destination's row, any other row; and a hop a flow passed unanswered.
enum class path_node_kind { local, router, destination, unanswered };

struct path_node {
    wxString address;  // of an unanswered hop: its id (unanswered_id)
    int hop = 0;  // 0: the local machine
    path_node_kind kind = path_node_kind::router;
    // Over the closed rounds, the probes of the kinds whose flows reach it
    // here: loss in percent and average time; -1 while not known.
    double loss_pct = -1.0;
    double avg_ms = -1.0;
};

struct path_edge {
    wxString from;
    wxString to;
    int hop = 0;    // the hop of `from` for the flows counted here
    int flows = 0;  // how many flows took this edge
    // Over the closed rounds, the loss of the probes of its flows' kinds
    // at the hop it leads to, in percent; -1 while not known (no rounds, or
    // it leads to an unanswered hop).
    double loss_pct = -1.0;
};

struct path_graph {
    std::vector<path_node> nodes;  // by hop, then in the order first seen
    std::vector<path_edge> edges;  // by hop, then in the order first seen
};

// The graph of the hops up to the path's end (the destination, or the last
// hop that answered). The local machine is every flow's start.
path_graph build_path_graph(const trace_session& session);

// "paths_graph([{id : '10.0.0.1', hop : 0, kind : 'local'}, ...],
//  [{from : '...', to : '...', hop : 1, flows : 2}, ...]);", with
// "loss : 2.5, avg : 12.25" after a node's kind and "loss : 2.5" after an
// edge's flows where they are known.
wxString paths_graph_command(const path_graph& graph);

// "paths_reset();"
wxString paths_reset_command();
