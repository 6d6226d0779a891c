#include <gtest/gtest.h>

#include <algorithm>

#include "algorithms/brute_force.h"
#include "models/diffusion.h"
#include "core/graph.h"
#include "core/random.h"
#include "core/accounting.h"
#include "test_util.h"

namespace {

// A stand-in estimate: records every list it is shown; a list equal to
// `winner` is worth 100, any other its size.
std::vector<std::vector<int>> g_lists;
std::vector<int> g_winner;

float recorded_estimate(graph_t*, s_list_t* seeds, int, int) {
    g_lists.emplace_back(seeds->ids.begin(), seeds->ids.begin() + seeds->size);
    return g_lists.back() == g_winner ? 100.0f : (float)seeds->size;
}

void reset(std::vector<int> winner = {}) {
    g_lists.clear();
    g_winner = std::move(winner);
}

}  // namespace

TEST(BruteForce, TestsEverySetOnceInLexicographicOrder) {
    graph_t* g = graph_from_edges(4, {});
    reset();
    sta_v = sta_t{0, 0, 0};
    EXPECT_EQ(opt_brute_force_by(g, 50, 1, 1, recorded_estimate), 5);  // n + 1: nothing reached J
    // Each list runs from the last position's node down to the first's.
    const std::vector<std::vector<int>> expect = {
        {0}, {1}, {2}, {3},
        {1, 0}, {2, 0}, {3, 0}, {2, 1}, {3, 1}, {3, 2},
        {2, 1, 0}, {3, 1, 0}, {3, 2, 0}, {3, 2, 1},
        {3, 2, 1, 0},
    };
    EXPECT_EQ(g_lists, expect);
    EXPECT_EQ(sta_v.memory_v, 0.0f);
    EXPECT_EQ(sta_v.memory_max, 0.0f);  // no peak check without success
    delete g;
}

TEST(BruteForce, EveryCombinationOfLargerGraphsAppearsOnce) {
    const int n = 7;
    graph_t* g = graph_from_edges(n, {});
    reset();
    EXPECT_EQ(opt_brute_force_by(g, 50, 1, 1, recorded_estimate), n + 1);
    ASSERT_EQ(g_lists.size(), (size_t)(1 << n) - 1);
    for (size_t k = 1; k < g_lists.size(); ++k) {
        std::vector<int> a = g_lists[k - 1], b = g_lists[k];
        std::reverse(a.begin(), a.end());
        std::reverse(b.begin(), b.end());
        ASSERT_TRUE(a.size() < b.size() || (a.size() == b.size() && a < b)) << k;
        ASSERT_TRUE(std::is_sorted(b.begin(), b.end()) && std::adjacent_find(b.begin(), b.end()) == b.end());
    }
    delete g;
}

TEST(BruteForce, FirstSetReachingTargetEndsTheSearch) {
    const int n = 4;
    graph_t* g = graph_from_edges(n, {});
    reset({3, 1});
    sta_v = sta_t{0, 0, 0};
    EXPECT_EQ(opt_brute_force_by(g, 100, 1, 1, recorded_estimate), 2);
    EXPECT_EQ(g_lists.size(), 4u + 5u);  // the one-node sets, then {0,1} .. {1,3}
    EXPECT_EQ(sta_v.memory_v, 0.0f);
    // The one peak check: the arrays and the successful two-node list.
    EXPECT_EQ(sta_v.memory_max, 12.0f * n + 16 + 8 * 2);
    delete g;
}

TEST(BruteForce, NonPositiveTargetAcceptsTheFirstSet) {
    graph_t* g = graph_from_edges(3, {{0, 1}});
    for (int J : {0, -7}) {
        reset();
        EXPECT_EQ(opt_brute_force_by(g, J, 1, 1, recorded_estimate), 1);
        EXPECT_EQ(g_lists, (std::vector<std::vector<int>>{{0}}));
    }
    delete g;
}

TEST(BruteForce, EmptyGraphTestsNothing) {
    graph_t* g = graph_from_edges(0, {});
    reset();
    sta_v = sta_t{0, 0, 0};
    EXPECT_EQ(opt_brute_force_by(g, 1, 1, 1, recorded_estimate), 1);
    EXPECT_TRUE(g_lists.empty());
    EXPECT_EQ(opt_brute_force(g, 0, 1, 1), 1);
    EXPECT_EQ(sta_v.memory_v, 0.0f);
    delete g;
}

TEST(BruteForce, RealEstimatesFindTheSmallestSize) {
    // Reaches: {0,1,2} from 0, {3,4} from 3; J = 5 needs both 0 and 3.
    const std::vector<std::pair<int, int>> edges = {{0, 1}, {1, 2}, {3, 4}};
    for (int model : {1, 2}) {
        graph_t* g = graph_from_edges(5, edges);
        g_rng = rng_default();
        sta_v = sta_t{0, 0, 0};
        EXPECT_EQ(opt_brute_force(g, 5, 2, model), 2);
        EXPECT_EQ(opt_brute_force(g, 3, 2, model), 1);
        EXPECT_EQ(opt_brute_force(g, 6, 2, model), 6);
        EXPECT_EQ(sta_v.memory_v, 0.0f);
        delete g;
    }
}

TEST(BruteForce, ListEntriesRoundAsSeparateCharges) {
    // At 2^27 the counter moves in steps of 16: 16 + 8·k charged entry by
    // entry differs from one charge of the sum.
    graph_t* g = graph_from_edges(3, {});
    reset({2, 1, 0});
    sta_t expect{0, 0, 134217744.0f};
    sta_v = expect;
    charge(36);
    for (int k = 1; k <= 3; ++k) {
        int sets = k == 1 ? 3 : k == 2 ? 3 : 1;
        for (int s = 0; s < sets; ++s) {
            charge(16);
            for (int p = 0; p < k; ++p) charge(8);
            if (k == 3) peak_check();
            for (int p = 0; p < k; ++p) credit(8);
            credit(16);
        }
    }
    credit(36);
    expect = sta_v;
    sta_v = sta_t{0, 0, 134217744.0f};
    EXPECT_EQ(opt_brute_force_by(g, 100, 1, 1, recorded_estimate), 3);
    EXPECT_EQ(sta_v.memory_v, expect.memory_v);
    EXPECT_EQ(sta_v.memory_max, expect.memory_max);
    // Each 8 is absorbed by rounding; one charge of 16 + 24 would have peaked at 2^27 + 96.
    EXPECT_EQ(expect.memory_max, 134217728.0f + 64);
    delete g;
}
