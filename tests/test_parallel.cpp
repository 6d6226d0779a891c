#include <gtest/gtest.h>

#include "test_util.h"

#include <atomic>
#include <cstring>
#include <random>

#include "models/diffusion.h"
#include "core/thread_pool.h"
#include "core/random.h"
#include "core/accounting.h"

TEST(Parallel, EveryIndexRunsOnce) {
    set_worker_count(6);
    std::vector<std::atomic<int>> hits(1000);
    default_context().parallel_for(1000, [&](int i, int) { ++hits[(size_t)i]; });
    for (auto& h : hits) EXPECT_EQ(h.load(), 1);
    // A loop inside a loop runs inline instead of waiting on the pool.
    std::atomic<int> inner{0};
    default_context().parallel_for(8, [&](int, int) { default_context().parallel_for(10, [&](int, int) { ++inner; }); });
    EXPECT_EQ(inner.load(), 80);
    set_worker_count(0);
}

// A pool ended right after a loop: a worker that saw the loop but not yet
// the stop must still see the stop. Many short lives give the race its
// chances; a lost stop hangs the test.
TEST(Parallel, APoolEndedJustAfterALoopJoinsItsWorkers) {
    for (int life = 0; life < 2000; ++life) {
        run_context ctx(4);
        std::atomic<int> done{0};
        ctx.parallel_for(8, [&](int, int) { ++done; });
        ASSERT_EQ(done.load(), 8);
    }
}

namespace {

graph_t* random_graph(int n, int m, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<std::vector<int>> adj((size_t)n);
    for (int i = 0; i < m; ++i) adj[gen() % (unsigned)n].push_back((int)(gen() % (unsigned)n));
    graph_t* g = graph_new(n);
    const float levels[] = {0.1f, 0.25f, 0.5f, 0.75f};
    for (int u = 0; u < n; ++u) {
        for (int v : adj[(size_t)u]) g->target.push_back((uint32_t)v), g->weight.push_back(levels[gen() % 4]);
        g->off[(size_t)u + 1] = (uint32_t)g->target.size();
    }
    g->edge_n = (int)g->target.size();
    return g;
}

struct outcome {
    float value;
    sta_t stats;
    rng_t rng;
    std::vector<float> thr;
};

outcome estimate(graph_t* g, s_list_t* s, int samples, int model, int threads, float counter) {
    set_worker_count(threads);
    g_rng = rng_default();
    rng_skip(g_rng, 777);
    sta_v = sta_t{0.0f, counter, counter};
    outcome o;
    o.value = estimate_spread(g, s, samples, model);
    o.stats = sta_v;
    o.rng = g_rng;
    for (auto& h : g->head_v) o.thr.push_back(h.thr);
    set_worker_count(0);
    return o;
}

}  // namespace

// Samples run on several threads from jumped generator states; values,
// memory figures, the generator's final state and the thresholds left in the
// graph must be those of one thread.
TEST(Parallel, EstimatesAreIdenticalOnAnyThreadCount) {
    graph_t* g = random_graph(3000, 24000, 5);
    s_list_t* s = s_list_new();
    for (int v : {3, 100, 2999}) s_list_push_back(s, v);
    for (int model : {1, 2}) {
        if (model == 2)
            for (float& w : g->weight) w = 0.3f;
        for (float counter : {0.0f, 201326592.0f}) {  // 2^27 + 2^26: charges round
            outcome one = estimate(g, s, 61, model, 1, counter);
            for (int threads : {2, 5, 16}) {
                outcome many = estimate(g, s, 61, model, threads, counter);
                EXPECT_EQ(one.value, many.value) << model << " " << threads;
                EXPECT_EQ(one.stats.memory_v, many.stats.memory_v);
                EXPECT_EQ(one.stats.memory_max, many.stats.memory_max);
                EXPECT_EQ(std::memcmp(one.rng.hist, many.rng.hist, sizeof one.rng.hist), 0);
                EXPECT_EQ(one.thr, many.thr);
            }
        }
    }
    delete s;
    delete g;
}
