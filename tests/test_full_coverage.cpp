#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "models/diffusion.h"
#include "models/lazy_diffusion.h"
#include "models/model.h"
#include "algorithms/full_coverage.h"
#include "core/random.h"
#include "algorithms/scc.h"
#include "core/accounting.h"
#include "models/model_registry.h"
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

// The counts and the nominal accounting equal those of the sampled-graph
// procedure, also where the counter is large enough for every charge to be
// rounded (so the entries must come in the same order with the same sizes),
// on multigraphs with loops and components of every kind.
TEST(FullCoverage, MatchesTheSampledGraphProcedureUnderRounding) {
    struct {
        const char* name;
        int n;
        float weight;
        float start;  // the counter before the run
    } cases[] = {
        {"sparse samples", 60, 0.2f, 0.0f},
        {"dense samples", 60, 0.7f, 0.0f},
        {"sparse samples, rounded", 60, 0.2f, 134217728.0f + 48.0f},
        {"dense samples, rounded", 300, 0.6f, 268435456.0f + 1000.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<int, int>> edges;
        for (int v = 0; v < c.n; ++v) {
            edges.push_back({v, (v * 7 + 3) % c.n});
            edges.push_back({v, (v * 7 + 3) % c.n});  // a repeated record
            edges.push_back({(v * 13 + 1) % c.n, v});
            if (v % 9 == 0) edges.push_back({v, v});
        }
        graph_t* g = graph_from_edges(c.n, edges, c.weight);
        const int sample_n = 40;
        const rng_t start = g_rng;

        sta_v = sta_t{0.0f, c.start, c.start};
        float sum = 0.0f;
        for (int i = 0; i < sample_n; ++i) {
            graph_t* sample = graph_sampling_IC(g);
            graph_t* comp = gen_graph_scc(sample);
            sum = sum + (float)count_node_zero_in_degree(comp);
            release_graph(sample);
            release_graph(comp);
        }
        const sta_t fresh = sta_v;

        g_rng = start;
        sta_v = sta_t{0.0f, c.start, c.start};
        int result = -1;
        capture_stdout([&] { result = full_influence_spread_cover(g, sample_n); });
        EXPECT_EQ(result, (int)std::ceil((double)sum / sample_n));
        EXPECT_EQ(sta_v.memory_max, fresh.memory_max);
        EXPECT_EQ(sta_v.memory_v, fresh.memory_v);
        if (c.start == 0.0f) {
            EXPECT_EQ(sta_v.memory_v, 0.0f);
        }
        delete g;
    }
}

// Both streams, classic and counter-based: the samples' counts and the
// nominal peak are those of the sampled graphs condensed one by one, on one
// thread and on several, with record counts around the batches of lazy
// draws (256 records) and the words of keep bits.
TEST(FullCoverage, EachSampleMatchesItsSampledGraphOnBothStreams) {
    for (int m : {0, 63, 255, 256, 257, 3001}) {
        std::mt19937 gen((unsigned)m + 1);
        const int n = 120;
        std::vector<std::pair<int, int>> edges;
        for (int i = 0; i < m; ++i) edges.push_back({(int)(gen() % n), (int)(gen() % n)});
        graph_t* g = graph_from_edges(n, edges, 0.0f);
        const float levels[] = {0.0f, 0.01f, 0.3f, 0.9f, 1.0f};
        for (float& w : g->weight) w = levels[gen() % 5];
        for (bool counter : {false, true}) {
            SCOPED_TRACE(std::to_string(m) + (counter ? " counter" : " classic"));
            model_state model = state_over(*g, ic_model());
            if (counter) use_counter_stream(model, 9);
            const int sample_n = 300;  // several chunks on 4 threads

            run_context serial(1);
            const sample_stream_key s = next_sample_stream(serial, model);
            std::vector<float> expected;
            graph_store sample, comp;
            for (int k = 0; k < sample_n; ++k) {
                if (counter)
                    draw_live_edge_graph_lazy(serial, model, s, (uint32_t)k, sample);
                else
                    draw_live_edge_graph(serial, *g, model.keep, sample);
                condensed_graph_into(serial, &sample, &comp);
                expected.push_back((float)count_zero_in_degree(serial, comp));
                graph_credit(serial.acct, sample);
                graph_credit(serial.acct, comp);
            }
            for (int threads : {1, 4}) {
                run_context ctx(threads);
                const algorithm_result r = full_coverage_select(ctx, selection_problem{model, 0, sample_n});
                EXPECT_EQ(r.per_sample, expected) << threads;
                EXPECT_EQ(ctx.stats.memory_max, serial.stats.memory_max) << threads;
                EXPECT_EQ(ctx.stats.memory_v, serial.stats.memory_v) << threads;
                EXPECT_EQ(0, std::memcmp(ctx.rng.hist, serial.rng.hist, sizeof ctx.rng.hist)) << threads;
            }
        }
        delete g;
    }
}
