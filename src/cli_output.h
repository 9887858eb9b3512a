// What pathfinch-cli prints: the aligned table, the JSON document and the
// window's CSV file, all from one view of the trace.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <wx/string.h>

#include "trace_session.h"

// The table, one string per line without line ends: a title line, a heading
// and one row per hop up to the deepest that answered. The last column
// holds the hop's autonomous system, with "* " before it where the route
// enters another one. Control characters in its texts are shown as escapes
// (terminal_safe_text), so that none of them acts on a terminal.
// With statistics (a trace of several rounds), the statistics columns follow,
// also on the rows of hops that did not answer.
std::vector<std::string> table_lines(const trace_session& trace, const std::string& title,
                                     bool with_statistics = false);

// The table, then, after an empty line, each finding's text on a line of
// its own (terminal-safe too).
std::vector<std::string> report_lines(const trace_session& trace, const std::string& title,
                                      bool with_statistics = false);

// What ended a path that did not reach the destination, when an unreachable
// did: "destination answered: port unreachable", "10.0.1.2 at hop 2
// answered: network unreachable"; empty otherwise.
std::string unreachable_summary(const trace_session& trace);

// " port N" for a port other than 80, else empty.
std::string port_words(uint16_t port);

// "destination ADDRESS reached" or "... not reached" (with the port when it
// is not 80: "destination ADDRESS port 443 reached"), followed by the
// unreachable summary when there is one.
std::string finished_title(const trace_session& trace);

// The CSV file of the trace's records (csv_text), a hop whose flows reach
// several routers with their addresses joined (join_split_addresses).
std::string csv_text_of(const trace_session& trace);

// The JSON document, pretty-printed, with a final line end.
// Each hop has "addresses", every router that answered there with its
// answers ("answers", and per kind "tcp" and "icmp"), and per probe kind
// that got an answer an object "tcp" or "icmp" with the "address" of the
// router that answered it. With statistics, those objects also hold the
// kind's figures, "addresses" counts the closed rounds' answers, and the
// document has "rounds" and "route_changes" (each with the "kind" of the
// flow that showed it). "findings" lists each finding's
// kind, hop, address and text.
// A multipath discovery (probes_sent >= 0) adds "links", from each hop to
// the next as the flows saw them, and "probes_sent".
std::string json_text(const trace_session& trace, bool with_statistics = false,
                      int probes_sent = -1);
// Several targets: {"traces": [...]} with each one's document as above,
// written to `out` one trace at a time; with_links: each with its "links"
// (of a multipath discovery).
void write_json_traces(std::FILE* out, const std::vector<const trace_session*>& traces,
                       bool with_statistics = false, bool with_links = false);
