// Two traces side by side, hop by hop: where their routers differ, and the
// Log lines that say so.
#pragma once

#include <vector>

#include <wx/string.h>

#include "trace_session.h"

struct hop_comparison {
    int hop = 0;
    wxString address;        // this trace's, empty when nothing answered
    wxString other_address;  // the other trace's
    double rtt_ms = 0;
    double other_rtt_ms = 0;
    bool differs = false;    // another router answered, or only one did
};

// Hops 1 up to the deeper of both traces' deepest answered hops.
std::vector<hop_comparison> compare_traces(const trace_session& shown, const trace_session& other);

// "Compare : hop 3 : 10.0.2.1 (1.20 ms) / 10.0.9.1 (3.40 ms)" for each hop
// that differs, or one line saying that none does.
std::vector<wxString> comparison_log_lines(const std::vector<hop_comparison>& hops);

// The cell of the other trace's answer: "10.0.9.1  3.40 ms", or "*".
wxString other_cell(const hop_comparison& hop);
