// The figures of each branch over sequences of watched rounds, and the
// findings they give: a lossy branch, a slow one, a router that only stops
// answering, flows that move, a path that grows.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "branch_findings.h"
#include "branch_plan.h"

namespace {

// The path: j1 at hop 1, a (flow 1) or b (flow 2) at hop 2, then the
// destination D at hop 3. The plan sends each flow at hop 2 and to TTL 5.
std::vector<flow_routes> discovered()
{
    // The index is the hop number, so four entries cover hops 0 to 3 and hops[0] stays empty. Only
    // hop 2 has two routers, which makes it the one hop with branches.
    std::vector<flow_routes> hops(4);
    hops[1].note({probe_kind::tcp, 1}, "j1", 1);
    hops[1].note({probe_kind::tcp, 2}, "j1", 1);
    hops[2].note({probe_kind::tcp, 1}, "a", 1);
    hops[2].note({probe_kind::tcp, 2}, "b", 1);
    hops[3].note({probe_kind::tcp, 1}, "D", 1);
    hops[3].note({probe_kind::tcp, 2}, "D", 1);
    return hops;
}

// One round, written "flow@ttl=who:ms" per probe ("-": lost). TTL 5 is the
// destination-bound probe.
branch_round round_of(int number, const std::string& text)
{
    branch_round r;
    r.round = number;
    std::istringstream in(text);
    std::string probe;
    while (in >> probe) {
        branch_probe p;
        // The flow is what stands before '@'. For the TTL below, std::stoi stops at the first
        // non-digit, so "2=a:2" reads as 2. A probe must have both '@' and '='.
        p.flow = static_cast<uint16_t>(std::stoi(probe.substr(0, probe.find('@'))));
        p.ttl = std::stoi(probe.substr(probe.find('@') + 1));
        p.to_destination = p.ttl == 5;
        const std::string who = probe.substr(probe.find('=') + 1);
        // A lost probe skips this block but is still added to the round, so it counts as sent
        // without an answer.
        if (who != "-") {
            p.answered = true;
            p.address = who.substr(0, who.find(':'));
            // Decided by the address and not by the TTL, so "1@5=x:9" is an answered probe bound
            // for the destination that the destination did not answer.
            p.from_destination = p.address == "D";
            p.rtt_ms = std::stod(who.substr(who.find(':') + 1));
        }
        r.probes.push_back(p);
    }
    return r;
}

// "a own 10/0 through 10/3 12.0/0.0; b ..." for hop 2.
std::string figures_text(const branch_figures& f, int hop)
{
    std::string text;
    char line[160];
    for (const branch_router& r : f.routers(hop)) {
        // Own figures come from probes that expire at the hop itself, through figures from the
        // destination-bound probes of the flows passing the router. Both print as sent/lost, so
        // "10/4" means ten sent and four lost.
        const rtt_figures& own = r.own.figures;
        const rtt_figures& through = r.through.figures;
        std::snprintf(line, sizeof line, "%s own %ld/%ld through %ld/%ld %.1f/%.1f; ",
                      r.address.utf8_string().c_str(), own.sent, own.sent - own.received,
                      through.sent, through.sent - through.received, through.avg_ms(),
                      through.jitter_ms());
        text += line;
    }
    return text;
}

// Writes a move as "r3 h2 f1 a>b ": round, hop, flow, old and new router. Every entry ends in a
// space, which the expected texts must include; no moves give an empty string.
std::string moves_text(const branch_figures& f)
{
    std::string text;
    for (const flow_move& m : f.moves())
        text += "r" + std::to_string(m.round) + " h" + std::to_string(m.hop) + " f" +
                std::to_string(m.flow) + " " + m.from.utf8_string() + ">" + m.to.utf8_string() + " ";
    return text;
}

// A sequence of rounds with the results expected after its last one. The figures and moves are
// compared as whole strings, separators at the end included, and the findings in order.
struct watch_case {
    const char* name;
    // Each round's probes, given as a function of the round (1..rounds).
    std::string (*round)(int);
    // The count decides the expected figures: the pattern r % 3 == 1 hits rounds 1, 4, 7 and 10,
    // so four losses in ten rounds.
    int rounds;
    const char* figures;
    const char* moves;
    std::vector<std::string> findings;  // "kind hop address"
};

// The undisturbed round, the same for any round number: both routers answer in 2 ms and the
// destination in 10 ms.
std::string clean(int) { return "1@2=a:2 2@2=b:2 1@5=D:10 2@5=D:10"; }

// Flow 1 passes a and flow 2 passes b, unless a case moves them, so what happens to "1@5" shows in
// the through figures of a, and "2@5" in those of b.
const watch_case cases[] = {
    {"a lossy branch: four in ten of its flow's probes lost beyond it", [](int r) {
         return std::string("1@2=a:2 2@2=b:2 2@5=D:10 ") + (r % 3 == 1 ? "1@5=-" : "1@5=D:10");
     },
     10, "a own 10/0 through 10/4 10.0/0.0; b own 10/0 through 10/0 10.0/0.0; ", "",
     {"branch_loss 2 a"}},
    {"every branch loses alike: loss on the shared path, no branch named", [](int r) {
         // Both flows lose the same rounds, so a and b both reach 4 of 10. With no branch better
         // than the other, the loss can't be put down to one of them.
         return std::string("1@2=a:2 2@2=b:2 ") + (r % 3 == 1 ? "1@5=- 2@5=-" : "1@5=D:10 2@5=D:10");
     },
     10, "a own 10/0 through 10/4 10.0/0.0; b own 10/0 through 10/4 10.0/0.0; ", "", {}},
    {"a router that stops answering while its flows still reach the destination",
     [](int) { return std::string("1@2=- 2@2=b:2 1@5=D:10 2@5=D:10"); }, 8,
     "a own 8/8 through 8/0 10.0/0.0; b own 8/0 through 8/0 10.0/0.0; ", "", {}},
    {"a slow branch", [](int r) {
         // Replies alternate between 40 and 42 ms: the average over six rounds is 41.0, and
         // successive replies differ by 2.0, the jitter.
         return std::string("1@2=a:2 2@2=b:2 2@5=D:10 1@5=D:") + (r % 2 ? "40" : "42");
     },
     6, "a own 6/0 through 6/0 41.0/2.0; b own 6/0 through 6/0 10.0/0.0; ", "",
     {"branch_latency 2 a"}},
    {"too few rounds to say anything", [](int) { return std::string("1@2=a:2 2@2=b:2 1@5=- 2@5=D:10"); },
     4, "a own 4/0 through 4/4 0.0/0.0; b own 4/0 through 4/0 10.0/0.0; ", "", {}},
    {"a rehash: flow 1 moves to b in round 3 and is no loss", [](int r) {
         // Flow 1 counts for a in rounds 1 and 2 and for b in rounds 3 to 6. So a ends with 2
         // probes, and b with 6 of flow 2 plus 4 of flow 1, which makes 10.
         return std::string(r < 3 ? "1@2=a:2" : "1@2=b:2") + " 2@2=b:2 1@5=D:10 2@5=D:10";
     },
     6, "a own 2/0 through 2/0 10.0/0.0; b own 10/0 through 10/0 10.0/0.0; ", "r3 h2 f1 a>b ",
     {}},
    {"the path grew past the destination-bound TTL: such probes count nowhere", [](int r) {
         // From round 4 on, x answers in place of D. Those five probes are neither received nor
         // lost, which leaves a with 3/0 through, while its own figures go on to 8.
         return std::string("1@2=a:2 2@2=b:2 2@5=D:10 ") + (r > 3 ? "1@5=x:9" : "1@5=D:10");
     },
     8, "a own 8/0 through 3/0 10.0/0.0; b own 8/0 through 8/0 10.0/0.0; ", "", {}},
    {"clean branches", clean, 8,
     "a own 8/0 through 8/0 10.0/0.0; b own 8/0 through 8/0 10.0/0.0; ", "", {}},
};

TEST(BranchFigures, OwnAnswersThroughFiguresMovesAndFindings)
{
    for (const watch_case& c : cases) {
        // A new session per case, so that no figures carry over from the case before.
        trace_session trace(1, "");
        trace.set_destination("D");
        const std::vector<flow_routes> hops = discovered();
        // Seeding must come before the first round: it tells which router each flow passes. The
        // case where a never answers a round still expects "a own 8/8", and only the seed can name
        // a there.
        trace.branches().seed(hops, "D", plan_branches(hops, "D"));
        for (int r = 1; r <= c.rounds; ++r) trace.branches().close_round(round_of(r, c.round(r)));
        EXPECT_EQ(figures_text(trace.branches(), 2), c.figures) << c.name;
        EXPECT_EQ(moves_text(trace.branches()), c.moves) << c.name;
        std::vector<std::string> found;
        // Other kinds of finding are passed over, so a case states only what it expects about
        // branches.
        for (const finding& f : findings_of(trace))
            if (f.kind == finding_kind::branch_loss || f.kind == finding_kind::branch_latency)
                found.push_back(std::string(finding_name(f.kind)) + " " + std::to_string(f.hop) +
                                " " + f.address.utf8_string());
        EXPECT_EQ(found, c.findings) << c.name;
        EXPECT_TRUE(trace.branches().routers(1).empty()) << "a hop of one router has no branches";
    }
}

// Two diamonds in a row: the loss is behind c at hop 4, which only flow 1
// of a's two flows passes. a is no lossy branch of its own.
TEST(BranchFindings, LossBehindADeeperBranchIsNamedThereOnly)
{
    std::vector<flow_routes> hops(6);
    // Indexed by flow, with slot 0 unused because the flows start at 1. Flows 1 and 3 share a, but
    // at hop 4 every flow has a router to itself.
    const char* at2[] = {"", "a", "b", "a"};
    const char* at4[] = {"", "c", "d", "e"};
    for (uint16_t f = 1; f <= 3; ++f) {
        hops[1].note({probe_kind::tcp, f}, "j1", 1);
        hops[2].note({probe_kind::tcp, f}, at2[f], 1);
        hops[3].note({probe_kind::tcp, f}, "j2", 1);
        hops[4].note({probe_kind::tcp, f}, at4[f], 1);
        hops[5].note({probe_kind::tcp, f}, "D", 1);
    }
    trace_session trace(1, "");
    trace.set_destination("D");
    const branch_plan plan = plan_branches(hops, "D");
    // c, d and e carry one flow each, so no flow can be left out. The rounds below are written for
    // these three.
    ASSERT_EQ(plan.flows.size(), 3u);
    trace.branches().seed(hops, "D", plan);
    for (int r = 1; r <= 10; ++r) {
        branch_round round;
        round.round = r;
        for (uint16_t f = 1; f <= 3; ++f) {
            // Flow 1 loses rounds 1, 4, 7 and 10, which is 40 % behind c. Router a carries flows 1
            // and 3, so it sees 4 of 20 lost, 20 %, and must still not be named.
            const bool lost = f == 1 && r % 3 == 1;
            // Only destination-bound probes are sent, at TTL 7, two past the destination's hop, so
            // the finding rests on the through figures alone.
            round.probes.push_back({f, 7, true, !lost, lost ? "" : "D", !lost, 10.0});
        }
        trace.branches().close_round(round);
    }
    std::vector<std::string> found;
    // With row numbering the text calls hop 4 "No. 5", while the finding's hop field stays 4.
    for (const finding& f : branch_findings(trace, hop_numbering::rows))
        found.push_back(std::string(finding_name(f.kind)) + " " + std::to_string(f.hop) + " " +
                        f.address.utf8_string() + " | " + f.text.utf8_string());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], "branch_loss 4 c | The flows through c at No. 5 lose 40 % of their probes "
                        "beyond it, while the flows through d and e lose 0 %: packets are lost on "
                        "that branch, so some connections fail while others get through.");
}

TEST(BranchFigures, ARoundFromItsProbeListAndItsAnswers)
{
    branch_plan plan;
    plan.flows = {{1, 5}, {2, 5}};
    probe_list list;
    // The fields are target, round, flow, kind and TTL. Flow 1 is sent at two TTLs, so an answer
    // can't be matched by its flow alone.
    list.probes = {{0, 4, 1, probe_kind::tcp, 5}, {0, 4, 2, probe_kind::tcp, 5},
                   {0, 4, 1, probe_kind::tcp, 2}};
    branch_round round = branch_round_of(list, plan, 1500.0);
    EXPECT_EQ(round.round, 4);
    ASSERT_EQ(round.probes.size(), 3u);
    // A probe is destination-bound when its TTL is the end TTL the plan gives its flow, here 5.
    // The third probe, at TTL 2, is aimed at a branch router.
    EXPECT_TRUE(round.probes[0].to_destination);
    EXPECT_FALSE(round.probes[2].to_destination);
    EXPECT_TRUE(note_branch_answer(round, 1, 2, "a", false, 2.5));
    // Refusing a repeated answer keeps a duplicate reply from counting twice.
    EXPECT_FALSE(note_branch_answer(round, 1, 2, "a", false, 2.5)) << "a second answer";
    // Flow 2 was sent at TTL 5 only, so an answer for it at TTL 2 has no probe to belong to.
    EXPECT_FALSE(note_branch_answer(round, 2, 2, "b", false, 2.5)) << "never sent";
    EXPECT_TRUE(round.probes[2].answered);
    // The answer at TTL 2 must leave the same flow's probe at TTL 5 open.
    EXPECT_FALSE(round.probes[0].answered);
}

}  // namespace
