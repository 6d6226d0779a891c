// The RR sets' in-edge sampling (jumps over runs of equal probability,
// thinning of the rest) against the plain search that draws for every
// in-edge: the same distribution of set sizes, of each vertex's membership
// and of each pair's, on small graphs under every kind of probabilities.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>

#include "models/model_registry.h"
#include "models/rr_sets.h"
#include "test_util.h"

namespace {

// Per-set statistics of a collection on n vertices: counts of each size, of
// each vertex and of each pair of vertices in a set.
struct rr_statistics {
    std::vector<double> size, member, pair;
    uint64_t sets = 0;
    explicit rr_statistics(int n) : size((size_t)n + 2), member((size_t)n), pair((size_t)n * n) {}
    void add(const int* ids, size_t k, int n) {
        ++sets;
        size[std::min(k, size.size() - 1)] += 1;
        for (size_t i = 0; i < k; ++i) {
            member[(size_t)ids[i]] += 1;
            for (size_t j = 0; j < k; ++j)
                if (ids[i] < ids[j]) pair[(size_t)ids[i] * n + ids[j]] += 1;
        }
    }
};

// The plain search: a uniform target, then one draw for every in-edge of
// every reached vertex, kept when below its limit.
rr_statistics plain_sets(const model_state& model, uint64_t count, unsigned seed) {
    const graph_store& g = model.graph;
    const int n = g.size;
    std::vector<std::vector<std::pair<int, uint32_t>>> in((size_t)n);
    for (int u = 0; u < n; ++u)
        for (uint32_t e = g.off[(size_t)u]; e < g.off[(size_t)u + 1]; ++e)
            in[g.target[e]].push_back({u, model.keep.at(g, e)});
    std::mt19937 gen(seed);
    rr_statistics st(n);
    std::vector<int> set;
    std::vector<char> seen((size_t)n);
    for (uint64_t i = 0; i < count; ++i) {
        std::fill(seen.begin(), seen.end(), 0);
        set.assign(1, (int)(gen() % (unsigned)n));
        seen[(size_t)set[0]] = 1;
        for (size_t q = 0; q < set.size(); ++q)
            for (auto [u, lim] : in[(size_t)set[q]])
                if ((gen() >> 1) < lim && !seen[(size_t)u]) seen[(size_t)u] = 1, set.push_back(u);
        st.add(set.data(), set.size(), n);
    }
    return st;
}

rr_statistics generated_sets(const model_state& model, uint64_t count, uint32_t seed,
                             rr_stream stream = rr_stream::philox) {
    run_context ctx(3);
    rr_collection R;
    generate_rr_sets(ctx, model, make_reverse_graph(model), seed, 0, 0, count, R, stream);
    rr_statistics st(model.graph.size);
    for (uint64_t s = 0; s < R.count(); ++s) st.add(R.ids.data() + R.off[s], R.off[s + 1] - R.off[s], model.graph.size);
    return st;
}

// Two frequencies out of independent samples differ by less than `sd`
// standard errors of their difference.
void expect_same_frequency(double a, uint64_t na, double b, uint64_t nb, double sd, const std::string& what) {
    const double pa = a / (double)na, pb = b / (double)nb;
    const double p = (a + b) / (double)(na + nb);
    const double se = std::sqrt(std::max(p * (1 - p), 1e-12) * (1.0 / (double)na + 1.0 / (double)nb));
    EXPECT_LT(std::fabs(pa - pb), sd * se + 1e-12) << what << ": " << pa << " against " << pb;
}

}  // namespace

TEST(RrSampling, SetsHaveTheDistributionOfThePlainPerEdgeDraw) {
    // Edge weights of each kind: equal per vertex (wc, uniform, certain
    // edges), three levels, and arbitrary ones with zeros and ones among them.
    struct row {
        const char* name;
        unsigned graph_seed;
        int n, m;
        std::function<float(std::mt19937&, int in_degree)> weight;
    };
    const row rows[] = {
        {"wc", 1, 12, 50, [](std::mt19937&, int d) { return 1.0f / (float)d; }},
        {"uniform 0.3", 2, 12, 45, [](std::mt19937&, int) { return 0.3f; }},
        {"certain", 3, 10, 14, [](std::mt19937&, int) { return 1.0f; }},
        {"trivalency", 4, 10, 60,
         [](std::mt19937& r, int) { return std::array<float, 3>{0.1f, 0.01f, 0.5f}[r() % 3]; }},
        {"arbitrary", 5, 11, 55,
         [](std::mt19937& r, int) {
             const unsigned k = r() % 8;
             return k == 0 ? 0.0f : k == 1 ? 1.0f : (float)(r() % 1000) / 1000.0f;
         }},
    };
    const uint64_t sets = 300000;
    for (const row& r : rows) {
        std::mt19937 gen(r.graph_seed);
        std::vector<std::pair<int, int>> e;
        for (int i = 0; i < r.m; ++i) e.push_back({(int)(gen() % (unsigned)r.n), (int)(gen() % (unsigned)r.n)});
        std::unique_ptr<graph_t> g(graph_from_edges(r.n, e));
        std::vector<int> in_degree((size_t)r.n);
        for (uint32_t t : g->target) ++in_degree[t];
        for (uint64_t x = 0; x < g->m(); ++x) g->weight[x] = r.weight(gen, in_degree[g->target[x]]);
        const model_state model = state_over(*g, ic_model());
        const rr_statistics b = plain_sets(model, sets, 8);
        for (const rr_stream stream : {rr_stream::philox, rr_stream::light}) {
            const rr_statistics a = generated_sets(model, sets, 7, stream);
            const std::string name = std::string(r.name) + (stream == rr_stream::light ? " (light)" : "");
            for (size_t k = 0; k < a.size.size(); ++k)
                expect_same_frequency(a.size[k], a.sets, b.size[k], b.sets, 5.0, name + " size " + std::to_string(k));
            for (int v = 0; v < r.n; ++v)
                expect_same_frequency(a.member[(size_t)v], a.sets, b.member[(size_t)v], b.sets, 5.0,
                                      name + " vertex " + std::to_string(v));
            for (size_t x = 0; x < a.pair.size(); ++x)
                expect_same_frequency(a.pair[x], a.sets, b.pair[x], b.sets, 5.0,
                                      name + " pair " + std::to_string(x / r.n) + "," + std::to_string(x % r.n));
        }
    }
}

// A fault the frequencies above would see: the search must be sensitive to
// the probabilities, so a model with every weight halved is told apart.
TEST(RrSampling, TheComparisonTellsDifferentProbabilitiesApart) {
    std::mt19937 gen(9);
    std::vector<std::pair<int, int>> e;
    for (int i = 0; i < 40; ++i) e.push_back({(int)(gen() % 10u), (int)(gen() % 10u)});
    std::unique_ptr<graph_t> g(graph_from_edges(10, e, 0.4f)), h(graph_from_edges(10, e, 0.3f));
    const model_state a = state_over(*g, ic_model()), b = state_over(*h, ic_model());
    const rr_statistics x = generated_sets(a, 100000, 3), y = plain_sets(b, 100000, 4);
    double mean_x = 0, mean_y = 0;
    for (size_t k = 0; k < x.size.size(); ++k) mean_x += (double)k * x.size[k], mean_y += (double)k * y.size[k];
    EXPECT_GT(mean_x / (double)x.sets - mean_y / (double)y.sets, 0.2);
}

// A set is a function of (random seed, collection, index) alone: any range
// of indices generates the same sets as the whole.
TEST(RrSampling, SetsDependOnTheirIndexAlone) {
    std::mt19937 gen(2);
    std::vector<std::pair<int, int>> e;
    for (int i = 0; i < 3000; ++i) e.push_back({(int)(gen() % 300u), (int)(gen() % 300u)});
    std::unique_ptr<graph_t> g(graph_from_edges(300, e));
    for (size_t k = 0; k < g->m(); ++k) g->weight[k] = (float)(gen() % 100) / 400.0f;
    const model_state model = state_over(*g, ic_model());
    const reverse_graph rev = make_reverse_graph(model);
    run_context one(1), many(5);
    for (const rr_stream stream : {rr_stream::philox, rr_stream::light}) {
        rr_collection whole, parts;
        generate_rr_sets(one, model, rev, 4, 2, 0, 5000, whole, stream);
        generate_rr_sets(many, model, rev, 4, 2, 0, 1234, parts, stream);
        generate_rr_sets(many, model, rev, 4, 2, 1234, 5000, parts, stream);
        EXPECT_EQ(whole.ids, parts.ids);
        EXPECT_EQ(whole.off, parts.off);
    }
}

// Light sets are rooted pass by pass: each n consecutive sets from a
// multiple of n take every vertex once as their root (a set's first id), in
// another order each pass, collection and random seed; a pass begun is a
// run of distinct roots.
TEST(RrSampling, LightSetsTakeEveryVertexOnceAPassAsRoot) {
    for (int n : {1, 2, 3, 64, 300, 1000}) {
        std::mt19937 gen(5);
        std::vector<std::pair<int, int>> e;
        for (int i = 0; i < 3 * n; ++i) e.push_back({(int)(gen() % (unsigned)n), (int)(gen() % (unsigned)n)});
        std::unique_ptr<graph_t> g(graph_from_edges(n, e, 0.2f));
        const model_state model = state_over(*g, ic_model());
        const reverse_graph rev = make_reverse_graph(model);
        run_context ctx(3);
        std::vector<std::vector<int>> orders;
        for (uint32_t seed : {1u, 2u})
            for (uint32_t collection : {0u, 1u}) {
                rr_collection R;
                generate_rr_sets(ctx, model, rev, seed, collection, 0, 3 * (uint64_t)n + n / 2 + 1, R, rr_stream::light);
                for (uint64_t pass = 0; pass <= 3; ++pass) {
                    std::vector<int> roots;
                    for (uint64_t i = pass * n; i < std::min<uint64_t>(R.count(), (pass + 1) * n); ++i)
                        roots.push_back(R.ids[R.off[i]]);
                    std::vector<int> sorted(roots);
                    std::sort(sorted.begin(), sorted.end());
                    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << n << " pass " << pass;
                    if (pass < 3) {
                        EXPECT_EQ((int)sorted.size(), n);
                        EXPECT_TRUE(sorted.empty() || (sorted.front() == 0 && sorted.back() == n - 1)) << n;
                        orders.push_back(roots);
                    }
                }
            }
        if (n < 64) continue;
        for (size_t a = 0; a < orders.size(); ++a)
            for (size_t b = a + 1; b < orders.size(); ++b) {
                EXPECT_NE(orders[a], orders[b]) << n << " " << a << " " << b;
            }
    }
}

// The reverse graph on any thread count is the plain transpose: each
// target's in-edges in the loaded order (under IC then stably by falling
// keep limit), with the model's values, on a uniform graph and on one whose
// edges mostly go to a few hubs and to the lowest ids.
TEST(RrSampling, TheReverseGraphIsThePlainTransposeOnAnyThreadCount) {
    struct row {
        const char* name;
        int n, m;
        bool skewed;
    };
    const row rows[] = {{"uniform", 3000, 40000, false}, {"hubs", 70000, 300000, true}, {"tiny", 5, 3, false}};
    for (const row& r : rows) {
        std::mt19937 gen(17);
        std::vector<std::pair<int, int>> e;
        for (int i = 0; i < r.m; ++i) {
            const int u = (int)(gen() % (unsigned)r.n);
            int v = (int)(gen() % (unsigned)r.n);
            if (r.skewed && gen() % 4 != 0) v = gen() % 2 ? (int)(gen() % 3u) : v % 1000;
            e.push_back({u, v});
        }
        std::unique_ptr<graph_t> g(graph_from_edges(r.n, e, 0.0f));
        for (size_t k = 0; k < g->m(); ++k) g->weight[k] = 0.05f * (float)(k % 7);
        for (const diffusion_model* kind : {&ic_model(), &lt_model()}) {
            const model_state model = state_over(*g, *kind);
            const bool live = kind == &ic_model();
            // The plain transpose: (source, value) per target in the loaded order.
            std::vector<std::vector<std::pair<int, double>>> in((size_t)r.n);
            for (int u = 0; u < r.n; ++u)
                for (uint32_t k = g->off[(size_t)u]; k < g->off[(size_t)u + 1]; ++k)
                    in[g->target[k]].push_back({u, live ? (double)model.keep.at(*g, k) : (double)g->weight[k]});
            if (live)
                for (auto& list : in)
                    std::stable_sort(list.begin(), list.end(), [](auto& x, auto& y) { return x.second > y.second; });
            for (int threads : {1, 3, 8, 16}) {
                run_context ctx(threads);
                const reverse_graph rev = make_reverse_graph(ctx, model);
                const std::string where = std::string(r.name) + " " + kind->name + " threads " + std::to_string(threads);
                ASSERT_NE(rev.off, nullptr) << where;
                ASSERT_EQ(rev.off[0], 0u) << where;
                ASSERT_EQ(rev.off[r.n], g->m()) << where;
                for (int v = 0; v < r.n; ++v) {
                    ASSERT_EQ(rev.off[(size_t)v + 1] - rev.off[(size_t)v], in[(size_t)v].size()) << where << " vertex " << v;
                    for (uint32_t k = rev.off[(size_t)v]; k < rev.off[(size_t)v + 1]; ++k) {
                        const auto& want = in[(size_t)v][k - rev.off[(size_t)v]];
                        const int source = live ? rev.live[k].src : rev.src[k];
                        const double value = live ? (double)rev.live[k].keep : (double)rev.weight[k];
                        ASSERT_EQ(source, want.first) << where << " vertex " << v;
                        ASSERT_EQ(value, want.second) << where << " vertex " << v;
                    }
                }
            }
        }
    }
}

// The light stream's sets are pinned: budget mode's and asti's records rest
// on them, so a faster search must draw every set as before, the same ids in
// the same order. A graph with in-degrees 0, 1, tabled ones and one above
// the tables (a hub), under each form of keep limit and the LT walk; the
// FNV-1a digest of the sets' ids and offsets.
TEST(RrSampling, LightSetsAreTheDrawsTheyWere) {
    const int n = 6000;
    std::mt19937 gen(23);
    std::vector<std::pair<int, int>> e;
    for (int i = 0; i < 5000; ++i) e.push_back({(int)(gen() % (unsigned)n), 0});  // the hub
    for (int i = 0; i < 30000; ++i) {
        const int v = 1 + (int)(gen() % 4000u), d = v % 3 ? 1 : 1 + (int)(gen() % 40u);  // many of in-degree 1
        for (int k = 0; k < d; ++k) e.push_back({(int)(gen() % (unsigned)n), v});
        if (e.size() > 60000) break;
    }
    std::unique_ptr<graph_t> g(graph_from_edges(n, e));
    run_context ctx(3);
    add_in_degrees(ctx, *g);
    for (size_t k = 0; k < g->m(); ++k) g->weight[k] = std::array<float, 4>{0.1f, 0.01f, 0.5f, 1.0f}[gen() % 4];
    struct row {
        const char* name;
        const diffusion_model& model;
        edge_weights rule;
        float p;
        uint32_t deadline;
        uint64_t digest;
    };
    const row rows[] = {
        {"ic wc", ic_model(), edge_weights::in_degree, 0.0f, NO_DEADLINE, 17967142142410827876ull},
        {"ic wc, deadline 2", ic_model(), edge_weights::in_degree, 0.0f, 2, 15747272715757103907ull},
        {"ic uniform 0.05", ic_model(), edge_weights::uniform, 0.05f, NO_DEADLINE, 8781462445248723046ull},
        {"ic uniform 0.6", ic_model(), edge_weights::uniform, 0.6f, NO_DEADLINE, 13028100220081002291ull},
        {"ic uniform 1", ic_model(), edge_weights::uniform, 1.0f, 3, 7103331363661668816ull},
        {"ic held", ic_model(), edge_weights::trivalency, 0.0f, NO_DEADLINE, 1852103356612682221ull},
        {"lt indegree", lt_model(), edge_weights::in_degree, 0.0f, NO_DEADLINE, 5845019126558288829ull},
        {"lt uniform 0.1", lt_model(), edge_weights::uniform, 0.1f, NO_DEADLINE, 1295025480004085423ull},
        {"lt held", lt_model(), edge_weights::column, 0.0f, NO_DEADLINE, 12009511466040946779ull},
    };
    for (const row& r : rows) {
        edge_values v;
        v.rule = r.rule;
        v.p = r.p;
        if (v.is_held()) {
            v = held_values(g->weight.data(), g->weight.size());
            v.rule = r.rule;
        }
        model_state model(*g, std::move(v), r.model);
        model.deadline = r.deadline;
        rr_collection R;
        generate_rr_sets(ctx, model, make_reverse_graph(model), 5, 3, 0, 10000, R, rr_stream::light);
        uint64_t h = 0xcbf29ce484222325ull;
        auto add = [&](uint64_t x) { h = (h ^ x) * 0x100000001b3ull; };
        for (int id : R.ids) add((uint64_t)id);
        for (uint64_t o : R.off) add(o);
        EXPECT_EQ(h, r.digest) << r.name << ": " << R.ids.size() << " ids";
    }
}
