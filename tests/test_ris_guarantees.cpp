// What ris guarantees, against spreads computed exactly on tiny graphs: the
// certified seeds reach J itself, the slack rule (1 - S)·J, the budget mode's
// share of the brute-force optimum and its bounds, and the failure shares of
// the rounds adding up to less than delta. The exact binomial test against its
// terms summed.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "algorithms/ris.h"
#include "models/model_registry.h"
#include "test_util.h"

namespace {

// The exact spread of `seeds` under IC: every live-edge world weighed by its
// probability (the graph has few edges).
double exact_ic_spread(const graph_t& g, const std::vector<int>& seeds) {
    std::vector<std::pair<int, int>> e;
    std::vector<double> p;
    for (int u = 0; u < g.size; ++u)
        for (uint32_t k = g.off[(size_t)u]; k < g.off[(size_t)u + 1]; ++k)
            e.push_back({u, (int)g.target[k]}), p.push_back(std::min(1.0, std::max(0.0, (double)g.weight[k])));
    const size_t m = e.size();
    double total = 0;
    std::vector<char> on((size_t)g.size);
    for (uint64_t mask = 0; mask < (uint64_t)1 << m; ++mask) {
        double pr = 1;
        for (size_t i = 0; i < m; ++i) pr *= (mask >> i & 1) ? p[i] : 1 - p[i];
        if (pr == 0) continue;
        std::fill(on.begin(), on.end(), 0);
        for (int s : seeds) on[(size_t)s] = 1;
        for (bool more = true; more;) {
            more = false;
            for (size_t i = 0; i < m; ++i)
                if ((mask >> i & 1) && on[(size_t)e[i].first] && !on[(size_t)e[i].second]) on[(size_t)e[i].second] = 1, more = true;
        }
        int reach = 0;
        for (char c : on) reach += c;
        total += pr * reach;
    }
    return total;
}

// The exact spread under LT: every choice of at most one live in-edge per
// vertex (edge e with its weight), weighed by its probability.
double exact_lt_spread(const graph_t& g, const std::vector<int>& seeds) {
    const int n = g.size;
    std::vector<std::vector<std::pair<int, double>>> in((size_t)n);
    for (int u = 0; u < n; ++u)
        for (uint32_t k = g.off[(size_t)u]; k < g.off[(size_t)u + 1]; ++k)
            in[g.target[k]].push_back({u, (double)g.weight[k]});
    std::vector<int> pick((size_t)n, -1);  // -1: no edge
    double total = 0;
    std::function<void(int, double)> walk = [&](int v, double pr) {
        if (pr == 0) return;
        if (v == n) {
            std::vector<char> on((size_t)n, 0);
            for (int s : seeds) on[(size_t)s] = 1;
            for (bool more = true; more;) {
                more = false;
                for (int x = 0; x < n; ++x)
                    if (!on[(size_t)x] && pick[(size_t)x] >= 0 && on[(size_t)in[(size_t)x][(size_t)pick[(size_t)x]].first])
                        on[(size_t)x] = 1, more = true;
            }
            int reach = 0;
            for (char c : on) reach += c;
            total += pr * reach;
            return;
        }
        double rest = 1;
        for (size_t k = 0; k < in[(size_t)v].size(); ++k) {
            pick[(size_t)v] = (int)k;
            walk(v + 1, pr * in[(size_t)v][k].second);
            rest -= in[(size_t)v][k].second;
        }
        pick[(size_t)v] = -1;
        walk(v + 1, pr * std::max(rest, 0.0));
    };
    walk(0, 1.0);
    return total;
}

struct fixture {
    const char* name;
    std::unique_ptr<graph_t> graph;
    const diffusion_model* model;
    std::vector<int> targets;
};

std::vector<fixture> fixtures() {
    std::vector<fixture> f;
    // A star of 12 leaves at 0.3, a path at 0.5 (up to J = n: every node), the DAG 0 -> 2, 1 -> 2,
    // 2 -> 3, 0 -> 3 with column values, a small random graph under wc, and
    // the DAG under LT.
    std::vector<std::pair<int, int>> star, path, dag = {{0, 2}, {1, 2}, {2, 3}, {0, 3}}, rnd;
    for (int i = 1; i <= 12; ++i) star.push_back({0, i});
    for (int i = 0; i < 6; ++i) path.push_back({i, i + 1});
    std::mt19937 gen(3);
    for (int i = 0; i < 13; ++i) rnd.push_back({(int)(gen() % 8u), (int)(gen() % 8u)});
    f.push_back({"star", std::unique_ptr<graph_t>(graph_from_edges(13, star, 0.3f)), &ic_model(), {3, 5, 8}});
    f.push_back({"path", std::unique_ptr<graph_t>(graph_from_edges(7, path, 0.5f)), &ic_model(), {2, 3, 5, 7}});
    std::unique_ptr<graph_t> d(graph_from_edges(4, dag));
    for (uint64_t e = 0; e < d->m(); ++e) d->weight[e] = 0.5f;  // the edges of 0 listed first: 0 -> 2, 0 -> 3
    d->weight[0] = 0.3f, d->weight[1] = 0.2f, d->weight[2] = 0.9f, d->weight[3] = 0.6f;
    f.push_back({"dag column", std::move(d), &ic_model(), {2, 3}});
    std::unique_ptr<graph_t> r(graph_from_edges(8, rnd));
    std::vector<int> indeg(8);
    for (uint32_t t : r->target) ++indeg[t];
    for (uint64_t e = 0; e < r->m(); ++e) r->weight[e] = 1.0f / (float)indeg[r->target[e]];
    f.push_back({"random wc", std::move(r), &ic_model(), {2, 3, 5}});
    f.push_back({"dag lt", std::unique_ptr<graph_t>(graph_from_edges(4, dag, 0.5f)), &lt_model(), {2, 3}});
    return f;
}

double exact_spread(const fixture& f, const std::vector<int>& seeds) {
    return f.model == &lt_model() ? exact_lt_spread(*f.graph, seeds) : exact_ic_spread(*f.graph, seeds);
}

}  // namespace

// The seeds' exact spread reaches J itself in every run but a share of at
// most delta (here: none out of the runs, the bound being conservative),
// and the slack rule's reaches (1 - S)·J.
TEST(RisGuarantees, CertifiedSeedsReachTheTargetOnExactSpreads) {
    const double delta = 0.05;
    int runs = 0, short_of_target = 0;
    for (const fixture& f : fixtures()) {
        const model_state model = state_over(*f.graph, *f.model);
        for (int J : f.targets)
            for (uint32_t seed = 1; seed <= 6; ++seed)
                for (double slack : {0.0, 0.2}) {
                    run_context ctx(2);
                    ris_options o;
                    o.delta = delta;
                    o.target_slack = slack;
                    o.random_seed = seed;
                    const ris_result r = seed_minimization_ris(ctx, selection_problem{model, J, 1}, o);
                    const std::string where = std::string(f.name) + " J " + std::to_string(J) + " seed " +
                                              std::to_string(seed) + " slack " + std::to_string(slack);
                    ASSERT_TRUE(r.result.target_reached) << where;
                    const double exact = exact_spread(f, r.result.seeds);
                    EXPECT_GE(r.lower_bound, (1 - slack) * J) << where;
                    ++runs;
                    if (exact < (1 - slack) * J) ++short_of_target;
                    // The record's last round is the answer.
                    EXPECT_EQ(r.rounds.back().seeds, r.result.seed_count) << where;
                    EXPECT_EQ(r.rounds.back().lower_bound, r.lower_bound) << where;
                }
    }
    EXPECT_EQ(short_of_target, 0) << "of " << runs;
}

// Every check's failure share is distinct and they add up to less than
// delta, however many rounds the run takes.
TEST(RisGuarantees, TheRoundsFailureSharesAddUpToLessThanDelta) {
    std::mt19937 gen(5);
    std::vector<std::pair<int, int>> e;
    for (int i = 0; i < 3000; ++i) e.push_back({(int)(gen() % 500u), (int)(gen() % 500u)});
    std::unique_ptr<graph_t> g(graph_from_edges(500, e, 0.05f));
    const model_state model = state_over(*g, ic_model());
    for (uint64_t start : {16, 64, 0}) {
        run_context ctx(3);
        ris_options o;
        o.initial_theta = start;
        o.delta = 0.01;
        const ris_result r = seed_minimization_ris(ctx, selection_problem{model, 120, 1}, o);
        double sum = 0;
        for (const ris_round& x : r.rounds) sum += x.delta;
        EXPECT_LT(sum, o.delta) << start;
        for (size_t i = 1; i < r.rounds.size(); ++i)
            EXPECT_TRUE(r.rounds[i].theta != r.rounds[i - 1].theta ||
                        r.rounds[i].check_theta != r.rounds[i - 1].check_theta)
                << start << " round " << i;
        if (start == 16) {
            EXPECT_GE(r.rounds.size(), 2u);
        }
    }
}

// Budget mode against brute force: the K seeds' exact spread is at least
// (1 - 1/e - epsilon) of the best K-set's, the record's upper bound is at
// least the optimum and its lower bound at most the seeds' spread, and a
// certified run's ratio is what it claims.
TEST(RisGuarantees, BudgetModeAgainstBruteForce) {
    const double e1 = 1 - std::exp(-1.0);
    for (const fixture& f : fixtures()) {
        const model_state model = state_over(*f.graph, *f.model);
        const int n = f.graph->size;
        for (int K : {1, 2, 3}) {
            double best = 0;
            for (unsigned mask = 0; mask < (1u << n); ++mask) {
                if (__builtin_popcount(mask) != K) continue;
                std::vector<int> s;
                for (int v = 0; v < n; ++v)
                    if (mask >> v & 1) s.push_back(v);
                best = std::max(best, exact_spread(f, s));
            }
            for (uint32_t seed : {1u, 2u}) {
                run_context ctx(2);
                ris_options o;
                o.budget = K;
                o.delta = 0.05;
                o.random_seed = seed;
                const ris_result r = seed_minimization_ris(ctx, selection_problem{model, 0, 1}, o);
                const std::string where = std::string(f.name) + " K " + std::to_string(K);
                ASSERT_EQ(r.result.seeds.size(), (size_t)K) << where;
                const double exact = exact_spread(f, r.result.seeds);
                EXPECT_GE(exact, (e1 - o.epsilon) * best) << where;
                EXPECT_GE(exact, 0.9 * best) << where;  // greedy on these is near the optimum
                EXPECT_GE(r.upper_bound, best * (1 - 1e-9)) << where;
                EXPECT_LE(r.lower_bound, exact * (1 + 1e-9)) << where;
                if (r.result.target_reached) {
                    EXPECT_GE(r.lower_bound / r.upper_bound, e1 - o.epsilon) << where;
                }
            }
        }
    }
}

// The binomial tail against its sum term by term, the certifying count as
// the least count whose tail at J / n is at most delta, and the exact lower
// bound at the tail's edge; the exact test needs no more sets than the
// Chernoff-type bound and never certifies what that bound calls far short.
TEST(RisGuarantees, TheExactBinomialTestAgainstTheSumOfItsTerms) {
    auto summed_tail = [](uint64_t k, uint64_t trials, double p) {
        long double sum = 0;
        for (uint64_t i = k; i <= trials; ++i)
            sum += std::exp(std::lgamma((long double)trials + 1) - std::lgamma((long double)i + 1) -
                            std::lgamma((long double)(trials - i) + 1) + (long double)i * std::log((long double)p) +
                            (long double)(trials - i) * std::log1p(-(long double)p));
        return (double)sum;
    };
    struct row {
        uint64_t trials;
        double p;
    };
    const row rows[] = {{10, 0.3}, {200, 0.01}, {1000, 0.05}, {3000, 0.5}, {2500, 0.97}, {4000, 0.002}};
    for (const row& r : rows) {
        for (uint64_t k = 0; k <= r.trials; k += std::max<uint64_t>(1, r.trials / 97)) {
            const double want = summed_tail(k, r.trials, r.p), got = binomial_tail(k, r.trials, r.p);
            EXPECT_NEAR(got, want, 1e-10 + 1e-8 * want) << r.trials << " " << r.p << " k " << k;
        }
        const int n = 1000;
        for (double delta : {0.7, 1e-2, 1e-6}) {
            const double spread = r.p * n;
            const uint64_t c = certifying_coverage(spread, r.trials, n, delta);
            const std::string where = std::to_string(r.trials) + " " + std::to_string(r.p) + " " + std::to_string(delta);
            if (c <= r.trials) {
                EXPECT_LE(summed_tail(c, r.trials, r.p), delta * (1 + 1e-6)) << where;
                // At c the bound certifies the spread; one set fewer does not.
                EXPECT_GE(spread_lower_bound_exact(c, r.trials, n, delta, spread), spread) << where;
                EXPECT_LT(spread_lower_bound_exact(c - 1, r.trials, n, delta), spread * (1 + 1e-9)) << where;
                const double lb = spread_lower_bound_exact(c + 3 < r.trials ? c + 3 : c, r.trials, n, delta);
                EXPECT_NEAR(binomial_tail(c + 3 < r.trials ? c + 3 : c, r.trials, lb / n), delta, 1e-3 * delta) << where;
            }
            if (c > 0) {
                EXPECT_GT(summed_tail(c - 1, r.trials, r.p), delta * (1 - 2e-4)) << where;
            }
            // Where the Chernoff-type bound certifies the spread, so does the exact test.
            for (uint64_t k = 0; k <= r.trials; k += std::max<uint64_t>(1, r.trials / 50))
                if (spread_lower_bound(k, r.trials, n, delta) >= spread) {
                    EXPECT_GE(k, c) << where << " k " << k;
                }
        }
    }
}
