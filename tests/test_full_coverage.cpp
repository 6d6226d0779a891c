#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "models/diffusion.h"
#include "algorithms/full_coverage.h"
#include "core/random.h"
#include "algorithms/scc.h"
#include "core/accounting.h"
#include "test_util.h"

namespace {

void reset_stats() { sta_v = sta_t{0.0f, 0.0f, 0.0f}; }

}  // namespace

TEST(FullCoverage, CountZeroInDegreeCountsLoopsAsEntering) {
    graph_t* g = graph_from_edges(4, {{0, 1}, {2, 2}, {0, 1}}, 0.0f);
    reset_stats();
    EXPECT_EQ(count_node_zero_in_degree(g), 2);  // 0 and 3
    EXPECT_EQ(sta_v.memory_max, 16.0f);
    EXPECT_EQ(sta_v.memory_v, 0.0f);
    delete g;
}

// Every edge has weight 1, so every sample keeps all of them and each
// sample contributes the same count.
TEST(FullCoverage, ContributionOfASample) {
    struct {
        const char* name;
        int n;
        std::vector<std::pair<int, int>> edges;
        int expected;
    } cases[] = {
        {"no edges", 4, {}, 4},
        {"one cycle through all nodes", 3, {{0, 1}, {1, 2}, {2, 0}}, 0},
        {"chain", 3, {{0, 1}, {1, 2}}, 1},
        {"cycle entering a node", 3, {{0, 1}, {1, 0}, {1, 2}}, 0},
        {"two sources into one sink", 3, {{0, 2}, {1, 2}}, 2},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        graph_t* g = graph_from_edges(c.n, c.edges, 1.0f);
        reset_stats();
        int result = -1;
        capture_stdout([&] { result = full_influence_spread_cover(g, 3); });
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(sta_v.memory_v, 0.0f);
        for (const g_head_t& h : g->head_v) EXPECT_EQ(h.tag, 0);  // only samples are coloured
        delete g;
    }
}

TEST(FullCoverage, StageLinesFollowTheSampleIndex) {
    graph_t* g = graph_from_edges(2, {}, 1.0f);
    const std::pair<int, std::string> cases[] = {
        {10, "Sampling Stage #1.\nSampling Stage #2.\nSampling Stage #3.\nSampling Stage #4.\n"},
        {5, "Sampling Stage #1.\nSampling Stage #2.\nSampling Stage #3.\nSampling Stage #4.\n"},
        {3, "Sampling Stage #1.\nSampling Stage #2.\nSampling Stage #3.\n"},
        {1, "Sampling Stage #1.\n"},
        {0, ""},
    };
    for (auto& [sample_n, expected] : cases) {
        SCOPED_TRACE(sample_n);
        int result = -1;
        EXPECT_EQ(capture_stdout([&] { result = full_influence_spread_cover(g, sample_n); }), expected);
        EXPECT_EQ(result, sample_n > 0 ? 2 : 0);
    }
    delete g;
}

// One sample of 4 isolated nodes: the sample (108), the labelling (28), the
// first pass (32, then 16 back), the transposition (108), the second pass
// (16) set the peak at 276; everything is credited at the end.
TEST(FullCoverage, AccountingOfOneSample) {
    graph_t* g = graph_from_edges(4, {}, 1.0f);
    reset_stats();
    capture_stdout([&] { full_influence_spread_cover(g, 1); });
    EXPECT_EQ(sta_v.memory_max, 276.0f);
    EXPECT_EQ(sta_v.memory_v, 0.0f);
    delete g;
}

// The reused sample and component graph give the same counts, figures and
// draws as fresh graphs per sample.
TEST(FullCoverage, MatchesFreshGraphsPerSample) {
    std::vector<std::pair<int, int>> edges;
    for (int v = 0; v < 40; ++v) {
        edges.push_back({v, (v * 7 + 3) % 40});
        edges.push_back({v, (v * 11 + 5) % 40});
        edges.push_back({(v * 13) % 40, v});
    }
    graph_t* g = graph_from_edges(40, edges, 0.4f);
    const int sample_n = 25;
    const rng_t start = g_rng;

    reset_stats();
    float sum = 0.0f;
    for (int i = 0; i < sample_n; ++i) {
        graph_t* sample = graph_sampling_IC(g);
        graph_t* comp = gen_graph_scc(sample);
        sum = sum + (float)count_node_zero_in_degree(comp);
        release_graph(sample);
        release_graph(comp);
    }
    const int expected = (int)std::ceil((double)sum / sample_n);
    const sta_t fresh = sta_v;
    const rng_t after = g_rng;
    EXPECT_NE(std::floor(sum / sample_n), sum / sample_n);  // the ceiling matters

    g_rng = start;
    reset_stats();
    int result = -1;
    capture_stdout([&] { result = full_influence_spread_cover(g, sample_n); });
    EXPECT_EQ(result, expected);
    EXPECT_EQ(sta_v.memory_max, fresh.memory_max);
    EXPECT_EQ(sta_v.memory_v, 0.0f);
    EXPECT_EQ(std::vector<uint32_t>(g_rng.hist, g_rng.hist + 31), std::vector<uint32_t>(after.hist, after.hist + 31));
    delete g;
}
