#include <gtest/gtest.h>

#include <random>

#include <string>
#include <vector>

#include "models/diffusion.h"
#include "algorithms/greedy_per_sample.h"
#include "core/random.h"
#include "core/accounting.h"
#include "test_util.h"

namespace {

void reset_stats() { sta_v = sta_t{0.0f, 0.0f, 0.0f}; }

// A generator whose next draws are the given raw values (draw = raw >> 1).
rng_t rng_with_next(const std::vector<uint32_t>& raw) {
    rng_t r{};
    for (size_t i = 0; i < raw.size(); ++i) r.hist[i] = raw[i];
    return r;
}

}  // namespace

TEST(GreedyPerSample, GainsOfTheExampleInstance) {
    graph_t* g = graph_from_edges(4, {{0, 1}, {1, 2}, {3, 2}});
    std::vector<int> cur_inf(4, 0);
    const float initial[] = {3, 2, 1, 2};
    for (int v = 0; v < 4; ++v) EXPECT_EQ(calc_influence_gain_on_deter_IC(g, cur_inf.data(), v), initial[v]) << v;
    update_cur_influence_on_deter(g, cur_inf.data(), 0);
    EXPECT_EQ(cur_inf, (std::vector<int>{1, 1, 1, 0}));
    EXPECT_EQ(calc_influence_gain_on_deter_IC(g, cur_inf.data(), 3), 1.0f);
    EXPECT_EQ(calc_influence_gain_on_deter_IC(g, cur_inf.data(), 1), 0.0f);
    delete g;
}

TEST(GreedyPerSample, SearchesDoNotEnterMarkedNodes) {
    // 0 -> 1 -> 2 with 1 marked: nothing beyond 1 is reached from 0.
    graph_t* g = graph_from_edges(3, {{0, 1}, {1, 2}});
    std::vector<int> cur_inf = {0, 1, 0};
    EXPECT_EQ(calc_influence_gain_on_deter_IC(g, cur_inf.data(), 0), 1.0f);
    EXPECT_EQ(calc_influence_gain_on_deter_IC(g, cur_inf.data(), 1), 0.0f);
    EXPECT_EQ(calc_influence_gain_on_deter_IC(g, cur_inf.data(), 2), 1.0f);
    update_cur_influence_on_deter(g, cur_inf.data(), 0);
    EXPECT_EQ(cur_inf, (std::vector<int>{1, 1, 0}));
    delete g;
}

TEST(GreedyPerSample, InstanceAnswers) {
    struct Case {
        const char* what;
        int n;
        std::vector<std::pair<int, int>> edges;
        int J;
        float ic, lt;  // answers under IC, and under LT with every threshold 0.5
    };
    const Case cases[] = {
        {"example, J = 3", 4, {{0, 1}, {1, 2}, {3, 2}}, 3, 1, 1},
        // LT: node 0 then the rule of one takes node 1 (already active) before node 3.
        {"example, J = 4", 4, {{0, 1}, {1, 2}, {3, 2}}, 4, 2, 2},
        {"no edges, J > n", 3, {}, 5, 3, 3},
        // The second LT seed adds no spread but counts 1; then no candidate is left.
        {"every node a seed", 2, {{0, 1}}, 3, 2, 2},
        {"every node a seed, J far above n", 2, {{0, 1}}, 50, 2, 2},
        {"J = 0", 4, {{0, 1}}, 0, 0, 0},
        {"J < 0", 4, {{0, 1}}, -3, 0, 0},
        {"no nodes", 0, {}, 1, 0, 0},
    };
    for (const Case& c : cases) {
        graph_t* g = graph_from_edges(c.n, c.edges);
        for (auto& h : g->head_v) h.thr = 0.5f;
        reset_stats();
        EXPECT_EQ(seed_addition_greedy_deter_IC(g, c.J), c.ic) << c.what;
        EXPECT_EQ(seed_addition_greedy_deter_LT(g, c.J), c.lt) << c.what;
        EXPECT_EQ(sta_v.memory_v, 0.0f) << c.what;
        delete g;
    }
}

TEST(GreedyPerSample, InstanceCharges) {
    graph_t* g = graph_from_edges(3, {{0, 1}, {1, 2}});
    std::vector<int> cur_inf(3, 0);
    reset_stats();
    calc_influence_gain_on_deter_IC(g, cur_inf.data(), 0);
    EXPECT_EQ(sta_v.memory_max, 24.0f);
    update_cur_influence_on_deter(g, cur_inf.data(), 0);
    EXPECT_EQ(sta_v.memory_max, 24.0f);
    reset_stats();
    update_cur_influence_on_deter(g, cur_inf.data(), 0);
    EXPECT_EQ(sta_v.memory_max, 12.0f);
    EXPECT_EQ(sta_v.memory_v, 0.0f);

    // 128 on entry, topped by a gain search's 24.
    reset_stats();
    EXPECT_EQ(seed_addition_greedy_deter_IC(g, 2), 1.0f);
    EXPECT_EQ(sta_v.memory_max, 152.0f);
    EXPECT_EQ(sta_v.memory_v, 0.0f);

    // LT on 0 -> 1: 24 on entry, 24 per spread, 8 per seed; the second
    // seed's charge is followed by no spread, so the peak is 24 + 8 + 24.
    graph_t* lt = graph_from_edges(2, {{0, 1}});
    for (auto& h : lt->head_v) h.thr = 0.5f;
    reset_stats();
    EXPECT_EQ(seed_addition_greedy_deter_LT(lt, 3), 2.0f);
    EXPECT_EQ(sta_v.memory_max, 56.0f);
    EXPECT_EQ(sta_v.memory_v, 0.0f);
    delete lt;
    delete g;
}

TEST(GreedyPerSample, StageLines) {
    struct Case {
        int sample_n;
        const char* out;
    };
    const Case cases[] = {
        {10,
         "Sampling stage #1: 2.\nSampling stage #2: 4.\nSampling stage #3: 6.\n"
         "Sampling stage #4: 8.\nSampling stage #5: 10.\n"},
        {2,
         "Sampling stage #1: 1.\nSampling stage #2: 1.\nSampling stage #3: 2.\n"
         "Sampling stage #4: 2.\nSampling stage #5: 2.\n"},
        {1,
         "Sampling stage #1: 1.\nSampling stage #2: 1.\nSampling stage #3: 1.\n"
         "Sampling stage #4: 1.\nSampling stage #5: 1.\n"},
        {7,
         "Sampling stage #1: 2.\nSampling stage #2: 3.\nSampling stage #3: 5.\n"
         "Sampling stage #4: 6.\nSampling stage #5: 7.\n"},
        {0, ""},
    };
    graph_t* g = graph_from_edges(2, {{0, 1}});
    for (const Case& c : cases) {
        for (int model : {1, 2}) {
            int r = -1;
            std::string out = capture_stdout([&] { r = seed_addition_greedy2_lazy(g, 0, c.sample_n, model); });
            EXPECT_EQ(out, c.out) << c.sample_n;
            EXPECT_EQ(r, 0);
        }
    }
    delete g;
}

TEST(GreedyPerSample, AverageIsRoundedUp) {
    // 0 -> 1 of probability 0.5 among 5 nodes, one draw per sample: a kept
    // edge makes node 0 worth 2. With J = 4 an instance needs 3 seeds if the
    // edge is kept and 4 if not; with J = 3, 2 and 3.
    const uint32_t keep = 0, drop = 0xFFFFFFFFu;
    struct Case {
        int J;
        std::vector<uint32_t> draws;
        int expected;
    };
    const Case cases[] = {
        {4, {keep, keep, drop}, 4},  // 10 / 3
        {3, {keep, keep}, 2},        // exactly 2
        {3, {drop, keep, keep}, 3},  // 7 / 3
    };
    graph_t* g = graph_from_edges(5, {{0, 1}}, 0.5f);
    const rng_t saved = g_rng;
    for (const Case& c : cases) {
        g_rng = rng_with_next(c.draws);
        reset_stats();
        int r = 0;
        capture_stdout([&] { r = seed_addition_greedy2_lazy(g, c.J, (int)c.draws.size(), 1); });
        EXPECT_EQ(r, c.expected) << c.J;
        EXPECT_EQ(sta_v.memory_v, 0.0f);
    }
    g_rng = saved;
    delete g;
}

TEST(GreedyPerSample, OtherModelNumbersAreLinearThreshold) {
    graph_t* g = graph_from_edges(3, {{0, 1}, {1, 2}}, 0.0f);
    graph_t* ref = graph_from_edges(3, {{0, 1}, {1, 2}}, 0.0f);
    const rng_t start = g_rng;
    capture_stdout([&] { seed_addition_greedy2_lazy(g, 2, 2, 3); });
    const rng_t after = g_rng;
    g_rng = start;
    graph_sampling_LT(ref);
    graph_sampling_LT(ref);
    for (int v = 0; v < 3; ++v) EXPECT_EQ(g->head_v[v].thr, ref->head_v[v].thr) << v;
    EXPECT_EQ(std::vector<uint32_t>(after.hist, after.hist + 31), std::vector<uint32_t>(g_rng.hist, g_rng.hist + 31));
    delete g;
    delete ref;
}

TEST(GreedyPerSample, ReachSizesMatchOneSearchPerNode) {
    // Random graphs with cycles, self-loops, repeated edges and sinks; the
    // first shapes put the highest out-degree inside, above and below cycles.
    std::vector<graph_t*> graphs = {
        graph_from_edges(5, {{0, 1}, {0, 2}, {0, 3}, {1, 0}, {3, 4}}),
        graph_from_edges(6, {{4, 0}, {0, 1}, {0, 2}, {0, 3}, {2, 5}, {5, 2}, {1, 1}}),
        graph_from_edges(6, {{0, 1}, {0, 2}, {0, 3}, {4, 5}, {5, 4}, {5, 0}, {3, 3}, {3, 3}}),
    };
    uint32_t x = 12345;
    auto next = [&x](uint32_t k) {
        x = x * 1103515245u + 12345u;
        return (x >> 8) % k;
    };
    for (int t = 0; t < 60; ++t) {
        const int n = 1 + (int)next(40);
        const int m = (int)next((uint32_t)(3 * n));
        std::vector<std::pair<int, int>> e;
        for (int i = 0; i < m; ++i) e.push_back({(int)next((uint32_t)n), (int)next((uint32_t)n)});
        graphs.push_back(graph_from_edges(n, e));
    }
    for (size_t k = 0; k < graphs.size(); ++k) {
        graph_t* g = graphs[k];
        std::vector<int> none((size_t)g->size, 0), reach;
        reach_sizes(default_context(), *g, reach);
        ASSERT_EQ(reach.size(), (size_t)g->size);
        for (int v = 0; v < g->size; ++v)
            EXPECT_EQ((float)reach[(size_t)v], calc_influence_gain_on_deter_IC(g, none.data(), v)) << k << " " << v;
        delete g;
    }
}

namespace {

// The LT instance greedy as literally described: every remaining candidate's
// full threshold spread of the accepted seeds plus the candidate.
float reference_deter_LT(graph_t* g, int J) {
    const int n = g->size;
    std::vector<int> seed_tag((size_t)n, 0);
    s_list_t* l = s_list_new();
    charge(4u * (uint32_t)n + 16u);
    peak_check();
    float inf_cnt = 0.0f;
    while ((double)J > (double)inf_cnt) {
        float best = 0.0f;
        int best_id = 0;
        for (int i = 0; i < n; ++i) {
            if (seed_tag[(size_t)i]) continue;
            s_list_push_back(l, i);
            float d = calc_influence_spread_deter_LT(g, l) - inf_cnt;
            s_list_pop_back(l);
            float gain = d > 0.0f ? d : 1.0f;
            if (gain > best) best = gain, best_id = i;
        }
        if (best == 0.0f) break;
        s_list_push_back(l, best_id);
        seed_tag[(size_t)best_id] = 1;
        inf_cnt = inf_cnt + best;
        charge(8);
    }
    int k = l->size;
    peak_check();
    credit(4u * (uint32_t)n);
    release_seed_list(l);
    return (float)k;
}

}  // namespace

// The instance greedy grows the accepted seeds' active set per candidate
// when in-weights are uniform; answers and memory figures must be those of
// the full evaluation, for LT weights, zero weights and multi-edges.
TEST(GreedyPerSample, LinearThresholdGrowthEqualsFullEvaluation) {
    std::mt19937 gen(3);
    for (int trial = 0; trial < 40; ++trial) {
        int n = 2 + (int)(gen() % 40), m = (int)(gen() % 160);
        std::vector<std::pair<int, int>> e;
        for (int i = 0; i < m; ++i) e.push_back({(int)(gen() % n), (int)(gen() % n)});
        graph_t* g = graph_from_edges(n, e);
        if (trial % 5 == 0) {
            for (float& w : g->weight) w = 0.0f;
        } else {
            prob_weight_adj_LT(g);
        }
        for (auto& h : g->head_v) h.thr = draw_to_unit((uint32_t)(gen() >> 1)) * (trial % 3 ? 1.0f : 0.5f);
        int J = 1 + (int)(gen() % (unsigned)(n + 3));
        sta_v = sta_t{0, 0, 0};
        float fast = seed_addition_greedy_deter_LT(g, J);
        sta_t fast_stats = sta_v;
        sta_v = sta_t{0, 0, 0};
        float ref = reference_deter_LT(g, J);
        EXPECT_EQ(fast, ref) << trial;
        EXPECT_EQ(fast_stats.memory_max, sta_v.memory_max) << trial;
        EXPECT_EQ(fast_stats.memory_v, sta_v.memory_v) << trial;
        delete g;
    }
}
