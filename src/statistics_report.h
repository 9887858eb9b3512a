// What the front ends make of a repeating trace's statistics: the
// statistics cells of the window's list and pathfinch-cli's table, the
// Latency page's rounds and the "Export Statistics" CSV file. Pure: texts
// and numbers from round_statistics.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <wx/string.h>

#include "latency_command.h"
#include "round_statistics.h"

// Both probe kinds of a hop as one (combined), with as the last time that of
// the newer round's answer (TCP's when both kinds answered in one round).
rtt_figures combined_figures(const hop_statistics& hop);

// The cells of the columns "Loss %", "Sent", "Avg", "Best", "Worst" and
// "Jitter" for a hop, both probe kinds together; all empty when no probe of
// a closed round counted there, the times `none` while nothing answered.
std::array<wxString, 6> statistics_cells(const hop_statistics& hop,
                                         const wxString& none = wxString());

// The same cells for one set of figures.
std::array<wxString, 6> figures_cells(const rtt_figures& figures, const wxString& none = wxString());
// The CSV fields of one set of figures: sent, received, loss %, then the
// last, average, best, worst, standard deviation and jitter in ms (empty
// while nothing answered).
std::string figures_fields(const rtt_figures& figures);

// One closed round of the chart: per hop the TCP answer's time, else the
// echo answer's, else lost when a probe of the hop went unanswered, else
// nothing. `interval_s` places the round on the time axis.
latency_round_values latency_round_of(const round_statistics& statistics, int round,
                                      double interval_s);

// The rounds the history still holds, oldest first.
std::vector<latency_round_values> latency_history(const round_statistics& statistics,
                                                  double interval_s);

// The statistics as a CSV file (RFC 4180, CR LF lines, a header line, the
// same quoting and formula guard as the hops' CSV): one line per hop where
// a probe counted, then after an empty line the route changes.
std::string statistics_csv(const round_statistics& statistics);
