// Lazy samples on the counter-based stream: the batched Philox equals the
// one-block Philox, a lazy sample reaches what the whole sample of the same
// index reaches, and estimates do not depend on the thread count.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "models/diffusion.h"
#include "models/model_registry.h"
#include "models/lazy_diffusion.h"
#include "test_util.h"

namespace {

// A random graph with a few hubs, so that edge runs span many blocks, and
// edge weights drawn from `weights`.
std::unique_ptr<graph_t> hub_graph(int n, int m, unsigned seed, std::vector<float> weights) {
    std::mt19937 gen(seed);
    std::vector<std::pair<int, int>> edges;
    for (int i = 0; i < m; ++i) {
        const int u = gen() % 4 == 0 ? (int)(gen() % 5) : (int)(gen() % (unsigned)n);
        edges.push_back({u, (int)(gen() % (unsigned)n)});
    }
    std::unique_ptr<graph_t> g(graph_from_edges(n, edges));
    for (float& w : g->weight) w = weights[gen() % weights.size()];
    return g;
}

seed_list seeds_from(std::vector<int> ids) {
    seed_list s;
    s.ids = std::move(ids);
    return s;
}

}  // namespace

// Every count of blocks, around the 8- and 16-lane widths and the 64-block
// chunks, gives block by block what the one-block function gives.
TEST(LazyDiffusion, BatchedBlocksEqualSingleBlocks) {
    const sample_stream_key s(12345, 7);
    for (std::size_t count : {1u, 3u, 8u, 9u, 16u, 17u, 63u, 64u, 65u, 130u}) {
        std::vector<uint32_t> j(count), out(4 * count);
        for (std::size_t i = 0; i < count; ++i) j[i] = (uint32_t)(i * 7919u + (i % 3 == 0 ? 0xFFFFFFF0u : 0u));
        s.blocks(99, j.data(), count, out.data());
        for (std::size_t i = 0; i < count; ++i) {
            const auto b = s.block(99, j[i]);
            for (int l = 0; l < 4; ++l) ASSERT_EQ(out[4 * i + (std::size_t)l], b.v[l]) << count << " " << i << " " << l;
        }
    }
    // The numbers are 31-bit and depend on every part of the key and counter.
    const auto b = s.block(0, 0);
    for (uint32_t v : b.v) EXPECT_LT(v, 1u << 31);
    EXPECT_NE(b.v[0], sample_stream_key(12346, 7).block(0, 0).v[0]);
    EXPECT_NE(b.v[0], sample_stream_key(12345, 8).block(0, 0).v[0]);
    EXPECT_NE(b.v[0], s.block(1, 0).v[0]);
    EXPECT_NE(b.v[0], s.block(0, 1).v[0]);
}

// Sample k drawn lazily reaches exactly what the whole sample k (every edge
// drawn) reaches, and keeps exactly the whole sample's edges out of the
// vertices it reaches; the same for LT thresholds. So the algorithms on
// whole instances and the estimates see one stream.
TEST(LazyDiffusion, LazySampleEqualsWholeSampleOfTheSameIndex) {
    const std::unique_ptr<graph_t> g = hub_graph(300, 2000, 3, {0.05f, 0.2f, 0.6f});
    run_context ctx(1);
    const seed_list seeds = seeds_from({0, 17, 250});

    model_state ic = state_over(*g, ic_model());
    use_counter_stream(ic, 5);
    EXPECT_TRUE(ic.keep.kind == edge_param<uint32_t>::form::per_edge);  // not one limit for every edge
    const sample_stream_key s(5, 3);
    graph_t whole;
    for (uint32_t k = 0; k < 40; ++k) {
        uint64_t kept = 0;
        const int lazy = lazy_ic_reach(ctx, ic, s, k, seeds, &kept);
        draw_live_edge_graph_lazy(ctx, ic, s, k, whole);
        ASSERT_EQ((float)lazy, reach_spread(ctx, whole, seeds)) << k;
        // The kept edges out of the reached vertices: the reached set is
        // the closure of the seeds over the whole sample.
        std::vector<char> in((size_t)g->size, 0);
        std::vector<int> q(seeds.ids);
        for (int v : q) in[(size_t)v] = 1;
        uint64_t expect_kept = 0;
        for (size_t h = 0; h < q.size(); ++h)
            for (uint32_t e = whole.off[(size_t)q[h]]; e < whole.off[(size_t)q[h] + 1]; ++e) {
                ++expect_kept;
                const int t = (int)whole.target[e];
                if (!in[(size_t)t]) in[(size_t)t] = 1, q.push_back(t);
            }
        EXPECT_EQ(kept, expect_kept) << k;
        graph_credit(ctx.acct, whole);
    }

    std::unique_ptr<graph_t> lg = hub_graph(300, 900, 4, {0.0f, 0.1f, 0.3f});
    model_state lt = state_over(*lg, lt_model());
    use_counter_stream(lt, 5);
    std::vector<float> thr((size_t)lg->size);
    for (uint32_t k = 0; k < 40; ++k) {
        draw_thresholds_lazy(s, k, lg->size, thr.data());
        ASSERT_EQ((float)lazy_lt_reach(ctx, lt, s, k, seeds), threshold_spread(ctx, *lg, lt.weight, thr.data(), seeds))
            << k;
    }
}

// A lazy estimate gives the same counts and the same nominal accounting on
// any thread count, takes one estimate id, and leaves the run's C library
// generator untouched.
TEST(LazyDiffusion, EstimatesAreTheSameOnAnyThreadCount) {
    const std::unique_ptr<graph_t> g = hub_graph(3000, 40000, 9, {0.02f, 0.05f});
    for (const diffusion_model* kind : {&ic_model(), &lt_model()}) {
        model_state model = state_over(*g, *kind);
        use_counter_stream(model, 77);
        const seed_list seeds = seeds_from({1, 2, 3});
        std::vector<int> one, many;
        run_context c1(1), c6(6);
        sample_spreads(c1, model, seeds, 400, one);
        sample_spreads(c6, model, seeds, 400, many);
        EXPECT_EQ(one, many);
        EXPECT_EQ(c1.stats.memory_max, c6.stats.memory_max);
        EXPECT_EQ(c1.next_estimate, 1u);
        EXPECT_EQ(c6.next_estimate, 1u);
        const rng_t fresh = rng_default();
        EXPECT_EQ(0, std::memcmp(c6.rng.hist, fresh.hist, sizeof fresh.hist));
        // The next estimate has its own stream.
        std::vector<int> next;
        sample_spreads(c1, model, seeds, 400, next);
        EXPECT_NE(one, next);
    }
}
