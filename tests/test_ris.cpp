// Reverse influence sampling: RR sets against forward samples, the coverage
// greedy against the best cover, the doubling check, and the memory cap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "algorithms/coverage_greedy.h"
#include "algorithms/ris.h"
#include "models/model_registry.h"
#include "core/errors.h"
#include "models/evaluation.h"
#include "models/lazy_diffusion.h"
#include "models/rr_sets.h"
#include <nlohmann/json.hpp>

#include "test_util.h"

namespace {

// A random graph with its in-degrees, its edges' values under a setting
// and the same values as its own weights.
struct model_graph {
    std::unique_ptr<graph_t> g;
    weight_setting w;
    // The model over the values held per edge (the graph's weights), on the
    // C library stream.
    model_state state(const diffusion_model& m) const { return state_over(*g, m); }
    // The model as loading makes it: the values by the setting's formula
    // (uniform, in-degree) or held, on the stream the setting keeps (the
    // counter-based one keyed by `seed` unless the setting ties with Quenor 1).
    model_state loaded_state(const diffusion_model& m, uint32_t seed) const {
        edge_values v = held_values(g->weight.data(), g->m());
        if (!drawn_level(w.rule)) {
            v = edge_values();
            v.rule = w.rule;
            v.p = w.p;
        }
        model_state s(*g, std::move(v), m);
        if (!m.keeps_c_library_stream(w)) use_counter_stream(s, seed);
        return s;
    }
};

// A random graph whose edges get values by `w` as loading gives them: a
// formula's over the graph's in-degrees (uniform, in-degree), or drawn from
// ctx's generator one per edge in file order (the forward order here).
model_graph random_model_graph(int n, int m, unsigned seed, const weight_setting& w, run_context& ctx) {
    std::mt19937 gen(seed);
    std::vector<std::pair<int, int>> e;
    for (int i = 0; i < m; ++i) e.push_back({(int)(gen() % (unsigned)n), (int)(gen() % (unsigned)n)});
    model_graph r;
    r.g.reset(graph_from_edges(n, e, 0.0f));
    r.w = w;
    graph_t& g = *r.g;
    add_in_degrees(ctx, g);
    if (const level_fn level = drawn_level(w.rule)) {
        rng_generate(ctx.rng, g.m(), [&](uint64_t k, uint32_t draw) { g.weight[k] = level(draw_to_unit(draw)); });
    } else {
        edge_values v;
        v.rule = w.rule;
        v.p = w.p;
        for (uint64_t k = 0; k < g.m(); ++k) g.weight[k] = v.at(g, k);
    }
    return r;
}

}  // namespace

// n · Pr[an RR set meets S] is the spread of S: the RR estimate and the
// forward estimate agree within a few standard errors, over values held per
// edge and over the model as loading makes it.
TEST(Ris, RrSetsEstimateTheForwardSpread) {
    struct row {
        const char* name;
        weight_setting w;
        const diffusion_model* kind;
    };
    const row rows[] = {
        {"ic uniform", weight_setting{edge_weights::uniform, 0.15f}, &ic_model()},
        {"ic wc", weight_setting{edge_weights::in_degree}, &ic_model()},
        {"ic trivalency", weight_setting{edge_weights::trivalency}, &ic_model()},
        {"lt indegree", weight_setting{edge_weights::in_degree}, &lt_model()},
    };
    for (const row& r : rows) {
        run_context ctx(4);
        const model_graph mg = random_model_graph(60, 300, 9, r.w, ctx);
        for (bool loaded : {false, true}) {
            const model_state model = loaded ? mg.loaded_state(*r.kind, 21) : mg.state(*r.kind);
            const std::string name = std::string(r.name) + (loaded ? " as loaded" : " held");
            seed_list seeds;
            seeds.ids = {0, 5, 7};
            const spread_statistics fwd = evaluate_seed_set(ctx, model, seeds, 40000, 0.95);
            rr_collection R;
            generate_rr_sets(ctx, model, make_reverse_graph(model), 11, 0, 0, 200000, R);
            uint64_t hit = 0;
            for (uint64_t s = 0; s < R.count(); ++s)
                for (uint64_t k = R.off[s]; k < R.off[s + 1]; ++k)
                    if (R.ids[k] == 0 || R.ids[k] == 5 || R.ids[k] == 7) {
                        ++hit;
                        break;
                    }
            const double p = (double)hit / (double)R.count();
            const double rr = 60.0 * p, rr_se = 60.0 * std::sqrt(p * (1 - p) / (double)R.count());
            EXPECT_LT(std::fabs(rr - fwd.mean), 4.0 * std::hypot(rr_se, fwd.std_error))
                << name << ": " << rr << " " << fwd.mean;
        }
    }
}

// On tiny collections the greedy needs no fewer seeds than the best cover
// and no more than the best times H(largest set count), and each of its
// steps covers the most new sets.
TEST(Ris, CoverageGreedyAgainstTheBestCover) {
    std::mt19937 gen(5);
    for (int trial = 0; trial < 200; ++trial) {
        const int n = 6, sets = 10;
        rr_collection R;
        for (int s = 0; s < sets; ++s) {
            std::vector<int> members;
            for (int v = 0; v < n; ++v)
                if (gen() % 3 == 0) members.push_back(v);
            if (members.empty()) members.push_back((int)(gen() % n));
            R.ids.insert(R.ids.end(), members.begin(), members.end());
            R.off.push_back(R.ids.size());
        }
        const uint64_t needed = 1 + gen() % sets;
        std::vector<uint64_t> after;
        const std::vector<int> greedy = greedy_max_coverage(R, n, needed, after);
        auto covered = [&](unsigned mask) {
            uint64_t c = 0;
            for (int s = 0; s < sets; ++s)
                for (uint64_t k = R.off[s]; k < R.off[s + 1]; ++k)
                    if (mask >> R.ids[k] & 1) {
                        ++c;
                        break;
                    }
            return c;
        };
        int best = n + 1, degree = 0;
        for (unsigned mask = 0; mask < (1u << n); ++mask)
            if (covered(mask) >= needed) best = std::min(best, __builtin_popcount(mask));
        for (int v = 0; v < n; ++v) degree = std::max(degree, (int)covered(1u << v));
        double harmonic = 0;
        for (int i = 1; i <= degree; ++i) harmonic += 1.0 / i;
        ASSERT_GE(after.back(), needed) << trial;
        EXPECT_GE((int)greedy.size(), best) << trial;
        EXPECT_LE((double)greedy.size(), best * harmonic + 1e-9) << trial;
        unsigned chosen = 0;
        for (size_t i = 0; i < greedy.size(); ++i) {
            for (int v = 0; v < n; ++v) {
                if (!(chosen >> v & 1)) {
                    EXPECT_LE(covered(chosen | 1u << v), after[i]) << trial << " step " << i;
                }
            }
            chosen |= 1u << greedy[i];
            EXPECT_EQ(covered(chosen), after[i]) << trial;
        }
    }
}

// Too few RR sets cannot pass the check: the collections grow, each failed
// round at least doubling one of them, until the lower bound reaches J
// itself, and the seeds then do reach it.
TEST(Ris, UnderSampledAnswersFailTheCheckAndGrow) {
    run_context ctx(4);
    const model_graph mg = random_model_graph(400, 2400, 3, weight_setting{edge_weights::in_degree}, ctx);
    const model_state model = mg.state(ic_model());
    ris_options o;
    o.initial_theta = 16;
    const ris_result r = seed_minimization_ris(ctx, selection_problem{model, 60, 1}, o);
    ASSERT_GE(r.rounds.size(), 2u);
    EXPECT_LT(r.rounds[0].lower_bound, 60);
    for (size_t i = 1; i < r.rounds.size(); ++i) {
        EXPECT_GE(r.rounds[i].theta, r.rounds[i - 1].theta);
        EXPECT_GE(r.rounds[i].check_theta, r.rounds[i - 1].check_theta);
        EXPECT_TRUE(r.rounds[i].theta >= 2 * r.rounds[i - 1].theta ||
                    r.rounds[i].check_theta >= 2 * r.rounds[i - 1].check_theta) << i;
    }
    EXPECT_TRUE(r.result.target_reached);
    EXPECT_GE(r.lower_bound, 60);
    EXPECT_EQ(r.result.seeds.size(), r.result.spread_after_each.size());
    seed_list seeds;
    seeds.ids = r.result.seeds;
    const spread_statistics check = evaluate_seed_set(ctx, model, seeds, 20000, 0.95);
    EXPECT_GE(check.mean + 3 * check.std_error, 60);
}

TEST(Ris, TheRrSetsFitTheCapOrTheRunStopsNamingIt) {
    run_context ctx(2);
    const model_graph mg = random_model_graph(300, 3000, 4, weight_setting{edge_weights::uniform, 0.5f}, ctx);
    const model_state model = mg.state(ic_model());
    ris_options o;
    o.max_rr_bytes = 100000;
    try {
        seed_minimization_ris(ctx, selection_problem{model, 200, 1}, o);
        FAIL() << "no error";
    } catch (const quenor::error& e) {
        EXPECT_NE(std::string(e.what()).find("--max-rr-bytes 100000"), std::string::npos) << e.what();
    }
}

TEST(Ris, TheRunIsTheSameOnAnyThreadCount) {
    // The seeds and coverage estimates under both models, on `threads` threads.
    auto run = [](int threads) {
        run_context ctx(threads);
        const model_graph mg = random_model_graph(500, 4000, 6, weight_setting{edge_weights::in_degree}, ctx);
        std::vector<float> out;
        for (const diffusion_model* kind : {&ic_model(), &lt_model()}) {
            const model_state model = mg.state(*kind);
            const ris_result r = seed_minimization_ris(ctx, selection_problem{model, 80, 1}, ris_options{});
            for (size_t i = 0; i < r.result.seeds.size(); ++i) {
                out.push_back((float)r.result.seeds[i]);
                out.push_back(r.result.spread_after_each[i]);
            }
            out.push_back((float)r.lower_bound);
        }
        return out;
    };
    const std::vector<float> one = run(1);
    EXPECT_GT(one.size(), 4u);
    for (int threads : {3, 8}) EXPECT_EQ(run(threads), one) << threads;
}

// quenor-select's budget mode: ris answers it with the bounds and the
// instance's ratio in the record, the same on any thread count; an
// algorithm that answers a target only rejects it, and one of --target or
// --budget is needed.
TEST(Ris, BudgetModeOfQuenorSelect) {
    scratch_dir d;
    std::mt19937 gen(4);
    std::string text = "300 2000\n";
    for (int i = 0; i < 2000; ++i) text += std::to_string(gen() % 300) + " " + std::to_string(gen() % 300) + "\n";
    write_file(d.path / "g.txt", text);
    const std::vector<std::string> args = {"--graph", "g.txt", "--model", "ic", "--probabilities", "wc",
                                           "--algorithm", "ris", "--budget", "5", "--json", "rec.json"};
    std::string one;
    for (const char* threads : {"1", "3"}) {
        std::vector<std::string> a = args;
        a.insert(a.end(), {"--threads", threads});
        const run_result r = run_program(QUENOR_SELECT_BIN, d.path, a);
        ASSERT_EQ(r.status, 0) << r.err;
        nlohmann::json rec = nlohmann::json::parse(read_file(d.path / "rec.json"));
        EXPECT_EQ(rec["budget"], 5);
        EXPECT_FALSE(rec.contains("target"));
        EXPECT_EQ(rec["seed_count"], 5);
        const nlohmann::json& x = rec["ris"];
        EXPECT_EQ(x["budget"], 5);
        EXPECT_LE(x["lower_bound"].get<double>(), x["upper_bound"].get<double>());
        EXPECT_NEAR(x["approximation"].get<double>(), x["lower_bound"].get<double>() / x["upper_bound"].get<double>(), 1e-12);
        if (rec["target_reached"].get<bool>()) {
            EXPECT_GE(x["approximation"].get<double>(), 1 - std::exp(-1.0) - 0.1);
        }
        for (const char* k : {"cpu_seconds", "wall_seconds", "peak_rss_bytes", "threads", "command_line", "phases", "provenance"})
            rec.erase(k);
        if (one.empty())
            one = rec.dump();
        else
            EXPECT_EQ(rec.dump(), one);
    }
    run_result r = run_program(QUENOR_SELECT_BIN, d.path,
                               {"--graph", "g.txt", "--model", "ic", "--algorithm", "instance-greedy", "--budget", "5"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("--budget"), std::string::npos) << r.err;
    r = run_program(QUENOR_SELECT_BIN, d.path, {"--graph", "g.txt", "--model", "ic", "--algorithm", "ris"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("--target or --budget"), std::string::npos) << r.err;
}

// Budget mode's rounds, on a graph where the greedy of a budget of 20
// overfits its first certified sets.
TEST(Ris, BudgetModeSizesTheSelectionByItsOverfitAndTheCheckByItsPrecision) {
    scratch_dir d;
    std::mt19937 gen(4);
    std::string text = "2000 12000\n";
    for (int i = 0; i < 12000; ++i) text += std::to_string(gen() % 2000) + " " + std::to_string(gen() % 2000) + "\n";
    write_file(d.path / "g.txt", text);
    const run_result r = run_program(QUENOR_SELECT_BIN, d.path,
                                     {"--graph", "g.txt", "--model", "ic", "--probabilities", "wc", "--algorithm",
                                      "ris", "--budget", "20", "--json", "rec.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json rec = nlohmann::json::parse(read_file(d.path / "rec.json"));
    const nlohmann::json& x = rec["ris"];
    // Each round jumps toward the selection's sets at which its greedy
    // overfits them by epsilon/2 and the check's at which its error is 2.5%
    // of its estimate, at most 8 times a collection at once; the run ends
    // on a certified round that asks neither for more, or 3 rounds after
    // the first that certifies.
    const nlohmann::json& rounds = x["rounds"];
    auto certified = [](const nlohmann::json& r) {
        return r["lower_bound"].get<double>() / r["upper_bound"].get<double>() >= 1 - std::exp(-1.0) - 0.1;
    };
    auto overfit = [](const nlohmann::json& r) {
        return r["estimate"].get<double>() / r["check_estimate"].get<double>() - 1.0;
    };
    auto relative_error = [](const nlohmann::json& r) {
        const double q = r["check_estimate"].get<double>() / 2000.0;
        return std::sqrt((1 - q) / (q * r["check_theta"].get<double>()));
    };
    int after_certified = -1;
    for (size_t i = 0; i + 1 < rounds.size(); ++i) {
        const nlohmann::json &a = rounds[i], &b = rounds[i + 1];
        for (const char* size : {"theta", "check_theta"}) {
            EXPECT_GE(b[size].get<int64_t>(), a[size].get<int64_t>()) << i << size;
            EXPECT_LE(b[size].get<int64_t>(), 8 * a[size].get<int64_t>()) << i << size;
        }
        EXPECT_GT(b["theta"].get<int64_t>() + b["check_theta"].get<int64_t>(),
                  a["theta"].get<int64_t>() + a["check_theta"].get<int64_t>()) << i;
        if (certified(a)) ++after_certified;
    }
    EXPECT_LE(after_certified, 2);
    const nlohmann::json& last = rounds.back();
    EXPECT_TRUE(certified(last)) << last.dump();
    EXPECT_LE(relative_error(last), 0.025) << last.dump();
    // The fixture's greedy overfits its sets at first; the last round's
    // sets hold it near epsilon/2 (within the check's noise).
    EXPECT_GT(overfit(rounds.front()), 0.5) << rounds.dump();
    EXPECT_LT(overfit(last), 0.05 + 3 * relative_error(last)) << rounds.dump();
    EXPECT_NEAR(rec["spread"].get<double>(), rounds.back()["check_estimate"].get<double>(), 1e-9);
}

// Where the spread grows almost one for one with the seeds, a greedy on few
// sets overfits them: a pass whose selection estimate runs more than
// epsilon above the check's is taken again on twice the selection's sets,
// and the final answer, with fewer seeds, still reaches J when evaluated.
TEST(Ris, APassOfAnOverfittingGreedyIsTakenAgainOnMoreSets) {
    run_context ctx(4);
    const model_graph mg = random_model_graph(3000, 12000, 8, weight_setting{edge_weights::uniform, 0.02f}, ctx);
    const model_state model = mg.state(ic_model());
    const int J = 300;
    ris_options o;
    const ris_result r = seed_minimization_ris(ctx, selection_problem{model, J, 1}, o);
    ASSERT_TRUE(r.result.target_reached);
    int retaken = 0;
    for (size_t i = 0; i + 1 < r.rounds.size(); ++i) {
        const ris_round& x = r.rounds[i];
        if (x.lower_bound < J) continue;  // a failed round
        ++retaken;
        EXPECT_GT(x.estimate, (1 + o.epsilon) * x.check_estimate) << i;
        EXPECT_EQ(r.rounds[i + 1].theta, 2 * x.theta) << i;
        EXPECT_GE(x.seeds, r.result.seed_count) << i;
    }
    EXPECT_GE(retaken, 1);
    const ris_round& last = r.rounds.back();
    EXPECT_LE(last.estimate, (1 + o.epsilon) * last.check_estimate);
    seed_list seeds;
    seeds.ids = r.result.seeds;
    const spread_statistics check = evaluate_seed_set(ctx, model, seeds, 20000, 0.95);
    EXPECT_GE(check.mean + 3 * check.std_error, J);
}

namespace {

// The greedy by a full recount of every node's new sets at each step, the
// lowest node among equal gains, until no node covers another set.
std::vector<int> recounted_greedy(const rr_collection& R, int n, std::vector<uint64_t>& covered_after) {
    std::vector<char> covered(R.count(), 0);
    std::vector<int> seeds;
    covered_after.clear();
    uint64_t total = 0;
    for (;;) {
        std::vector<uint64_t> gain((size_t)n, 0);
        for (uint64_t s = 0; s < R.count(); ++s)
            if (!covered[s])
                for (uint64_t k = R.off[s]; k < R.off[s + 1]; ++k) ++gain[(size_t)R.ids[k]];
        const int best = (int)(std::max_element(gain.begin(), gain.end()) - gain.begin());
        if (gain[(size_t)best] == 0) return seeds;
        for (uint64_t s = 0; s < R.count(); ++s)
            for (uint64_t k = R.off[s]; k < R.off[s + 1] && !covered[s]; ++k)
                if (R.ids[k] == best) covered[s] = 1, ++total;
        seeds.push_back(best);
        covered_after.push_back(total);
    }
}

}  // namespace

// The greedy against a full recount, where the sets hold a few nodes of a
// large graph, most of a small one, and nodes with many equal counts.
TEST(Ris, CoverageGreedyMatchesAFullRecount) {
    struct row {
        const char* name;
        int n, pool, sets, max_size;  // members drawn from `pool` nodes spread over 0 .. n-1
    };
    const row rows[] = {
        {"few nodes of many", 1 << 20, 300, 400, 4},
        {"most of a small graph", 60, 60, 500, 8},
        {"many ties", 5000, 40, 300, 1},
        {"one set", 1 << 16, 5, 1, 5},
    };
    for (const row& r : rows) {
        std::mt19937 gen(7);
        std::vector<int> pool;
        for (int i = 0; i < r.pool; ++i) pool.push_back((int)((uint64_t)gen() % (uint64_t)r.n));
        rr_collection R;
        for (int s = 0; s < r.sets; ++s) {
            const int size = 1 + (int)(gen() % (unsigned)r.max_size);
            std::vector<int> members;
            while ((int)members.size() < size) {
                const int v = pool[gen() % pool.size()];
                if (std::find(members.begin(), members.end(), v) == members.end()) members.push_back(v);
                if ((int)members.size() >= r.pool) break;
            }
            R.ids.insert(R.ids.end(), members.begin(), members.end());
            R.off.push_back(R.ids.size());
        }
        std::vector<uint64_t> after, want_after;
        const std::vector<int> want = recounted_greedy(R, r.n, want_after);
        EXPECT_EQ(greedy_max_coverage(R, r.n, UINT64_MAX, after), want) << r.name;
        EXPECT_EQ(after, want_after) << r.name;
        ASSERT_FALSE(want.empty()) << r.name;
        EXPECT_EQ(want_after.back(), R.count()) << r.name;
    }
}

// Every round of a run, seed minimization and budget mode, early rounds on
// few sets and later ones on many: its seeds are the greedy's on that
// round's selection sets drawn afresh (in budget mode followed by the lowest
// nodes not chosen), and its two estimates are their coverage of those sets
// and of the check's.
TEST(Ris, EachRoundsSeedsAreTheGreedysOnItsSets) {
    struct row {
        const char* name;
        const diffusion_model* kind;
        int J, budget;
        double epsilon;
        size_t rounds;  // at least
    };
    const row rows[] = {
        {"ic, a target", &ic_model(), 150, 0, 0.1, 3},
        {"lt, a target", &lt_model(), 150, 0, 0.1, 3},
        {"ic, a budget", &ic_model(), 0, 40, 0.3, 3},
        {"ic, a budget past the nodes the sets hold", &ic_model(), 0, 2000, 0.3, 1},
    };
    run_context ctx(3);
    const model_graph mg = random_model_graph(3000, 3000, 12, weight_setting{edge_weights::in_degree}, ctx);
    for (const row& r : rows) {
        const model_state model = mg.state(*r.kind);
        ris_options o;
        o.initial_theta = 32;
        o.budget = r.budget;
        o.epsilon = r.epsilon;
        const ris_result res = seed_minimization_ris(ctx, selection_problem{model, r.J ? r.J : 1, 1}, o);
        ASSERT_GE(res.rounds.size(), r.rounds) << r.name;
        const reverse_graph rev = make_reverse_graph(model);
        const int n = mg.g->size;
        for (size_t i = 0; i < res.rounds.size(); ++i) {
            const ris_round& x = res.rounds[i];
            rr_collection R1, R2;
            const rr_stream stream = r.budget ? rr_stream::light : rr_stream::philox;
            generate_rr_sets(ctx, model, rev, o.random_seed, 0, 0, x.theta, R1, stream);
            generate_rr_sets(ctx, model, rev, o.random_seed, 1, 0, x.check_theta, R2, stream);
            std::vector<uint64_t> after;
            std::vector<int> seeds = greedy_max_coverage(R1, n, UINT64_MAX, after);
            for (int v = 0; (int)seeds.size() < r.budget; ++v)
                if (std::find(seeds.begin(), seeds.end(), v) == seeds.end()) seeds.push_back(v), after.push_back(after.back());
            ASSERT_LE((size_t)x.seeds, seeds.size()) << r.name << " round " << i;
            seeds.resize((size_t)x.seeds);
            std::vector<char> seeded((size_t)n, 0);
            for (int v : seeds) seeded[(size_t)v] = 1;
            uint64_t hit = 0;
            for (uint64_t s = 0; s < R2.count(); ++s)
                for (uint64_t k = R2.off[s]; k < R2.off[s + 1]; ++k)
                    if (seeded[(size_t)R2.ids[k]]) {
                        ++hit;
                        break;
                    }
            const double estimate = x.seeds ? (double)n * (double)after[(size_t)x.seeds - 1] / (double)x.theta : 0.0;
            EXPECT_EQ(x.estimate, estimate) << r.name << " round " << i;
            EXPECT_EQ(x.check_estimate, (double)n * (double)hit / (double)x.check_theta) << r.name << " round " << i;
            if (i + 1 == res.rounds.size()) {
                EXPECT_EQ(res.result.seeds, seeds) << r.name;
            }
        }
    }
}
