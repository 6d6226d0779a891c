#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "models/diffusion.h"
#include "models/model_registry.h"
#include "core/random.h"
#include "core/accounting.h"
#include "test_util.h"

namespace {

s_list_t* seeds_of(std::initializer_list<int> ids) {
    s_list_t* l = s_list_new();
    for (int v : ids) s_list_push_back(l, v);
    return l;
}

void reset_stats(float counter = 0.0f) { sta_v = sta_t{0.0f, counter, counter}; }

}  // namespace

TEST(Diffusion, EmptySeedListSpreadsNothing) {
    graph_t* g = graph_from_edges(3, {{0, 1}, {1, 2}}, 1.0f);
    s_list_t* none = s_list_new();
    EXPECT_EQ(calc_influence_spread_deter_IC(g, none), 0.0f);
    EXPECT_EQ(calc_influence_spread_prob_IC(g, none, 3), 0.0f);
    EXPECT_EQ(calc_influence_spread_prob_LT(g, none, 3), 0.0f);
    delete none;
    delete g;
}

TEST(Diffusion, CycleCountsEachVertexOnceAndSeedsOnce) {
    graph_t* g = graph_from_edges(3, {{0, 1}, {1, 2}, {2, 0}}, 1.0f);
    s_list_t* one = seeds_of({1});
    s_list_t* two = seeds_of({0, 2});
    EXPECT_EQ(calc_influence_spread_deter_IC(g, one), 3.0f);
    EXPECT_EQ(calc_influence_spread_deter_IC(g, two), 3.0f);
    // Weight 1 keeps every edge whatever the draw.
    EXPECT_EQ(calc_influence_spread_prob_IC(g, one, 5), 3.0f);
    delete one;
    delete two;
    delete g;
}

TEST(Diffusion, ThresholdActivationAtEqualityAndZero) {
    // 0 -> 2 and 1 -> 2, weight 0.5 each: both active reach exactly 1.0.
    graph_t* g = graph_from_edges(4, {{0, 2}, {1, 2}, {3, 2}}, 0.5f);
    s_list_t* s = seeds_of({0, 1});
    g->head_v[2].thr = 1.0f;
    EXPECT_EQ(calc_influence_spread_deter_LT(g, s), 3.0f);
    s_list_t* single = seeds_of({3});
    g->head_v[2].thr = 0.0f;
    EXPECT_EQ(calc_influence_spread_deter_LT(g, single), 2.0f);
    g->head_v[2].thr = 0.5000001f;
    EXPECT_EQ(calc_influence_spread_deter_LT(g, single), 1.0f);
    delete s;
    delete single;
    delete g;
}

TEST(Diffusion, SingleSumsOfTwelfthsAndTenths) {
    for (auto [k, active] : {std::pair{12, false}, std::pair{10, true}}) {
        std::vector<std::pair<int, int>> e;
        s_list_t* s = s_list_new();
        for (int i = 0; i < k; ++i) {
            e.push_back({i, k});
            s_list_push_back(s, i);
        }
        graph_t* g = graph_from_edges(k + 1, e, (float)(1.0 / k));
        g->head_v[(size_t)k].thr = 1.0f;
        EXPECT_EQ(calc_influence_spread_deter_LT(g, s), (float)(k + (active ? 1 : 0))) << k;
        delete s;
        delete g;
    }
}

TEST(Diffusion, LtEstimateLeavesTheLastSamplesThresholds) {
    graph_t* g = graph_from_edges(5, {{0, 1}, {1, 2}}, 1.0f);
    s_list_t* s = seeds_of({0});
    g_rng = rng_default();
    calc_influence_spread_prob_LT(g, s, 3);
    rng_t r = rng_default();
    rng_skip(r, 10);
    for (int v = 0; v < 5; ++v) EXPECT_EQ(g->head_v[(size_t)v].thr, draw_to_unit((uint32_t)rng_next(r)));
    EXPECT_EQ(g_rng.hist[30], r.hist[30]);  // exactly n draws per sample
    delete s;
    delete g;
}

TEST(Diffusion, IcIterationChargeTrace) {
    // n = 4 and no kept edges: 108 for the sample, 32 for the traversal.
    graph_t* g = graph_from_edges(4, {{0, 1}}, 0.0f);
    g_rng = rng_default();
    reset_stats(1000.0f);
    sta_v.memory_max = 0.0f;
    s_list_t* s = seeds_of({0});
    calc_influence_spread_prob_IC(g, s, 1);
    EXPECT_EQ(sta_v.memory_max, 1140.0f);
    EXPECT_EQ(sta_v.memory_v, 1000.0f);
    delete s;
    delete g;
}

// The estimates must equal the straightforward procedure: a sampled graph per
// sample, its reach, its release, with the same draws and the same memory
// figures, including single-precision rounding of a large counter.
TEST(Diffusion, FastEstimateEqualsSampledGraphProcedure) {
    std::mt19937 gen(7);
    for (int trial = 0; trial < 30; ++trial) {
        int n = 1 + (int)(gen() % 60);
        int m = (int)(gen() % 200);
        std::vector<std::pair<int, int>> e;
        for (int i = 0; i < m; ++i) e.push_back({(int)(gen() % n), (int)(gen() % n)});
        graph_t* g = graph_from_edges(n, e, 0.0f);
        const float levels[] = {0.1f, 0.25f, 0.5f, 0.75f};
        for (float& x : g->weight) x = levels[gen() % 4];
        s_list_t* s = s_list_new();
        for (int k = 0; k < 3 && k < n; ++k) {
            int v = (int)(gen() % n);
            if (std::find(s->ids.begin(), s->ids.end(), v) == s->ids.end()) s_list_push_back(s, v);
        }
        float start = trial % 2 ? (float)(1 << 26) + 8.0f * (float)(gen() % 1000) : 0.0f;
        int samples = 1 + (int)(gen() % 20);

        rng_t seed = g_rng;
        reset_stats(start);
        float fast = calc_influence_spread_prob_IC(g, s, samples);
        sta_t fast_stats = sta_v;
        rng_t fast_rng = g_rng;

        g_rng = seed;
        reset_stats(start);
        float sum = 0.0f;
        for (int i = 0; i < samples; ++i) {
            graph_t* sample = graph_sampling_IC(g);
            sum = sum + calc_influence_spread_deter_IC(sample, s);
            release_graph(sample);
        }
        EXPECT_EQ(fast, sum / (float)samples) << trial;
        EXPECT_EQ(fast_stats.memory_v, sta_v.memory_v) << trial;
        EXPECT_EQ(fast_stats.memory_max, sta_v.memory_max) << trial;
        EXPECT_EQ(std::memcmp(fast_rng.hist, g_rng.hist, sizeof g_rng.hist), 0);

        // LT: thresholds drawn into the graph, then the deterministic spread.
        for (float& x : g->weight) x = 1.0f / (float)(1 + gen() % 4);
        g_rng = seed;
        reset_stats(start);
        float fast_lt = calc_influence_spread_prob_LT(g, s, samples);
        sta_t lt_stats = sta_v;
        g_rng = seed;
        reset_stats(start);
        sum = 0.0f;
        for (int i = 0; i < samples; ++i) {
            graph_sampling_LT(g);
            sum = sum + calc_influence_spread_deter_LT(g, s);
        }
        EXPECT_EQ(fast_lt, sum / (float)samples) << trial;
        EXPECT_EQ(lt_stats.memory_v, sta_v.memory_v);
        EXPECT_EQ(lt_stats.memory_max, sta_v.memory_max);
        delete s;
        delete g;
    }
}

TEST(Diffusion, SampleKeepsEdgesInListOrderAndCountsThem) {
    graph_t* g = graph_from_edges(3, {{0, 2}, {0, 1}, {0, 2}, {1, 0}}, 1.0f);
    g->weight[1] = 0.0f;  // kept only by a draw of exactly 0
    reset_stats();
    graph_t* s = graph_sampling_IC(g);
    EXPECT_EQ(s->edge_n, 3);
    ASSERT_EQ(s->m(), 3u);
    EXPECT_EQ((int)s->target[0], 2);
    EXPECT_EQ((int)s->target[1], 2);
    EXPECT_EQ(s->off[1], 2u);
    EXPECT_EQ(sta_v.memory_v, 24.0f * 3 + 12 + 36);
    release_graph(s);
    EXPECT_EQ(sta_v.memory_v, 0.0f);
    delete g;
}

// Both traversals against a plain search, on random live edges: vertices of
// no edges and of runs longer than a 16-edge step and a 64-bit word, repeated
// and parallel edges, repeated seeds, and ids too large for 2 bytes.
TEST(Diffusion, LiveReachPathsMatchAPlainSearch) {
    std::mt19937 gen(11);
    for (int trial = 0; trial < 40; ++trial) {
        const int n = trial % 10 == 9 ? 70000 : 2 + (int)(gen() % 300);
        std::vector<std::pair<int, int>> e;
        for (int v = 0; v < std::min(n, 300); ++v) {
            const int deg = v % 7 == 0 ? 0 : v % 11 == 0 ? 17 + (int)(gen() % 120) : (int)(gen() % 9);
            for (int k = 0; k < deg; ++k) e.push_back({v, (int)(gen() % (uint32_t)std::min(n, 300))});
        }
        if (n > 300) e.push_back({0, n - 1});
        graph_t* g = graph_from_edges(n, e, 0.5f);
        model_state model = state_over(*g, ic_model());
        const uint64_t m = g->m();
        std::vector<uint64_t> live(keep_words(m) + 1, 0);
        const uint32_t density = gen() % 4;  // none, a quarter, half, most
        for (uint64_t x = 0; x < m; ++x)
            if (gen() % 4 < density) live[x / 64] |= 1ull << (x % 64);
        s_list_t* s = s_list_new();
        for (int k = 0; k < 1 + trial % 4; ++k) s_list_push_back(s, (int)(gen() % (uint32_t)std::min(n, 300)));
        if (trial % 5 == 0) s_list_push_back(s, s->ids[0]);  // a repeat is counted again

        std::vector<char> seen((size_t)n, 0);
        std::vector<int> queue;
        for (int v : s->ids) {
            queue.push_back(v);
            seen[(size_t)v] = 1;
        }
        for (size_t at = 0; at < queue.size(); ++at)
            for (uint32_t x = g->off[queue[at]]; x < g->off[queue[at] + 1]; ++x)
                if ((live[x / 64] >> (x % 64) & 1) && !seen[g->target[x]]) {
                    seen[g->target[x]] = 1;
                    queue.push_back((int)g->target[x]);
                }
        run_context ctx(1);
        for (draw_isa path : {draw_isa::portable, draw_isa::avx512}) {
            if (!draw_isa_supported(path)) continue;
            EXPECT_EQ(live_reach(ctx, model, live.data(), engine_seeds(*s), path), (int)queue.size())
                << "trial " << trial << ", path " << (int)path;
        }
        delete s;
        delete g;
    }
}
