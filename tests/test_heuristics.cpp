/*
 * Tests the coverage-stage printer, the centrality and out-degree calculations, and three seed
 * selections that take their spread estimate as a function argument. Most selection tests pass
 * scripted_estimate, which logs the seed list of every call in g_log, so the order of picks can be
 * read back afterwards. The code under test also works on the globals g_rng and sta_v, so a test
 * sets g_log, g_rng and sta_v to a known state before a run whose outcome it compares with them.
 * Float results are compared exactly, which makes the order of additions part of what is checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "algorithms/coverage_stages.h"
#include "models/diffusion.h"
#include "core/graph.h"
#include "algorithms/heuristics.h"
#include "core/random.h"
#include "core/accounting.h"
#include "test_util.h"

namespace {

typedef std::vector<std::pair<int, int>> edge_list;

// A stand-in estimate: records every list it is shown and answers from a
// script, then with the list's size once the script is used up.
struct estimate_log {
    std::vector<std::vector<int>> lists;
    std::vector<float> script;
};
estimate_log g_log;

// Its signature has no room for test state, hence the global g_log. The ids are copied because the
// selection goes on changing its list after the call.
float scripted_estimate(graph_t*, s_list_t* seeds, int, int) {
    g_log.lists.emplace_back(seeds->ids.begin(), seeds->ids.begin() + seeds->size);
    // The list was appended just above, so k is the zero-based number of this call and picks the
    // matching script entry.
    size_t k = g_log.lists.size() - 1;
    return k < g_log.script.size() ? g_log.script[k] : (float)seeds->size;
}

void reset_log(std::vector<float> script = {}) {
    // Clears the lists as well as the script: calls are numbered by the size of lists, so
    // leftovers from an earlier run would skip script entries.
    g_log = estimate_log{};
    g_log.script = std::move(script);
}

std::string stages(std::initializer_list<int> s) {
    std::string out;
    for (int k : s) out += "Influence coverage #Stage " + std::to_string(k) + ".\n";
    return out;
}

// The second argument is the target J and the fourth the model; the result is the number of seeds
// chosen.
typedef int (*selection_by)(graph_t*, int, int, int, spread_estimate_fn);

struct heuristic {
    const char* name;
    selection_by run;
};

// The order matters: AccountingBalancesAroundRealEstimates matches these entries by index with its
// array of expected peaks.
const heuristic HEURISTICS[] = {
    {"random", random_choose_seed_by},
    {"degree", degree_oriented_choose_seed_by},
    {"centrality", centrality_oriented_choose_seed_by},
};

// The centrality value computed directly from the definition, on a separate
// adjacency structure.
float reference_centrality(int n, const std::vector<std::vector<int>>& adj, int s) {
    std::vector<int> dist((size_t)n, 0), que;
    que.push_back(s);
    // 0 marks an unreached node, so the source starts at 1; the final subtraction of 1 takes it
    // out again.
    dist[(size_t)s] = 1;
    for (size_t p = 0; p < que.size(); ++p)
        for (int c : adj[(size_t)que[p]])
            if (dist[(size_t)c] == 0) {
                // Nodes found from queue entry p get p + 1, so the source's own children get 1. On
                // the chain 0 -> 1 -> 2 from node 0 the values are 1, 1, 2, giving (4 - 1) / 3 =
                // 1.
                dist[(size_t)c] = (int)p + 1;
                que.push_back(c);
            }
    float sum = 0.0f;
    // Unreached nodes count as n. The sum must stay a float and run in index order, because the
    // callers compare exactly and large sums round differently in another order.
    for (int i = 0; i < n; ++i) sum += (float)(dist[(size_t)i] ? dist[(size_t)i] : n);
    return (sum - 1.0f) / (float)n;
}

}  // namespace

// portion is the next stage to announce, from 1 to 6, where 6 means that none is left; the call
// updates it in place. Stage k is due once the count reaches J·k/5 rounded up: for J = 7 a count
// of 5 meets 2, 3 and 5 but not 6, so stages 1 to 3 are printed and portion becomes 4.
TEST(CoverageStages, AnnouncesEveryReachedFifthOnce) {
    struct row {
        int J, portion_in;
        float inf_cnt;
        std::string out;
        int portion_out;
    };
    const row rows[] = {
        {10, 2, 8.2f, stages({2, 3, 4}), 5},     // thresholds 2, 4, 6, 8, 10
        {10, 1, 1.99f, "", 1},
        {7, 1, 5.0f, stages({1, 2, 3}), 4},      // thresholds 2, 3, 5, 6, 7
        {7, 4, 7.0f, stages({4, 5}), 6},
        {7, 6, 100.0f, "", 6},                   // all announced already
        {2147483647, 1, 2147483648.0f, stages({1, 2, 3, 4, 5}), 6},  // J·5 does not overflow
        {2147483647, 5, 2147483520.0f, "", 5},   // the float just below J
    };
    for (const row& r : rows) {
        int portion = r.portion_in;
        std::string out = capture_stdout([&] { announce_coverage_stages(default_context(), r.J, r.inf_cnt, portion); });
        EXPECT_EQ(out, r.out) << r.J << " " << r.inf_cnt;
        EXPECT_EQ(portion, r.portion_out) << r.J << " " << r.inf_cnt;
    }
}

TEST(Centrality, NodeValues) {
    struct row {
        const char* what;
        int n;
        edge_list edges;
        int node;
        float value;
    };
    const row rows[] = {
        {"chain head", 3, {{0, 1}, {1, 2}}, 0, 3.0f / 3.0f},
        {"chain middle", 3, {{0, 1}, {1, 2}}, 1, 4.0f / 3.0f},
        {"chain end", 3, {{0, 1}, {1, 2}}, 2, 6.0f / 3.0f},
        // Numbered by queue entry, not by level: 3 gets 2 (from entry 1), 4 gets 3.
        {"numbered by queue entry", 5, {{0, 1}, {0, 2}, {1, 3}, {2, 4}}, 0, 7.0f / 5.0f},
        {"no out-edges", 5, {{0, 1}, {1, 2}}, 4, 20.0f / 5.0f},
        {"edge to every node", 4, {{0, 1}, {0, 2}, {0, 3}}, 0, 3.0f / 4.0f},
        {"repeated edges and self-loops", 3, {{0, 0}, {0, 1}, {0, 1}, {1, 1}, {1, 2}, {1, 0}}, 0, 3.0f / 3.0f},
        {"single node", 1, {{0, 0}}, 0, 0.0f},
    };
    for (const row& r : rows) {
        graph_t* g = graph_from_edges(r.n, r.edges);
        // The third value is the starting memory_v. A visit charges 8 bytes per node and gives
        // them back, so the balance returns to 50 while the peak keeps the charge.
        sta_v = sta_t{0, 0, 50};
        EXPECT_EQ(calc_centrality_node(g, r.node), r.value) << r.what;
        EXPECT_EQ(sta_v.memory_v, 50.0f) << r.what;
        EXPECT_EQ(sta_v.memory_max, 50.0f + 8 * r.n) << r.what;
        delete g;
    }
}

TEST(Centrality, GraphValuesMatchTheDefinitionWhereSumsRound) {
    // Sums reach n² > 2^24, so every addition rounds; enough nodes for the
    // visits to be spread over threads.
    const int n = 6000;
    std::mt19937 gen(7);
    edge_list edges;
    std::vector<std::vector<int>> adj((size_t)n);
    for (int k = 0; k < 9000; ++k) {
        int u = (int)(gen() % n), v = (int)(gen() % n);
        edges.push_back({u, v});
        // Edges keep their insertion order here, since a node's value depends on its parent's
        // place in the queue and so on the order of the neighbours.
        adj[(size_t)u].push_back(v);
    }
    graph_t* g = graph_from_edges(n, edges);
    sta_v = sta_t{0, 0, 0};
    std::vector<float> cent = calc_centrality_graph(g);
    ASSERT_EQ(cent.size(), (size_t)n);
    int differ = 0;
    for (int i = 0; i < n; ++i) differ += cent[(size_t)i] != reference_centrality(n, adj, i);
    EXPECT_EQ(differ, 0);
    // The result's 4 bytes per node stay charged after the return. The peak adds 8 per node for a
    // single visit, however many threads share the work.
    EXPECT_EQ(sta_v.memory_v, 4.0f * n);
    EXPECT_EQ(sta_v.memory_max, 12.0f * n);
    delete g;
}

TEST(Centrality, GraphAccountingRoundsEveryVisit) {
    // Near 2^27 the counter moves in steps of 16: charges of 8·n and 4·n
    // round, and a visit's charge and credit need not cancel.
    for (float start : {134217744.0f, 134217728.0f, 268435520.0f, 1000.0f}) {
        for (int n : {1, 3, 5, 6}) {
            graph_t* g = graph_from_edges(n, {});
            sta_t expect{0, 0, start};
            // The expected figures come from replaying the charges serially on the same global
            // counter. With n = 1 from 134217744, charging 4 is lost to rounding, charging 8 is a
            // tie that rounds up by 16, and crediting 8 is a tie that rounds back to the raised
            // value, so the balance ends 16 higher.
            sta_v = expect;
            charge(4u * (uint32_t)n);
            peak_check();
            for (int i = 0; i < n; ++i) {
                charge(8u * (uint32_t)n);
                peak_check();
                credit(8u * (uint32_t)n);
            }
            // The replay's result must be saved before sta_v is reset for the real run.
            expect = sta_v;
            sta_v = sta_t{0, 0, start};
            calc_centrality_graph(g);
            EXPECT_EQ(sta_v.memory_v, expect.memory_v) << start << " " << n;
            EXPECT_EQ(sta_v.memory_max, expect.memory_max) << start << " " << n;
            delete g;
        }
    }
}

// Repeated edges and self-loops count: node 0 has 2 from a doubled edge and node 1 has 1 from its
// loop. The 4 bytes per node of the result remain charged.
TEST(Degree, CountsEveryStoredEdge) {
    graph_t* g = graph_from_edges(4, {{0, 1}, {0, 1}, {1, 1}, {2, 0}, {2, 3}, {2, 1}});
    sta_v = sta_t{0, 0, 8};
    EXPECT_EQ(calc_out_degree(g), (std::vector<int>{2, 1, 3, 0}));
    EXPECT_EQ(sta_v.memory_v, 8.0f + 16);
    EXPECT_EQ(sta_v.memory_max, 8.0f + 16);
    delete g;
}

TEST(Heuristics, SeedsComeInOrderNewestFirst) {
    struct row {
        selection_by run;
        int n;
        edge_list edges;
        std::vector<int> order;
    };
    // In the last row the centralities are 7/5, 16/5, 16/5, 4 and 4 for nodes 0 to 4, so 3 and 4
    // lead and 0, which reaches every node, comes last.
    const row rows[] = {
        // Out-degrees 2, 1, 3, 0.
        {degree_oriented_choose_seed_by, 4, {{0, 1}, {0, 1}, {1, 1}, {2, 0}, {2, 3}, {2, 1}}, {2, 0, 1, 3}},
        // Equal keys in heap order: 1 on top, then 3 moved up stays above 2.
        {degree_oriented_choose_seed_by, 3, {}, {0, 2, 1}},
        // Chain values 1, 4/3, 2: the node that reaches least comes first.
        {centrality_oriented_choose_seed_by, 3, {{0, 1}, {1, 2}}, {2, 1, 0}},
        {centrality_oriented_choose_seed_by, 5, {{0, 1}, {0, 2}, {1, 3}, {2, 4}}, {3, 4, 1, 2, 0}},
    };
    for (const row& r : rows) {
        graph_t* g = graph_from_edges(r.n, r.edges);
        reset_log();
        int seeds = 0;
        // The estimate is the list size, at most 5, so a target of 100 is out of reach and the
        // selection runs until every node is a seed.
        capture_stdout([&] { seeds = r.run(g, 100, 1, 1, scripted_estimate); });
        EXPECT_EQ(seeds, r.n);
        ASSERT_EQ(g_log.lists.size(), (size_t)r.n);
        std::vector<int> expect;
        for (size_t k = 0; k < (size_t)r.n; ++k) {
            // The newest seed goes to the front, so the list for step k is the first k + 1 picks
            // reversed.
            expect.insert(expect.begin(), r.order[k]);
            EXPECT_EQ(g_log.lists[k], expect) << r.n << " step " << k;
        }
        delete g;
    }
}

TEST(Heuristics, RandomSeedsFollowTheRejectionDraws) {
    const int n = 6;
    graph_t* g = graph_from_edges(n, {});
    g_rng = rng_default();
    reset_log();
    int seeds = 0;
    capture_stdout([&] { seeds = random_choose_seed_by(g, 100, 1, 1, scripted_estimate); });
    EXPECT_EQ(seeds, n);

    // A second generator in the same starting state replays the draws: each is reduced modulo n
    // and repeated while it hits a taken node. Equal states at the end show that both consumed the
    // same number of draws.
    rng_t r = rng_default();
    std::vector<int> taken((size_t)n, 0), expect;
    for (int k = 0; k < n; ++k) {
        int v;
        do v = rng_next(r) % n;
        while (taken[(size_t)v]);
        taken[(size_t)v] = 1;
        expect.insert(expect.begin(), v);
        ASSERT_EQ(g_log.lists[(size_t)k], expect) << "step " << k;
    }
    // No draw beyond the ones that chose the seeds.
    EXPECT_EQ(std::memcmp(r.hist, g_rng.hist, sizeof r.hist), 0);
    delete g;
}

TEST(Heuristics, StagesFollowEstimatesAndAreNeverWithdrawn) {
    // J = 5: thresholds 1..5. A lower estimate announces nothing and undoes nothing.
    for (const heuristic& h : HEURISTICS) {
        graph_t* g = graph_from_edges(4, {});
        // 3 announces stages 1 to 3, 1 nothing, 4.5 stage 4, and 5 stage 5, which also meets the
        // target at the fourth seed.
        reset_log({3.0f, 1.0f, 4.5f, 5.0f});
        int seeds = 0;
        std::string out = capture_stdout([&] { seeds = h.run(g, 5, 1, 1, scripted_estimate); });
        EXPECT_EQ(seeds, 4) << h.name;
        EXPECT_EQ(out, stages({1, 2, 3, 4, 5})) << h.name;
        reset_log({3.0f, 1.0f, 3.5f});
        out = capture_stdout([&] { seeds = h.run(g, 5, 1, 1, scripted_estimate); });
        EXPECT_EQ(seeds, 4) << h.name;  // 3, 1, 3.5, then 4 (the list size): never 5
        EXPECT_EQ(out, stages({1, 2, 3, 4})) << h.name;
        delete g;
    }
}

TEST(Heuristics, NonPositiveTargetSelectsNothing) {
    for (const heuristic& h : HEURISTICS) {
        graph_t* g = graph_from_edges(3, {{0, 1}});
        for (int J : {0, -4}) {
            g_rng = rng_default();
            reset_log();
            sta_v = sta_t{0, 0, 0};
            // Starts at -1 so that the expected 0 can come only from the call.
            int seeds = -1;
            std::string out = capture_stdout([&] { seeds = h.run(g, J, 1, 1, scripted_estimate); });
            EXPECT_EQ(seeds, 0) << h.name;
            EXPECT_EQ(out, "") << h.name;
            EXPECT_TRUE(g_log.lists.empty()) << h.name;
            rng_t fresh = rng_default();
            EXPECT_EQ(std::memcmp(fresh.hist, g_rng.hist, sizeof fresh.hist), 0) << h.name;
            EXPECT_EQ(sta_v.memory_v, 0.0f) << h.name;
        }
        delete g;
    }
    // Here the target is positive and the graph null, and 0 is still expected.
    EXPECT_EQ(page_rank_choose_seed(nullptr, 5, 1, 1), 0);
}

// Picks are draws modulo n, which would divide by zero for n = 0, so the selection has to return
// before drawing; the untouched generator state confirms it.
TEST(Heuristics, EmptyGraphSelectsNothing) {
    for (const heuristic& h : HEURISTICS) {
        graph_t* g = graph_from_edges(0, {});
        g_rng = rng_default();
        reset_log();
        sta_v = sta_t{0, 0, 0};
        EXPECT_EQ(h.run(g, 3, 1, 1, scripted_estimate), 0) << h.name;
        EXPECT_TRUE(g_log.lists.empty()) << h.name;
        rng_t fresh = rng_default();
        EXPECT_EQ(std::memcmp(fresh.hist, g_rng.hist, sizeof fresh.hist), 0) << h.name;
        EXPECT_EQ(sta_v.memory_v, 0.0f) << h.name;
        delete g;
    }
}

TEST(Heuristics, AccountingBalancesAroundRealEstimates) {
    // Under both models, J above reach: every node becomes a seed.
    const int n = 5;
    // For n = 5 these come to 0, 192 and 232 bytes. They are lower bounds, since estimate_spread
    // may charge memory of its own on top.
    const std::pair<selection_by, uint32_t> own_peak[] = {
        {random_choose_seed_by, 0},                      // no peak check of its own
        {degree_oriented_choose_seed_by, 16 + 24 * n + 56},  // list, heap, degrees
        {centrality_oriented_choose_seed_by, 16 + 20 * n + 56 + 4 * n + 8 * n},
    };
    for (auto [run, peak] : own_peak) {
        for (int model : {1, 2}) {
            graph_t* g = graph_from_edges(n, {{0, 1}, {1, 2}, {3, 4}});
            g_rng = rng_default();
            sta_v = sta_t{0, 0, 1000};
            int seeds = 0;
            std::string out = capture_stdout([&] { seeds = run(g, 6, 2, model, estimate_spread); });
            EXPECT_EQ(seeds, n);
            EXPECT_EQ(out, stages({1, 2, 3, 4}));  // thresholds 2, 3, 4, 5, 6; reach is 5
            EXPECT_EQ(sta_v.memory_v, 1000.0f);
            EXPECT_GE(sta_v.memory_max, 1000.0f + peak);
            delete g;
        }
    }
    // The selections' own entries, alone: the peak they check and the balance.
    const uint32_t own[] = {0, 16 + 24 * n + 56, 16 + 24 * n + 56 + 8 * n};
    // scripted_estimate charges nothing, so the peak must now equal the selection's own entries
    // exactly. For the random selection it stays 0 because no peak is checked.
    for (size_t k = 0; k < 3; ++k) {
        graph_t* g = graph_from_edges(n, {{0, 1}});
        reset_log();
        sta_v = sta_t{0, 0, 0};
        capture_stdout([&] { HEURISTICS[k].run(g, 100, 1, 1, scripted_estimate); });
        EXPECT_EQ(sta_v.memory_v, 0.0f) << HEURISTICS[k].name;
        EXPECT_EQ(sta_v.memory_max, (float)own[k]) << HEURISTICS[k].name;
        delete g;
    }
}
