// Time-bounded influence: every path of both models against the exact
// spread within T rounds, from an enumeration of the live-edge worlds of
// small graphs and a depth-limited search in each; and the front ends'
// --deadline.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/random.h"
#include "core/run_context.h"
#include "models/diffusion.h"
#include "models/lazy_diffusion.h"
#include "models/model_registry.h"
#include "models/realization.h"
#include "models/rr_sets.h"
#include "test_util.h"

namespace {

using namespace quenor;

struct small_case {
    std::string name;
    int n;
    std::vector<std::tuple<int, int, float>> edges;  // u, v, probability (IC) or weight (LT)
    std::vector<int> seeds;
};

// A path, a diamond with a tail, and random graphs whose column of values
// keeps every vertex's in-weights at most 1 (valid under both models).
std::vector<small_case> cases() {
    std::vector<small_case> v;
    v.push_back({"path", 5, {{0, 1, 0.9f}, {1, 2, 0.8f}, {2, 3, 0.7f}, {3, 4, 0.6f}}, {0}});
    v.push_back({"diamond", 5, {{0, 1, 0.6f}, {0, 2, 0.5f}, {1, 3, 0.5f}, {2, 3, 0.4f}, {3, 4, 0.9f}}, {0}});
    for (uint32_t k = 0; k < 3; ++k) {
        std::mt19937 gen(100 + k);
        small_case c{"random" + std::to_string(k), 7, {}, {0, 5}};
        std::vector<int> in(7, 0);
        for (int e = 0; e < 11; ++e) {
            const int u = (int)(gen() % 7), t = (int)(gen() % 7);
            if (u == t) continue;
            c.edges.push_back({u, t, 0.0f});
            ++in[(size_t)t];
        }
        for (auto& [u, t, w] : c.edges) w = (0.3f + 0.7f * (float)(gen() % 1000) / 1000.0f) / (float)in[(size_t)t];
        v.push_back(c);
    }
    return v;
}

// The graph of a case: its edges in the order given, each with its value.
std::unique_ptr<graph_t> graph_of(const small_case& c) {
    std::unique_ptr<graph_t> g(graph_new(c.n));
    std::vector<std::vector<std::pair<int, float>>> out((size_t)c.n);
    for (auto [u, v, w] : c.edges) out[(size_t)u].push_back({v, w});
    for (int u = 0; u < c.n; ++u) {
        for (auto [v, w] : out[(size_t)u]) g->target.push_back((uint32_t)v), g->weight.push_back(w);
        g->off[(size_t)u + 1] = (uint32_t)g->target.size();
    }
    g->edge_n = (int)g->target.size();
    add_in_degrees(default_context(), *g);
    return g;
}

// The vertices within `rounds` hops of the seeds over the live edges.
int within(int n, const std::vector<std::pair<int, int>>& live, const std::vector<int>& seeds, uint32_t rounds) {
    std::vector<int> depth((size_t)n, -1), queue;
    for (int s : seeds)
        if (depth[(size_t)s] < 0) depth[(size_t)s] = 0, queue.push_back(s);
    for (size_t q = 0; q < queue.size(); ++q) {
        const int u = queue[q];
        if ((uint32_t)depth[(size_t)u] >= rounds) continue;
        for (auto [a, b] : live)
            if (a == u && depth[(size_t)b] < 0) depth[(size_t)b] = depth[(size_t)u] + 1, queue.push_back(b);
    }
    return (int)queue.size();
}

// The exact spread within T rounds: under IC over every subset of kept
// edges; under LT over every choice of at most one in-edge per vertex (the
// live-edge form, which holds round by round).
double exact_spread(const small_case& c, bool lt, uint32_t T) {
    const size_t m = c.edges.size();
    double total = 0.0;
    if (!lt) {
        for (uint64_t mask = 0; mask < (1ull << m); ++mask) {
            double p = 1.0;
            std::vector<std::pair<int, int>> live;
            for (size_t e = 0; e < m; ++e) {
                const auto& [u, v, w] = c.edges[e];
                const bool kept = (mask >> e) & 1;
                p *= kept ? (double)w : 1.0 - (double)w;
                if (kept) live.push_back({u, v});
            }
            total += p * within(c.n, live, c.seeds, T);
        }
        return total;
    }
    std::vector<std::vector<size_t>> in((size_t)c.n);
    for (size_t e = 0; e < m; ++e) in[(size_t)std::get<1>(c.edges[e])].push_back(e);
    // choice[v]: an index into in[v], or in[v].size() for none.
    std::vector<size_t> choice((size_t)c.n, 0);
    for (;;) {
        double p = 1.0;
        std::vector<std::pair<int, int>> live;
        for (int v = 0; v < c.n; ++v) {
            const std::vector<size_t>& row = in[(size_t)v];
            if (choice[(size_t)v] < row.size()) {
                const auto& [u, t, w] = c.edges[row[choice[(size_t)v]]];
                p *= (double)w;
                live.push_back({u, t});
            } else {
                double rest = 1.0;
                for (size_t e : row) rest -= (double)std::get<2>(c.edges[e]);
                p *= rest;
            }
        }
        total += p * within(c.n, live, c.seeds, T);
        int v = 0;
        for (; v < c.n; ++v) {
            if (++choice[(size_t)v] <= in[(size_t)v].size()) break;
            choice[(size_t)v] = 0;
        }
        if (v == c.n) return total;
    }
}

struct mean_and_error {
    double mean, stderr_;
};
mean_and_error of_counts(const std::vector<int>& counts) {
    double s = 0.0, sq = 0.0;
    for (int c : counts) s += c, sq += (double)c * c;
    const double k = (double)counts.size(), mean = s / k;
    return {mean, std::sqrt(std::max(0.0, sq / k - mean * mean) / k)};
}

seed_list seeds_of(const std::vector<int>& ids) {
    seed_list s;
    s.ids = ids;
    return s;
}

// Forward samples on both streams, reverse sets and realizations each give
// the exact spread within T rounds (within 4.5 standard errors; exactly the
// seeds for T = 0), for T = 0, 1, 2, 3 and beyond every path.
TEST(Deadline, EveryPathGivesTheExactSpreadWithinTRounds) {
    const uint32_t rounds[] = {0, 1, 2, 3, 50};
    for (const small_case& c : cases()) {
        const std::unique_ptr<graph_t> g = graph_of(c);
        for (const diffusion_model* m : {&ic_model(), &lt_model()}) {
            const bool lt = m == &lt_model();
            for (uint32_t T : rounds) {
                SCOPED_TRACE(c.name + " " + m->name + " T=" + std::to_string(T));
                const double exact = exact_spread(c, lt, T);
                auto check = [&](const char* path, mean_and_error est) {
                    if (T == 0)
                        EXPECT_EQ(est.mean, (double)c.seeds.size()) << path;
                    else
                        EXPECT_LE(std::fabs(est.mean - exact), 4.5 * est.stderr_ + 1e-9)
                            << path << ": " << est.mean << " against " << exact;
                };
                const int samples = 100000;
                run_context ctx(4);
                ctx.rng = rng_seeded(7);
                for (bool counter : {false, true}) {
                    model_state state = state_over(*g, *m);
                    state.deadline = T;
                    if (counter) use_counter_stream(state, 11);
                    std::vector<int> counts;
                    sample_spreads(ctx, state, seeds_of(c.seeds), samples, counts);
                    check(counter ? "lazy samples" : "samples on the C library stream", of_counts(counts));
                }
                model_state state = state_over(*g, *m);
                state.deadline = T;
                use_counter_stream(state, 11);
                // Reverse sets: n times the share of sets a seed is in.
                const reverse_graph rev = make_reverse_graph(state);
                rr_collection R;
                const uint64_t theta = 200000;
                generate_rr_sets(ctx, state, rev, 5, 0, 0, theta, R);
                std::vector<int> hits;
                for (uint64_t i = 0; i < theta; ++i) {
                    bool hit = false;
                    for (uint64_t j = R.off[i]; j < R.off[i + 1]; ++j)
                        for (int s : c.seeds) hit = hit || R.ids[j] == s;
                    hits.push_back(hit ? c.n : 0);
                }
                const mean_and_error rr = of_counts(hits);
                if (T == 0)
                    EXPECT_NEAR(rr.mean, (double)c.seeds.size(), 4.5 * rr.stderr_) << "reverse sets";
                else
                    check("reverse sets", rr);
                // Realizations, as an adaptive policy observes them.
                realization_observer world(state);
                std::vector<int> influenced, fresh;
                for (uint32_t r = 0; r < 50000; ++r) {
                    world.start(3, r);
                    fresh.clear();
                    world.observe(c.seeds.data(), c.seeds.size(), fresh);
                    influenced.push_back(world.influenced_count());
                }
                check("realizations", of_counts(influenced));
            }
        }
    }
}

// A deadline at or beyond the longest path is the model without one: the
// same samples on both streams, the same reverse sets, the same realizations.
TEST(Deadline, ALongDeadlineIsNoDeadline) {
    const small_case c = cases()[4];
    const std::unique_ptr<graph_t> g = graph_of(c);
    for (const diffusion_model* m : {&ic_model(), &lt_model()}) {
        SCOPED_TRACE(m->name);
        auto run = [&](uint32_t T) {
            std::vector<int> out;
            run_context ctx(3);
            ctx.rng = rng_seeded(2);
            for (bool counter : {false, true}) {
                model_state state = state_over(*g, *m);
                state.deadline = T;
                if (counter) use_counter_stream(state, 4);
                std::vector<int> counts;
                sample_spreads(ctx, state, seeds_of(c.seeds), 2000, counts);
                out.insert(out.end(), counts.begin(), counts.end());
                const reverse_graph rev = make_reverse_graph(state);
                rr_collection R;
                generate_rr_sets(ctx, state, rev, 5, 0, 0, 5000, R);
                out.insert(out.end(), R.ids.begin(), R.ids.end());
                realization_observer world(state);
                std::vector<int> fresh;
                for (uint32_t r = 0; r < 300; ++r) {
                    world.start(3, r);
                    world.observe(c.seeds.data(), 1, fresh);
                    world.observe(c.seeds.data() + 1, 1, fresh);
                }
                out.insert(out.end(), fresh.begin(), fresh.end());
            }
            return out;
        };
        EXPECT_EQ(run((uint32_t)c.n), run(NO_DEADLINE));
    }
}

// ris's certified sets reach J within the deadline when evaluated
// independently (another stream, 20000 samples), and the deadline matters:
// without it the same seeds reach more.
TEST(Deadline, CertifiedSetsReachTheTargetWithinTheDeadline) {
    scratch_dir dir;
    std::mt19937 gen(3);
    std::string edges;
    for (int e = 0; e < 10000; ++e) edges += std::to_string(gen() % 2000) + " " + std::to_string(gen() % 2000) + "\n";
    write_file(dir.path / "g.txt", edges);
    const int J = 100;
    for (const char* model : {"ic", "lt"})
        for (const char* T : {"1", "2", "3"}) {
            SCOPED_TRACE(std::string(model) + " T=" + T);
            const std::vector<std::string> common = {"--graph", "g.txt", "--model", model, "--deadline", T};
            std::vector<std::string> a = common;
            a.insert(a.end(), {"--algorithm", "ris", "--target", std::to_string(J), "--json", "-"});
            const run_result sel = run_program(QUENOR_SELECT_BIN, dir.path, a);
            ASSERT_EQ(sel.status, 0) << sel.err;
            const nlohmann::json rec = nlohmann::json::parse(sel.out);
            ASSERT_TRUE(rec["target_reached"].get<bool>());
            EXPECT_EQ(rec["ris"]["certifies"], "J");
            std::string list;
            for (const auto& v : rec["seeds"]) list += (list.empty() ? "" : ",") + std::to_string(v.get<int>());
            auto evaluate = [&](bool with_deadline) {
                std::vector<std::string> e = {"--graph", "g.txt", "--model", model, "--samples", "20000",
                                              "--random-seed", "77", "--seed-list", list, "--json", "-"};
                if (with_deadline) e.insert(e.end(), {"--deadline", T});
                const run_result ev = run_program(QUENOR_EVALUATE_BIN, dir.path, e);
                EXPECT_EQ(ev.status, 0) << ev.err;
                return nlohmann::json::parse(ev.out);
            };
            const nlohmann::json within = evaluate(true), unbounded = evaluate(false);
            EXPECT_GE(within["mean"].get<double>() + 4.0 * within["stderr"].get<double>(), (double)J);
            EXPECT_GT(unbounded["mean"].get<double>(), within["mean"].get<double>() + 4.0 * within["stderr"].get<double>());
        }
}

// On a path kept whole the seeds a target needs follow from the deadline:
// J = 4 takes 4 seeds within 0 rounds, 2 within 1, 1 without a deadline,
// for the exact searches and the greedy alike.
TEST(Deadline, TheSeedsAPathNeeds) {
    scratch_dir dir;
    write_file(dir.path / "g.txt", "0 1\n1 2\n2 3\n3 4\n4 5\n5 6\n6 7\n");
    for (const char* algorithm : {"greedy", "brute-force", "static-greedy"})
        for (auto [T, seeds] : {std::pair<const char*, int>{"0", 4}, {"1", 2}, {"", 1}}) {
            std::vector<std::string> a = {"--graph", "g.txt", "--model", "ic", "--probabilities", "uniform:1",
                                          "--samples", "4", "--algorithm", algorithm, "--target", "4", "--json", "-"};
            if (*T) a.insert(a.end(), {"--deadline", T});
            const run_result r = run_program(QUENOR_SELECT_BIN, dir.path, a);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(nlohmann::json::parse(r.out)["seed_count"], seeds) << algorithm << " T=" << T;
        }
}

// The front ends: bad values are refused naming --deadline, the record
// names the deadline given and no other.
TEST(Deadline, FrontEndsTakeAndRefuseIt) {
    scratch_dir dir;
    write_file(dir.path / "g.txt", "0 1\n1 2\n2 3\n3 4\n");
    for (const std::string bin : {QUENOR_SELECT_BIN, QUENOR_EVALUATE_BIN}) {
        const bool select = bin == QUENOR_SELECT_BIN;
        std::vector<std::string> args = {"--graph", "g.txt", "--model", "ic", "--probabilities", "uniform:1",
                                         "--samples", "10"};
        if (select)
            args.insert(args.end(), {"--algorithm", "degree", "--target", "3"});
        else
            args.insert(args.end(), {"--seed-list", "0"});
        for (const std::string bad : {"-1", "abc", "1.5", ""}) {
            std::vector<std::string> a = args;
            a.insert(a.end(), {"--deadline", bad});
            const run_result r = run_program(bin, dir.path, a);
            EXPECT_EQ(r.status, 1) << bin << " --deadline " << bad;
            EXPECT_NE(r.err.find("--deadline"), std::string::npos) << bin << ": " << r.err;
        }
        std::vector<std::string> a = args;
        a.insert(a.end(), {"--deadline", "2", "--json", "-"});
        run_result r = run_program(bin, dir.path, a);
        ASSERT_EQ(r.status, 0) << r.err;
        nlohmann::json rec = nlohmann::json::parse(r.out);
        EXPECT_EQ(rec["deadline"], 2);
        if (!select) {
            EXPECT_EQ(rec["mean"], 3.0) << "the seed and two rounds of a path kept whole";
        }
        a = args;
        a.insert(a.end(), {"--json", "-"});
        r = run_program(bin, dir.path, a);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(nlohmann::json::parse(r.out).contains("deadline"));
    }
    // A row whose reach cannot be cut refuses it.
    const run_result r = run_program(QUENOR_SELECT_BIN, dir.path,
                                     {"--graph", "g.txt", "--model", "ic", "--algorithm", "instance-greedy", "--samples",
                                      "10", "--target", "3", "--deadline", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--deadline: the algorithm instance-greedy"), std::string::npos) << r.err;
}

}  // namespace
