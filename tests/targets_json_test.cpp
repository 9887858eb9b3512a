// The JSON of several targets, written one trace at a time: the same text
// nlohmann's dump() makes of the whole document, for none, one and several
// traces, with a text that needs escaping.
#include <gtest/gtest.h>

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

}  // namespace
