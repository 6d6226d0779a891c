#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/graph.h"
#include "models/model_registry.h"
#include "algorithms/greedy_mc.h"
#include "core/random.h"
#include "core/accounting.h"
#include "models/model.h"
#include "test_util.h"

namespace {

struct run {
    int seeds;
    std::string out;
};

run lazy(graph_t* g, int J, int sample_n = 2, int model = 1) {
    run r{};
    r.out = capture_stdout([&] { r.seeds = seed_addition_greedy1_lazy(g, J, sample_n, model); });
    return r;
}

std::string stages(std::initializer_list<int> s) {
    std::string out;
    for (int k : s) out += "Influence coverage #Stage " + std::to_string(k) + ".\n";
    return out;
}

}  // namespace

TEST(GreedyMc, AcceptsLargestReachThenCountsRuleOfOne) {
    // Reaches: 0 -> {0,1,2}: 3, 1: 2, 2: 1, 3: 1.
    graph_t* g = graph_from_edges(4, {{0, 1}, {1, 2}});
    sta_v = sta_t{0, 0, 0};
    run r = lazy(g, 4);
    EXPECT_EQ(r.seeds, 2);
    // Thresholds for J = 4 are 1, 2, 3, 4, 4: the first seed reaches 3, the
    // second adds 1 (node 3, or a node already covered that counts 1).
    EXPECT_EQ(r.out, stages({1, 2, 3, 4, 5}));
    EXPECT_EQ(sta_v.memory_v, 0.0f);
    delete g;
}

TEST(GreedyMc, StageThresholdsAreCeilingsOfFifths) {
    // No edges: every seed adds exactly 1, so stage s appears at ceil(J*s/5).
    for (auto [J, firsts] : {std::pair{10, std::vector<int>{2, 4, 6, 8, 10}},
                             std::pair{7, std::vector<int>{2, 3, 5, 6, 7}}}) {
        graph_t* g = graph_from_edges(12, {});
        std::string expect;
        for (int seed = 1; seed <= J; ++seed)
            for (int s = 0; s < 5; ++s)
                if (firsts[(size_t)s] == seed) expect += stages({s + 1});
        run r = lazy(g, J, 1);
        EXPECT_EQ(r.seeds, J);
        EXPECT_EQ(r.out, expect) << J;
        delete g;
    }
}

TEST(GreedyMc, NonPositiveTargetStillEstimatesEveryNode) {
    graph_t* g = graph_from_edges(3, {{0, 1}, {2, 1}});
    for (int J : {0, -5}) {
        g_rng = rng_default();
        run r = lazy(g, J, 4);
        EXPECT_EQ(r.seeds, 0);
        EXPECT_EQ(r.out, "");
        rng_t expect = rng_default();
        rng_skip(expect, 3 * 4 * 2);  // n one-node estimates of 4 samples, 2 draws each
        EXPECT_EQ(std::memcmp(expect.hist, g_rng.hist, sizeof expect.hist), 0);
    }
    graph_t* none = graph_from_edges(0, {});
    EXPECT_EQ(lazy(none, 3).seeds, 0);
    EXPECT_EQ(seed_addition_greedy1(none, 3, 2, 1), 0);
    EXPECT_EQ(seed_addition_greedy1(g, 0, 2, 1), 0);
    delete none;
    delete g;
}

TEST(GreedyMc, TargetAboveReachTakesEveryNode) {
    graph_t* g = graph_from_edges(3, {{0, 1}});
    sta_v = sta_t{0, 0, 0};
    run r = lazy(g, 10, 1);
    EXPECT_EQ(r.seeds, 3);
    // Covered nodes still count 1 each: influence 2, 3, 4 passes stages 1 and 2 only.
    EXPECT_EQ(r.out, stages({1, 2}));
    EXPECT_EQ(seed_addition_greedy1(g, 10, 1, 1), 3);
    EXPECT_EQ(sta_v.memory_v, 0.0f);
    delete g;
}

TEST(GreedyMc, PlainSelectionPrefersTheLowestNodeOnTies) {
    // 1 and 2 reach two nodes each; 1 wins. Then 0 and 3 tie at 1 and 0 wins.
    graph_t* g = graph_from_edges(5, {{1, 3}, {2, 4}});
    sta_v = sta_t{0, 0, 0};
    EXPECT_EQ(seed_addition_greedy1(g, 2, 1, 1), 1);
    EXPECT_EQ(seed_addition_greedy1(g, 5, 1, 1), 3);  // 1, 2, then 0 with gain 1
    EXPECT_EQ(sta_v.memory_v, 0.0f);
    // Highest level: list and two seeds, a sample keeping both edges, its traversal.
    EXPECT_EQ(sta_v.memory_max, 16.0f + 8 * 2 + (24 * 5 + 12) + 12 * 2 + 8 * 5);
    delete g;
}

TEST(GreedyMc, LinearThresholdRunBalancesTheAccounting) {
    graph_t* g = graph_from_edges(6, {{0, 1}, {1, 2}, {2, 3}, {4, 5}});
    for (float& w : g->weight) w = 1.0f;
    sta_v = sta_t{0, 100, 100};
    run r = lazy(g, 5, 3, 2);
    EXPECT_GE(r.seeds, 1);
    EXPECT_EQ(sta_v.memory_v, 100.0f);
    ASSERT_GE(r.out.size(), 29u);
    EXPECT_EQ(r.out.substr(r.out.size() - 29), "Influence coverage #Stage 5.\n");
    delete g;
}

// The lazy greedy runs its re-evaluations ahead on the threads; whatever it
// predicts, it must choose, estimate, draw and account exactly as on one
// thread. Random graphs with few samples, and a ring where every hub first
// ties (hub i reaches leaves i and i+1) and then loses a different amount to
// the seeds: the heap's order among equals then differs from what a copy of
// it predicts.
TEST(GreedyMc, LookAheadOnThreadsIsTheOneThreadRun) {
    std::mt19937 gen(5);
    const struct {
        int n, m, J, samples;
        const diffusion_model* kind;
    } cases[] = {{60, 240, 55, 2, &ic_model()},
                 {200, 900, 190, 5, &ic_model()},
                 {120, 500, 110, 3, &lt_model()},
                 {80, 0, 70, 2, &ic_model()}};
    for (const auto& c : cases) {
        std::vector<std::pair<int, int>> e;
        for (int k = 0; k < c.m; ++k) e.push_back({(int)(gen() % c.n), (int)(gen() % c.n)});
        const bool ring = c.m == 0;
        for (int h = 0; ring && h < c.n / 2; ++h) {
            e.push_back({h, c.n / 2 + h});
            e.push_back({h, c.n / 2 + (h + 1) % (c.n / 2)});
        }
        graph_t* g = graph_from_edges(c.n, e, 0.0f);
        const float levels[] = {0.1f, 0.25f, 0.5f, 0.75f};
        for (float& w : g->weight)
            w = ring ? 1.0f : c.kind == &lt_model() ? 0.2f : levels[gen() % 4];
        model_state model = state_over(*g, *c.kind);
        const selection_problem p{model, c.J, c.samples};
        run_context one(1);
        const algorithm_result want = greedy_mc_select(one, p);
        ASSERT_GT(want.seeds.size(), 3u) << "the case should take several steps";
        for (int threads : {2, 5, 16}) {
            run_context many(threads);
            const algorithm_result got = greedy_mc_select(many, p);
            EXPECT_EQ(got.seeds, want.seeds) << threads;
            EXPECT_EQ(got.spread_after_each, want.spread_after_each) << threads;
            EXPECT_EQ(std::memcmp(&one.stats, &many.stats, sizeof one.stats), 0) << threads;
            EXPECT_EQ(std::memcmp(one.rng.hist, many.rng.hist, sizeof one.rng.hist), 0) << threads;
        }
        delete g;
    }
}
