// The JSON of several targets, written one trace at a time: the same text
// nlohmann's dump() makes of the whole document, for none, one and several
// traces, with a text that needs escaping; and targets or hops that no
// round has probed yet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_output.h"
#include "trace_session.h"

namespace {

std::unique_ptr<trace_session> traced(int target)
{
    auto session = std::make_unique<trace_session>(1, wxString());
    session->set_destination(wxString::Format("10.0.9.%d", 2 + target));
    for (int hop = 1; hop <= 3; ++hop) {
        hop_record record;
        record.kind = 1;
        record.hop = record.ttl = hop;
        record.address = hop == 3 ? session->destination() : wxString::Format("10.0.%d.1", hop);
        record.rtt_ms = 1.25 * hop + target;
        record.tcp_reply = true;
        record.host_name = "r\"" + wxString::Format("%d", hop) + "\"\t\\name";
        bool fresh = false;
        session->apply_reply(
            record, 0, 10.0 * hop, [](const wxString&) { return geo_result{}; },
            [](const wxString&) { return as_info{}; }, fresh);
    }
    return session;
}

std::string written(const std::vector<const trace_session*>& traces)
{
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    if (out == nullptr) return {};
    write_json_traces(out, traces);
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

TEST(targets_json, one_trace_at_a_time_is_the_whole_documents_text)
{
    for (int count : {0, 1, 3}) {
        std::vector<std::unique_ptr<trace_session>> sessions;
        std::vector<const trace_session*> traces;
        for (int t = 0; t < count; ++t) {
            sessions.push_back(traced(t));
            traces.push_back(sessions.back().get());
        }
        const std::string text = written(traces);
        const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(text);
        EXPECT_EQ(parsed.dump(2) + "\n", text) << count;
        ASSERT_EQ(parsed["traces"].size(), static_cast<size_t>(count));
        for (int t = 0; t < count; ++t)
            EXPECT_EQ(parsed["traces"][t]["destination"], "10.0.9." + std::to_string(2 + t));
    }
}

// A round of a trace of several targets that sends only to the hops
// `sent` keeps; the ones answered come back, the last from the destination.
void partial_round(trace_session& session, int round, const std::vector<int>& sent,
                   const std::vector<int>& answered)
{
    session.begin_round(round, 1000.0 * round, probe_kinds::both);
    for (int hop = first_hop; hop <= last_hop; ++hop)
        if (std::find(sent.begin(), sent.end(), hop) == sent.end()) session.skip_hop(round, hop);
    for (const int hop : answered) {
        hop_record record;
        record.kind = 1;
        record.hop = record.ttl = hop;
        record.address = hop == 3 ? session.destination() : wxString::Format("10.0.%d.1", hop);
        record.tcp_reply = true;
        record.rtt_ms = 1.0;
        session.count_round_answer(round, record);
        bool fresh = false;
        session.apply_reply(
            record, 0, 0.0, [](const wxString&) { return geo_result{}; },
            [](const wxString&) { return as_info{}; }, fresh, round);
    }
    session.close_round(round);
}

// Targets whose turn has not come, or whose first hops have not: "not
// probed yet" in the title, the rows and the JSON, and no finding.
TEST(targets_json, what_is_not_probed_yet_says_so)
{
    trace_session waiting(1, wxString());
    waiting.set_destination("10.0.9.2");
    partial_round(waiting, 1, {}, {});
    trace_session deep_first(2, wxString());
    deep_first.set_destination("10.0.9.3");
    partial_round(deep_first, 1, {3}, {3});
    trace_session all_probed(3, wxString());
    all_probed.set_destination("10.0.9.4");
    partial_round(all_probed, 1, {1, 2, 3}, {1, 3});

    const nlohmann::json traces = nlohmann::json::parse(written({&waiting, &deep_first, &all_probed}))["traces"];
    EXPECT_EQ(traces[0]["probed"], false);
    EXPECT_EQ(traces[0]["reached"], false);
    EXPECT_TRUE(traces[0]["findings"].empty()) << traces[0]["findings"];
    EXPECT_FALSE(traces[1].contains("probed"));
    ASSERT_EQ(traces[1]["hops"].size(), 3u) << traces[1]["hops"];
    for (int hop : {1, 2})
        EXPECT_EQ(traces[1]["hops"][hop - 1], (nlohmann::json{{"hop", hop}, {"probed", false}}));
    EXPECT_EQ(traces[1]["hops"][2]["address"], "10.0.9.3");
    // Hop 2 was probed and did not answer: it is left out, as ever.
    EXPECT_FALSE(traces[2].contains("probed"));
    ASSERT_EQ(traces[2]["hops"].size(), 2u) << traces[2]["hops"];

    EXPECT_EQ(finished_title(waiting), "destination 10.0.9.2 not probed yet");
    EXPECT_EQ(finished_title(deep_first), "destination 10.0.9.3 reached");
    const std::vector<std::string> rows = table_lines(deep_first, "t", true);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[3].substr(0, 19), "  1  not probed yet");
    EXPECT_EQ(rows[3].find('%'), std::string::npos) << rows[3];
    const std::vector<std::string> other = table_lines(all_probed, "t", true);
    ASSERT_EQ(other.size(), 6u);
    EXPECT_EQ(other[4].substr(0, 6), "  2  *");
}

}  // namespace
