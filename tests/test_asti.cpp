// Adaptive seed minimization: against the optimal adaptive policy on graphs
// small enough to enumerate, the residual mask against a rebuilt residual
// graph, realizations the same on any thread count, and the bad flags.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <sstream>
#include <map>
#include <random>
#include <tuple>

#include <nlohmann/json.hpp>

#include "algorithms/asti.h"
#include "models/model_registry.h"
#include "models/realization.h"
#include "models/rr_sets.h"
#include "test_util.h"

namespace {

using wedge = std::tuple<int, int, float>;  // source, target, probability or weight

graph_t weighted_graph(int n, const std::vector<wedge>& edges) {
    graph_t g;
    g.size = n;
    g.off.assign((size_t)n + 1, 0);
    g.head_v.assign((size_t)n, g_head_t{0.0f, 0});
    for (int u = 0; u < n; ++u) {
        for (const auto& [a, b, w] : edges)
            if (a == u) g.target.push_back((uint32_t)b), g.weight.push_back(w);
        g.off[(size_t)u + 1] = (uint32_t)g.target.size();
    }
    g.edge_n = (int)g.target.size();
    return g;
}

// The residual worlds of a tiny graph with the users of `removed` (a mask)
// influenced: each with its probability and the live in-edge choices (LT) or
// live edges (IC) among the others, as the users each residual user reaches.
struct world {
    double p;
    std::vector<std::vector<int>> out;  // live out-neighbours among the residual users
};

std::vector<world> residual_worlds(const graph_t& g, bool lt, unsigned removed) {
    const int n = g.size;
    std::vector<world> worlds{{1.0, std::vector<std::vector<int>>((size_t)n)}};
    for (int v = 0; v < n; ++v) {
        if (removed >> v & 1u) continue;
        // v's in-edges from residual users and their values.
        std::vector<std::pair<int, double>> in;
        double from_removed = 0.0;
        for (int u = 0; u < n; ++u)
            for (uint32_t e = g.off[(size_t)u]; e < g.off[(size_t)u + 1]; ++e)
                if (g.target[e] == (uint32_t)v) {
                    if (removed >> u & 1u)
                        from_removed += g.weight[e];
                    else
                        in.push_back({u, g.weight[e]});
                }
        std::vector<world> next;
        for (const world& w : worlds) {
            if (lt) {  // one in-neighbour or none, renormalised past the influenced ones
                double none = 1.0;
                for (const auto& [u, x] : in) {
                    world c = w;
                    c.p *= x / (1.0 - from_removed);
                    c.out[(size_t)u].push_back(v);
                    next.push_back(c);
                    none -= x / (1.0 - from_removed);
                }
                world c = w;
                c.p *= none;
                if (c.p > 1e-15) next.push_back(c);
            } else {  // every in-edge live or not
                for (unsigned mask = 0; mask < (1u << in.size()); ++mask) {
                    world c = w;
                    for (size_t i = 0; i < in.size(); ++i) {
                        const double x = in[i].second;
                        c.p *= (mask >> i & 1u) ? x : 1.0 - x;
                        if (mask >> i & 1u) c.out[(size_t)in[i].first].push_back(v);
                    }
                    if (c.p > 1e-15) next.push_back(c);
                }
            }
        }
        worlds = std::move(next);
    }
    return worlds;
}

unsigned reach(const world& w, int seed, unsigned removed) {
    unsigned seen = 1u << seed;
    std::vector<int> stack{seed};
    while (!stack.empty()) {
        const int u = stack.back();
        stack.pop_back();
        for (int v : w.out[(size_t)u])
            if (!((seen | removed) >> v & 1u)) seen |= 1u << v, stack.push_back(v);
    }
    return seen;
}

// The expected seeds of the optimal adaptive policy, one seed a batch: by
// enumeration over what is influenced so far.
double optimal_adaptive(const graph_t& g, bool lt, int J) {
    std::map<unsigned, double> memo;
    std::function<double(unsigned)> opt = [&](unsigned influenced) -> double {
        if (__builtin_popcount(influenced) >= J) return 0.0;
        auto it = memo.find(influenced);
        if (it != memo.end()) return it->second;
        const std::vector<world> worlds = residual_worlds(g, lt, influenced);
        double best = 1e9;
        for (int v = 0; v < g.size; ++v) {
            if (influenced >> v & 1u) continue;
            double e = 1.0;
            for (const world& w : worlds) e += w.p * opt(influenced | reach(w, v, influenced));
            best = std::min(best, e);
        }
        return memo[influenced] = best;
    };
    return opt(0);
}

std::vector<asti_realization> run_asti_on(run_context& ctx, const model_state& model, int J, asti_options o) {
    const selection_problem p{model, J, 0, o.random_seed, {}};
    return adaptive_seed_minimization(ctx, p, o).realizations;
}

double mean_seeds(const std::vector<asti_realization>& rs, double* stderr_out) {
    double s = 0.0, s2 = 0.0;
    for (const asti_realization& r : rs) s += (double)r.seeds.size(), s2 += (double)r.seeds.size() * r.seeds.size();
    const double n = (double)rs.size(), mean = s / n;
    *stderr_out = std::sqrt(std::max(0.0, (s2 - s * mean) / (n - 1.0)) / n);
    return mean;
}

struct tiny_case {
    const char* name;
    int n;
    std::vector<wedge> edges;
    bool lt;
    int J;
};

const std::vector<tiny_case>& tiny_cases() {
    static const std::vector<tiny_case> cases = {
        {"star ic", 5, {{0, 1, 0.5f}, {0, 2, 0.5f}, {0, 3, 0.5f}, {0, 4, 0.5f}}, false, 3},
        {"path ic", 4, {{0, 1, 0.6f}, {1, 2, 0.6f}, {2, 3, 0.6f}}, false, 3},
        {"two stars ic", 8, {{0, 1, 1.f}, {0, 2, 1.f}, {0, 3, 1.f}, {4, 5, 1.f}, {4, 6, 1.f}, {4, 7, 1.f}, {0, 4, 0.5f}},
         false, 8},
        {"two stars lt", 8,
         {{0, 1, 1.f}, {0, 2, 1.f}, {0, 3, 1.f}, {4, 5, 1.f}, {4, 6, 1.f}, {4, 7, 1.f}, {0, 4, 0.5f}}, true, 8},
        {"path lt", 4, {{0, 1, 0.6f}, {1, 2, 0.6f}, {2, 3, 0.6f}}, true, 3},
    };
    return cases;
}

}  // namespace

// No policy needs fewer seeds on average than the optimal adaptive one, and
// asti stays within its bound of it; over 800 realizations its mean is
// within four standard errors of the exact optimum.
TEST(Asti, WithinItsBoundOfTheOptimalAdaptivePolicy) {
    for (const tiny_case& c : tiny_cases()) {
        SCOPED_TRACE(c.name);
        const graph_t g = weighted_graph(c.n, c.edges);
        const model_state model = state_over(g, c.lt ? lt_model() : ic_model());
        const double opt = optimal_adaptive(g, c.lt, c.J);
        run_context ctx(4);
        asti_options o;
        o.realizations = 800;
        o.random_seed = 7;
        const std::vector<asti_realization> rs = run_asti_on(ctx, model, c.J, o);
        double se = 0.0;
        const double mean = mean_seeds(rs, &se);
        const double bound = std::pow(std::log((double)c.J) + 1.0, 2) / ((1.0 - std::exp(-1.0)) * (1.0 - o.epsilon));
        EXPECT_GE(mean, opt - 4.0 * se - 1e-9) << "opt " << opt;
        EXPECT_LE(mean, bound * opt) << "opt " << opt;
        // On graphs this small the best truncated spread is the optimal choice.
        EXPECT_NEAR(mean, opt, 4.0 * se);
        for (const asti_realization& r : rs) EXPECT_GE(r.influenced_after_each_batch.back(), c.J);
    }
}

// On the two stars joined by an edge of probability 1/2 the optimal policy
// seeds the first hub, then the second where the joining edge failed: 1.5
// seeds on average, and asti follows it in every realization.
TEST(Asti, TwoStarsFollowTheOptimalPolicyInEveryRealization) {
    for (bool lt : {false, true}) {
        const tiny_case& c = tiny_cases()[lt ? 3 : 2];
        const graph_t g = weighted_graph(c.n, c.edges);
        const model_state model = state_over(g, lt ? lt_model() : ic_model());
        EXPECT_NEAR(optimal_adaptive(g, lt, c.J), 1.5, 1e-12);
        run_context ctx(2);
        asti_options o;
        o.realizations = 400;
        const std::vector<asti_realization> rs = run_asti_on(ctx, model, c.J, o);
        int joined = 0;
        for (const asti_realization& r : rs) {
            ASSERT_FALSE(r.seeds.empty());
            EXPECT_EQ(r.seeds[0], 0);
            if (r.influenced_after_each_batch[0] == 8) {
                ++joined;
                EXPECT_EQ(r.seeds.size(), 1u);
            } else {
                EXPECT_EQ(r.influenced_after_each_batch[0], 4);
                EXPECT_EQ(r.seeds, (std::vector<int>{0, 4}));
                EXPECT_EQ(r.batch_of_each, (std::vector<int>{0, 1}));
                EXPECT_EQ(r.influenced_after_each_batch, (std::vector<int>{4, 8}));
            }
        }
        // The joining edge is live in about half the realizations (sd 10).
        EXPECT_NEAR(joined, 200, 45) << (lt ? "lt" : "ic");
    }
}

// A fixed seed order played in the same worlds: on the two stars, seeds 0
// then 4 need one seed exactly where asti's first batch reached everyone,
// and seed 4 alone never reaches the whole graph.
TEST(Asti, ComparisonPlaysTheSameRealizations) {
    for (bool lt : {false, true}) {
        const tiny_case& c = tiny_cases()[lt ? 3 : 2];
        const graph_t g = weighted_graph(c.n, c.edges);
        const model_state model = state_over(g, lt ? lt_model() : ic_model());
        run_context ctx(3);
        asti_options o;
        o.realizations = 60;
        o.random_seed = 9;
        const std::vector<asti_realization> rs = run_asti_on(ctx, model, c.J, o);
        const std::vector<int> needed = seeds_needed_per_realization(ctx, model, {0, 4}, c.J, 60, 9);
        ASSERT_EQ(needed.size(), 60u);
        for (size_t r = 0; r < rs.size(); ++r) EXPECT_EQ(needed[r], rs[r].influenced_after_each_batch[0] == 8 ? 1 : 2);
        for (int k : seeds_needed_per_realization(ctx, model, {4}, c.J, 60, 9)) EXPECT_EQ(k, -1);
    }
}

// A batch of b seeds goes out whole (the last one may be smaller, when fewer
// users are short than b), and every seed is a user not yet influenced.
TEST(Asti, BatchesHoldBSeedsOfUninfluencedUsers) {
    run_context ctx(3);
    std::mt19937 gen(3);
    std::vector<wedge> edges;
    for (int i = 0; i < 400; ++i) edges.push_back({(int)(gen() % 80), (int)(gen() % 80), 0.1f});
    const graph_t g = weighted_graph(80, edges);
    const model_state model = state_over(g, ic_model());
    for (int b : {1, 3, 5}) {
        asti_options o;
        o.batch = b;
        o.realizations = 20;
        const std::vector<asti_realization> rs = run_asti_on(ctx, model, 40, o);
        realization_observer world(model);
        std::vector<int> fresh;
        for (size_t x = 0; x < rs.size(); ++x) {
            const asti_realization& r = rs[x];
            const size_t batches = r.influenced_after_each_batch.size();
            ASSERT_EQ(r.batch_of_each.back() + 1, (int)batches);
            for (size_t k = 0; k + 1 < batches; ++k)
                EXPECT_EQ(std::count(r.batch_of_each.begin(), r.batch_of_each.end(), (int)k), b);
            // Replayed batch by batch in the same realization: the same counts.
            world.start(o.random_seed, (uint32_t)x);
            for (size_t k = 0, i = 0; k < batches; ++k) {
                const size_t first = i;
                for (; i < r.seeds.size() && r.batch_of_each[i] == (int)k; ++i)
                    EXPECT_FALSE(world.influenced(r.seeds[i])) << "seed " << r.seeds[i];
                world.observe(&r.seeds[first], i - first, fresh);
                EXPECT_EQ(world.influenced_count(), r.influenced_after_each_batch[k]);
            }
            EXPECT_GE(r.influenced_after_each_batch.back(), 40);
            if (batches > 1) {
                EXPECT_LT(r.influenced_after_each_batch[batches - 2], 40);
            }
        }
    }
}

// --max-rr-bytes bounds the RR sets a batch of several seeds holds: past
// it the run stops with a message naming the flag, rather than growing.
TEST(Asti, TheRrBytesCapStopsABatchThatWouldPassIt) {
    std::mt19937 gen(3);
    std::vector<wedge> edges;
    for (int i = 0; i < 400; ++i) edges.push_back({(int)(gen() % 80), (int)(gen() % 80), 0.1f});
    const graph_t g = weighted_graph(80, edges);
    const model_state model = state_over(g, ic_model());
    asti_options o;
    o.batch = 3;
    o.realizations = 2;
    o.max_rr_bytes = 2000;
    run_context ctx(1);
    try {
        run_asti_on(ctx, model, 40, o);
        ADD_FAILURE() << "no error";
    } catch (const error& e) {
        EXPECT_NE(std::string(e.what()).find("--max-rr-bytes"), std::string::npos) << e.what();
    }
    o.max_rr_bytes = 0;  // half the memory
    EXPECT_EQ(run_asti_on(ctx, model, 40, o).size(), 2u);
}

// The residual mask draws the multi-root RR sets of the graph rebuilt
// without the influenced users (under LT with the survivors' weights
// renormalised): each user's frequency in the sets and the mean set size
// agree within five standard errors.
TEST(Asti, ResidualMaskDrawsTheRebuiltResidualGraphsSets) {
    std::mt19937 gen(11);
    const int n = 9;
    std::vector<wedge> ic_edges, lt_edges;
    std::vector<double> in_weight((size_t)n, 0.0);
    for (int i = 0; i < 30; ++i) {
        const int u = (int)(gen() % n), v = (int)(gen() % n);
        if (u == v) continue;
        ic_edges.push_back({u, v, 0.15f + 0.1f * (float)(gen() % 6)});
        const float w = 0.05f + 0.05f * (float)(gen() % 4);
        if (in_weight[(size_t)v] + w <= 1.0) lt_edges.push_back({u, v, w}), in_weight[(size_t)v] += w;
    }
    const std::vector<int> removed = {2, 5, 7};
    for (bool lt : {false, true}) {
        SCOPED_TRACE(lt ? "lt" : "ic");
        const std::vector<wedge>& edges = lt ? lt_edges : ic_edges;
        const graph_t g = weighted_graph(n, edges);
        const model_state masked = state_over(g, lt ? lt_model() : ic_model());
        // The rebuilt residual graph, its users renumbered.
        std::vector<int> id((size_t)n, -1), back;
        for (int v = 0; v < n; ++v)
            if (std::find(removed.begin(), removed.end(), v) == removed.end()) id[(size_t)v] = (int)back.size(), back.push_back(v);
        std::vector<double> gone((size_t)n, 0.0);
        for (const auto& [u, v, w] : edges)
            if (id[(size_t)u] < 0) gone[(size_t)v] += w;
        std::vector<wedge> kept;
        for (const auto& [u, v, w] : edges)
            if (id[(size_t)u] >= 0 && id[(size_t)v] >= 0)
                kept.push_back({id[(size_t)u], id[(size_t)v], lt ? (float)(w / (1.0 - gone[(size_t)v])) : w});
        const graph_t r = weighted_graph((int)back.size(), kept);
        const model_state rebuilt = state_over(r, lt ? lt_model() : ic_model());
        const uint64_t sets = 40000;
        for (int roots : {1, 3}) {
            rr_collection A, B;
            residual_rr_sets(masked, removed, roots, 5, 9, sets, A);
            residual_rr_sets(rebuilt, {}, roots, 6, 9, sets, B);
            std::vector<double> fa((size_t)n, 0.0), fb((size_t)n, 0.0);
            for (int v : A.ids) {
                ASSERT_GE(id[(size_t)v], 0) << "a removed user in a set";
                fa[(size_t)v] += 1.0 / sets;
            }
            for (int v : B.ids) fb[(size_t)back[(size_t)v]] += 1.0 / sets;
            for (int v : back) {
                const double p = (fa[(size_t)v] + fb[(size_t)v]) / 2.0;
                EXPECT_NEAR(fa[(size_t)v], fb[(size_t)v], 5.0 * std::sqrt(2.0 * p * (1.0 - p) / sets) + 1e-9)
                    << "user " << v << ", roots " << roots;
            }
            EXPECT_NEAR((double)A.ids.size() / sets, (double)B.ids.size() / sets,
                        5.0 * std::sqrt(2.0 * (double)back.size() * back.size() / 4.0 / sets))
                << "roots " << roots;
        }
    }
}

// Where a vertex's in-edges share one keep limit (uniform probabilities, or
// wc's by in-degree) the residual search counts the kept ones from a table
// and places them: its multi-root sets have the frequencies of each user,
// of each pair of users and of each set size that a plain draw per residual
// in-edge gives, within five standard errors.
TEST(Asti, CountedKeptEdgesDrawThePlainSets) {
    struct row {
        const char* name;
        edge_weights rule;
        float p;
        int n, m, roots;
    };
    // Degrees past the table's counts (uniform 0.9 at high degree) jump instead.
    const row rows[] = {{"wc", edge_weights::in_degree, 0.0f, 12, 60, 1},  {"wc roots", edge_weights::in_degree, 0.0f, 12, 60, 3},
                        {"uniform 0.3", edge_weights::uniform, 0.3f, 11, 50, 2}, {"uniform 0.9", edge_weights::uniform, 0.9f, 9, 80, 1}};
    const std::vector<int> removed = {1, 4};
    const uint64_t sets = 200000;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::mt19937 gen(8);
        std::vector<std::pair<int, int>> e;
        for (int i = 0; i < r.m; ++i) e.push_back({(int)(gen() % (unsigned)r.n), (int)(gen() % (unsigned)r.n)});
        std::unique_ptr<graph_t> g(graph_from_edges(r.n, e));
        run_context one(1);
        add_in_degrees(one, *g);
        edge_values values;
        values.rule = r.rule;
        values.p = r.p;
        const model_state model(*g, values, ic_model());
        rr_collection A;
        residual_rr_sets(model, removed, r.roots, 5, 9, sets, A);
        // The plain draw: roots among the residual users, one draw per
        // in-edge from a residual user of every vertex reached.
        std::vector<int> residual;
        for (int v = 0; v < r.n; ++v)
            if (std::find(removed.begin(), removed.end(), v) == removed.end()) residual.push_back(v);
        std::vector<std::vector<std::pair<int, uint32_t>>> in((size_t)r.n);
        for (int u = 0; u < r.n; ++u)
            for (uint32_t x = g->off[(size_t)u]; x < g->off[(size_t)u + 1]; ++x)
                in[g->target[x]].push_back({u, model.keep.at(model.graph, x)});
        std::mt19937 plain(3);
        std::vector<double> fa((size_t)r.n * r.n, 0.0), fb((size_t)r.n * r.n, 0.0), sa((size_t)r.n + 1, 0.0),
            sb((size_t)r.n + 1, 0.0);
        auto tally = [&](const int* set, size_t size, std::vector<double>& pairs, std::vector<double>& sizes) {
            sizes[size] += 1.0;
            for (size_t i = 0; i < size; ++i)
                for (size_t j = 0; j < size; ++j) pairs[(size_t)set[i] * r.n + set[j]] += 1.0;
        };
        for (uint64_t s = 0; s < A.count(); ++s) tally(A.ids.data() + A.off[s], A.off[s + 1] - A.off[s], fa, sa);
        std::vector<int> set;
        std::vector<char> seen((size_t)r.n);
        for (uint64_t s = 0; s < sets; ++s) {
            std::fill(seen.begin(), seen.end(), 0);
            for (int v : removed) seen[(size_t)v] = 1;
            set.clear();
            for (int k = 0; k < r.roots; ++k) {
                const int v = residual[plain() % residual.size()];
                if (!seen[(size_t)v]) seen[(size_t)v] = 1, set.push_back(v);
            }
            for (size_t q = 0; q < set.size(); ++q)
                for (auto [u, lim] : in[(size_t)set[q]])
                    if ((plain() >> 1) < lim && !seen[(size_t)u]) seen[(size_t)u] = 1, set.push_back(u);
            tally(set.data(), set.size(), fb, sb);
        }
        auto same = [&](double a, double b, const std::string& what) {
            const double p = (a + b) / (2.0 * sets);
            EXPECT_LE(std::fabs(a - b) / sets, 5.0 * std::sqrt(std::max(p * (1 - p), 1e-12) * 2.0 / sets) + 1e-12)
                << what << ": " << a / sets << " against " << b / sets;
        };
        for (int v : removed) EXPECT_EQ(fa[(size_t)v * r.n + v], 0.0) << "a removed user in a set";
        for (size_t x = 0; x < fa.size(); ++x) same(fa[x], fb[x], "pair " + std::to_string(x / r.n) + "," + std::to_string(x % r.n));
        for (size_t k = 0; k < sa.size(); ++k) same(sa[k], sb[k], "size " + std::to_string(k));
    }
}

// Every realization is a function of the seed and its index: the same
// records on 1, 3 and 8 threads, other ones under another seed.
TEST(Asti, RealizationsAreTheSameOnAnyThreadCount) {
    std::mt19937 gen(5);
    std::vector<wedge> edges;
    for (int i = 0; i < 600; ++i) edges.push_back({(int)(gen() % 120), (int)(gen() % 120), 0.0f});
    for (bool lt : {false, true}) {
        graph_t g = weighted_graph(120, edges);
        std::vector<int> indeg(120, 0);
        for (uint32_t t : g.target) ++indeg[t];
        for (uint64_t e = 0; e < g.m(); ++e) g.weight[e] = 1.0f / (float)indeg[g.target[e]];
        const model_state model = state_over(g, lt ? lt_model() : ic_model());
        asti_options o;
        o.random_seed = 4;
        // 13 realizations run on threads of their own; 2 run one at a time,
        // each sampling on every thread.
        for (auto [batch, realizations] : {std::pair<int, uint32_t>{2, 13}, {2, 2}, {1, 2}}) {
            o.batch = batch;
            o.realizations = realizations;
            std::vector<std::vector<asti_realization>> runs;
            for (int threads : {1, 3, 8}) {
                run_context ctx(threads);
                runs.push_back(run_asti_on(ctx, model, 50, o));
            }
            for (size_t k = 1; k < runs.size(); ++k)
                for (size_t r = 0; r < runs[0].size(); ++r) {
                    EXPECT_EQ(runs[k][r].seeds, runs[0][r].seeds) << batch << " " << realizations;
                    EXPECT_EQ(runs[k][r].batch_of_each, runs[0][r].batch_of_each);
                    EXPECT_EQ(runs[k][r].influenced_after_each_batch, runs[0][r].influenced_after_each_batch);
                    EXPECT_EQ(runs[k][r].rr_sets, runs[0][r].rr_sets);
                }
        }
        o.batch = 2;
        o.realizations = 13;
        std::vector<std::vector<asti_realization>> runs;
        {
            run_context ctx(1);
            runs.push_back(run_asti_on(ctx, model, 50, o));
        }
        run_context ctx(2);
        o.random_seed = 5;
        const std::vector<asti_realization> other = run_asti_on(ctx, model, 50, o);
        int same = 0;
        for (size_t r = 0; r < other.size(); ++r) same += other[r].seeds == runs[0][r].seeds;
        EXPECT_LT(same, 13);
    }
}

// A bad flag stops quenor-select with status 1 and a message naming it.
TEST(Asti, BadFlagsAreRefusedNamingThem) {
    scratch_dir d;
    std::string edges;
    for (int v = 0; v < 9; ++v) edges += std::to_string(v) + " " + std::to_string(v + 1) + "\n";
    write_file(d.path / "chain.txt", edges);
    const std::vector<std::string> base = {"--graph", (d.path / "chain.txt").string(), "--model", "ic",
                                           "--algorithm", "asti"};
    struct row {
        std::vector<std::string> extra;
        const char* names;
    };
    const row rows[] = {
        {{"--target", "3", "--batch", "0"}, "--batch"},
        {{"--target", "3", "--realizations", "0"}, "--realizations"},
        {{"--target", "11"}, "--target"},
        {{"--target", "3", "--compare", "asti"}, "--compare"},
        {{"--target", "3", "--compare", "nothing"}, "--compare"},
        {{"--target", "3", "--compare", ""}, "--compare"},
        // A set per sample is no one set to try in the realizations.
        {{"--target", "3", "--samples", "5", "--compare", "full-coverage"}, "--compare: the algorithm full-coverage"},
        {{"--target", "3", "--samples", "5", "--compare", "instance-greedy"}, "--compare: the algorithm instance-greedy"},
        {{"--budget", "3"}, "--budget"},
    };
    for (const row& r : rows) {
        std::vector<std::string> args = base;
        args.insert(args.end(), r.extra.begin(), r.extra.end());
        const run_result res = run_program(QUENOR_SELECT_BIN, d.path, args);
        EXPECT_EQ(res.status, 1) << r.names << ": " << res.err;
        EXPECT_NE(res.err.find(r.names), std::string::npos) << res.err;
    }
    // --compare on a non-adaptive algorithm.
    std::vector<std::string> args = {"--graph", (d.path / "chain.txt").string(), "--model", "ic", "--algorithm",
                                     "ris", "--target", "3", "--compare", "ris"};
    const run_result res = run_program(QUENOR_SELECT_BIN, d.path, args);
    EXPECT_EQ(res.status, 1);
    EXPECT_NE(res.err.find("--compare"), std::string::npos) << res.err;
}

// The record: the realizations with their seeds by file id, the statistics
// of the seed counts and, with --compare ris, ris's seeds in each.
TEST(Asti, RecordHoldsTheRealizationsAndTheComparison) {
    scratch_dir d;
    std::string edges;
    for (int v = 0; v < 9; ++v) edges += std::to_string(10 * v + 100) + " " + std::to_string(10 * v + 110) + "\n";
    write_file(d.path / "chain.txt", edges);
    const std::string json = (d.path / "r.json").string();
    const run_result res = run_program(QUENOR_SELECT_BIN, d.path,
                                       {"--graph", (d.path / "chain.txt").string(), "--format", "edges", "--model",
                                        "ic", "--probabilities", "uniform:0.5", "--algorithm", "asti", "--target",
                                        "4", "--realizations", "30", "--compare", "ris", "--json", json,
                                        "--seeds-out", (d.path / "seeds.txt").string()});
    ASSERT_EQ(res.status, 0) << res.err;
    const nlohmann::json rec = nlohmann::json::parse(read_file(json));
    ASSERT_EQ(rec["realizations"].size(), 30u);
    // --seeds-out: the graph's line, then each realization's seeds on a line.
    std::istringstream lines(read_file(d.path / "seeds.txt"));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line.rfind("# graph:", 0), 0u) << line;
    std::getline(lines, line);
    EXPECT_EQ(line, "# realizations: 30, a seed set a line");
    std::vector<double> counts;
    int64_t sets = 0;
    for (const nlohmann::json& w : rec["realizations"]) {
        EXPECT_EQ(w["realization"].get<size_t>(), counts.size());
        for (uint64_t id : w["seeds"].get<std::vector<uint64_t>>()) EXPECT_EQ(id % 10, 0u);
        EXPECT_EQ(w["seeds"].size(), w["batch_of_each"].size());
        EXPECT_GE(w["influenced_after_each_batch"].back().get<int>(), 4);
        EXPECT_GE(w["selection_seconds"].get<double>(), 0.0);
        sets += w["rr_sets"].get<int64_t>();
        ASSERT_TRUE((bool)std::getline(lines, line));
        std::istringstream ids(line);
        EXPECT_EQ(std::vector<uint64_t>(std::istream_iterator<uint64_t>(ids), {}), w["seeds"].get<std::vector<uint64_t>>());
        counts.push_back((double)w["seeds"].size());
    }
    EXPECT_FALSE((bool)std::getline(lines, line)) << line;
    // quenor-evaluate takes one set: the file's realizations are not read as one.
    const run_result ev = run_program(QUENOR_EVALUATE_BIN, d.path,
                                      {"--graph", (d.path / "chain.txt").string(), "--format", "edges", "--model", "ic",
                                       "--probabilities", "uniform:0.5", "--seeds", (d.path / "seeds.txt").string(),
                                       "--samples", "100"});
    EXPECT_EQ(ev.status, 1);
    EXPECT_NE(ev.err.find("holds a seed set for each realization"), std::string::npos) << ev.err;
    EXPECT_EQ(rec["asti"]["rr_sets_drawn"].get<int64_t>(), sets);
    double mean = 0.0, squares = 0.0;
    for (double c : counts) mean += c / counts.size();
    for (double c : counts) squares += (c - mean) * (c - mean);
    // The run's seed count is the mean; no one realization's seeds stand for it.
    EXPECT_DOUBLE_EQ(rec["seed_count"].get<double>(), mean);
    EXPECT_DOUBLE_EQ(rec["seeds_mean"].get<double>(), mean);
    EXPECT_FALSE(rec.contains("seeds"));
    // The interval from Student's t at 29 degrees of freedom (2.0452).
    const double half = 2.045229642 * std::sqrt(squares / 29.0) / std::sqrt(30.0);
    EXPECT_NEAR(rec["seeds_ci"]["low"].get<double>(), mean - half, 1e-6);
    EXPECT_NEAR(rec["seeds_ci"]["high"].get<double>(), mean + half, 1e-6);
    EXPECT_EQ(rec["seeds_min"].get<double>(), *std::min_element(counts.begin(), counts.end()));
    EXPECT_EQ(rec["seeds_max"].get<double>(), *std::max_element(counts.begin(), counts.end()));
    EXPECT_EQ(rec["compare"]["algorithm"], "ris");
    EXPECT_EQ(rec["compare"]["seeds_needed"].size(), 30u);
    EXPECT_EQ(rec["compare"]["seeds"].size(), rec["compare"]["seed_count"].get<size_t>());
    EXPECT_NE(res.out.find("seeds: mean "), std::string::npos) << res.out;
}

// quenor-sweep runs asti once per batch size with the campaign's
// realizations, and its results carry the mean seeds with their interval,
// which the plot draws as error bars beside ris.
TEST(Asti, SweepRunsEachBatchAndThePlotDrawsItsInterval) {
    scratch_dir d;
    std::mt19937 gen(2);
    std::string g = "40 160\n";
    for (int i = 0; i < 160; ++i) g += std::to_string(gen() % 40) + " " + std::to_string(gen() % 40) + "\n";
    write_file(d.path / "g.txt", g);
    write_file(d.path / "c.campaign", "graph = g.txt\nselect = " + std::string(QUENOR_SELECT_BIN) +
                                          "\nalgorithms = ris asti\nmodels = ic\nprobabilities = uniform:0.2\n"
                                          "J = 6 12\nbatch = 1 3\nrealizations = 7\n");
    const run_result r = run_in(d.path, q(QUENOR_SWEEP_BIN) + " c.campaign");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = read_file(d.path / "c-runs" / "results.csv");
    const std::string header = text.substr(0, text.find('\n'));
    EXPECT_NE(header.find(",evaluated_reached,partial,batch,seeds_low,seeds_high"), std::string::npos) << header;
    int asti_rows = 0;
    std::istringstream lines(text.substr(text.find('\n') + 1));
    std::map<std::string, std::string> seeds_column;  // by "J b"
    for (std::string line; std::getline(lines, line);) {
        if (line.find(",asti,") == std::string::npos) continue;
        ++asti_rows;
        EXPECT_TRUE(line.find(",1,") != std::string::npos || line.find(",3,") != std::string::npos) << line;
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string x; std::getline(fields, x, ',');) f.push_back(x);
        ASSERT_GT(f.size(), 7u);
        seeds_column[f[5]] += f[7] + ";";
    }
    EXPECT_EQ(asti_rows, 4);  // two targets, two batch sizes
    // The CSV's seeds are the record's seed_count, the mean over the realizations.
    for (const char* dir : {"asti-ic-uniform0.2-seed1-J6-b1", "asti-ic-uniform0.2-seed1-J12-b3"}) {
        const nlohmann::json rec = nlohmann::json::parse(read_file(d.path / "c-runs" / "runs" / dir / "record.json"));
        EXPECT_EQ(rec["realizations"].size(), 7u) << dir;
        EXPECT_EQ(rec["seed_count"].get<double>(), rec["seeds_mean"].get<double>()) << dir;
        char mean[64];
        std::snprintf(mean, sizeof mean, "%.6g;", rec["seed_count"].get<double>());
        EXPECT_NE(seeds_column[std::to_string(rec["target"].get<int>())].find(mean), std::string::npos)
            << dir << ": " << mean;
    }
    const std::string python = QUENOR_PLOT_PYTHON;
    if (python.empty() || std::system(("'" + python + "' -c 'import matplotlib' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "no matplotlib for the plot script";
    const run_result p = run_in(d.path, "QUENOR_SELECT=" + q(QUENOR_SELECT_BIN) + " " + q(python) + " " +
                                            q(QUENOR_PLOT_SCRIPT) + " --describe c-runs/results.csv");
    ASSERT_EQ(p.status, 0) << p.err;
    // The seeds figure: an asti series per batch size, with error bars.
    int with_bars = 0;
    std::istringstream out(p.out);
    for (std::string line; std::getline(out, line);) {
        if (line.rfind("panel {", 0) != 0 || line.find("\"figure\": \"seeds\"") == std::string::npos) continue;
        const nlohmann::json panel = nlohmann::json::parse(line.substr(6));
        for (const nlohmann::json& s : panel["series"])
            if (s["label"].get<std::string>().rfind("asti, batch ", 0) == 0) with_bars += s["errorbars"].get<bool>();
    }
    EXPECT_EQ(with_bars, 2) << p.out;
}
