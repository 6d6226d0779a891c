// What the research front ends claim: whether a set reaches J, which seeds
// draw the edge values, where the graph and the seeds came from.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "algorithms/algorithm_registry.h"
#include "test_util.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// A path 0 -> 1 -> 2 and three isolated nodes.
const char* const kPathGraph = "6 2\n0 1\n1 2\n";

json run_record(const char* bin, const fs::path& dir, std::vector<std::string> args, run_result* out = nullptr) {
    args.insert(args.end(), {"--json", "rec.json"});
    run_result r = run_program(bin, dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    if (out) *out = r;
    return json::parse(read_file(dir / "rec.json"));
}

}  // namespace

// The stopping rule counts a seed whose estimate does not rise as a gain of
// 1: on the path, with every edge live, seeds 0 and 1 add up to 4 while
// their spread is 3. The record keeps the count and the rule's verdict but
// does not call the set one that reaches J.
TEST(Honest, TargetReachedMeansTheLastEstimateReachesJ) {
    scratch_dir d;
    write_file(d.path / "g.txt", kPathGraph);
    run_result out;
    json r = run_record(QUENOR_SELECT_BIN, d.path,
                        {"--graph", "g.txt", "--model", "ic", "--probabilities", "uniform:1", "--algorithm", "greedy",
                         "--target", "4", "--samples", "10"},
                        &out);
    EXPECT_EQ(r["seed_count"], 2);
    EXPECT_EQ(r["spread_after_each"], json::parse("[3.0, 3.0]"));
    EXPECT_FALSE(r["target_reached"].get<bool>());
    EXPECT_TRUE(r["stopping_rule_met"].get<bool>());
    EXPECT_NE(out.out.find("for target 4 (not reached: the last estimate 3.00"), std::string::npos) << out.out;
    EXPECT_NE(out.out.find("stopping rule"), std::string::npos) << out.out;

    // Where the estimate does reach J both say so.
    json ok = run_record(QUENOR_SELECT_BIN, d.path,
                         {"--graph", "g.txt", "--model", "ic", "--probabilities", "uniform:1", "--algorithm", "greedy",
                          "--target", "3", "--samples", "10"});
    EXPECT_EQ(ok["seed_count"], 1);
    EXPECT_TRUE(ok["target_reached"].get<bool>());
    EXPECT_TRUE(ok["stopping_rule_met"].get<bool>());
}

// A target above the node count is refused before any work, naming --target.
TEST(Honest, TargetAboveTheNodeCountIsRefused) {
    scratch_dir d;
    write_file(d.path / "g.txt", kPathGraph);
    const std::vector<std::string> graph = {"--graph", "g.txt", "--model", "ic", "--samples", "5"};
    struct refused {
        const char* bin;
        std::vector<std::string> args;
    };
    const refused cases[] = {
        {QUENOR_SELECT_BIN, {"--algorithm", "greedy", "--target", "7"}},
        {QUENOR_SELECT_BIN, {"--algorithm", "full-coverage", "--target", "7"}},
        {QUENOR_SELECT_BIN, {"--algorithm", "degree", "--target", "7"}},
        {QUENOR_SELECT_BIN, {"--algorithm", "ris", "--target", "1000"}},
        {QUENOR_EVALUATE_BIN, {"--seed-list", "0", "--target", "7"}},
    };
    for (const refused& c : cases) {
        std::vector<std::string> args = graph;
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--json", "out.json"});
        run_result r = run_program(c.bin, d.path, args);
        EXPECT_EQ(r.status, 1) << c.args[1];
        EXPECT_NE(r.err.find("--target: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("6 nodes"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(d.path / "out.json"));
    }
    // J = n is a target like any other.
    json r = run_record(QUENOR_SELECT_BIN, d.path,
                        {"--graph", "g.txt", "--model", "ic", "--samples", "5", "--algorithm", "degree", "--target", "6"});
    EXPECT_EQ(r["target"], 6);
}

// quenor-evaluate --target says whether the mean reaches J.
TEST(Honest, EvaluateSaysWhetherTheMeanReachesTheTarget) {
    scratch_dir d;
    write_file(d.path / "g.txt", kPathGraph);
    for (int J : {3, 4}) {
        json r = run_record(QUENOR_EVALUATE_BIN, d.path,
                            {"--graph", "g.txt", "--model", "ic", "--probabilities", "uniform:1", "--seed-list", "0",
                             "--samples", "20", "--target", std::to_string(J)});
        EXPECT_EQ(r["mean"], 3.0);
        EXPECT_EQ(r["target"], J);
        EXPECT_EQ(r["target_reached"].get<bool>(), J == 3);
    }
    json none = run_record(QUENOR_EVALUATE_BIN, d.path,
                           {"--graph", "g.txt", "--model", "ic", "--seed-list", "0", "--samples", "20"});
    EXPECT_FALSE(none.contains("target_reached"));
}

namespace {

// A small random graph, as a graph data file or as an edge list of the
// same pairs with ids scattered.
std::string random_pairs(int n, int m, unsigned seed, bool raw_ids) {
    std::string s = raw_ids ? "# scattered ids\n" : std::to_string(n) + " " + std::to_string(m) + "\n";
    unsigned x = seed;
    auto next = [&x] { return x = x * 1103515245u + 12345u, (x >> 8) & 0xffffff; };
    for (int i = 0; i < m; ++i) {
        const unsigned u = next() % (unsigned)n, v = next() % (unsigned)n;
        s += std::to_string(raw_ids ? u * 37 + 1000 : u) + " " + std::to_string(raw_ids ? v * 37 + 1000 : v) + "\n";
    }
    return s;
}

}  // namespace

// --probability-seed draws the levels and trivalency values: the random
// seed then changes the samples only, and the values can be exported and
// read back by `column`.
TEST(Honest, ProbabilitySeedHoldsTheValuesWhileTheSamplesChange) {
    scratch_dir d;
    write_file(d.path / "g.txt", random_pairs(60, 300, 3, false));
    write_file(d.path / "list.txt", random_pairs(60, 300, 4, true));
    struct setting_case {
        const char* graph;
        const char* model;
        const char* probabilities;
        const char* seeds;
    };
    const setting_case cases[] = {
        {"g.txt", "ic", "levels", "0,5,9"},          {"g.txt", "ic", "trivalency", "0,5,9"},
        {"list.txt", "ic", "levels", "1000,1185"},   {"list.txt", "ic", "trivalency", "1000,1185"},
        {"list.txt", "lt", "indegree", "1000,1185"}, {"g.txt", "ic", "wc", "3"},
    };
    for (const setting_case& c : cases) {
        const std::string where = std::string(c.graph) + " " + c.model + " " + c.probabilities;
        auto evaluate = [&](const std::string& graph, const std::string& probabilities, const std::string& K,
                            const std::vector<std::string>& more) {
            std::vector<std::string> args = {"--graph", graph,       "--model",  c.model,  "--probabilities",
                                             probabilities, "--seed-list", c.seeds, "--samples", "200",
                                             "--random-seed", K};
            args.insert(args.end(), more.begin(), more.end());
            return run_record(QUENOR_EVALUATE_BIN, d.path, args);
        };
        const json k1 = evaluate(c.graph, c.probabilities, "1", {"--export-probabilities", "k1.txt"});
        const json k2 = evaluate(c.graph, c.probabilities, "1001", {"--export-probabilities", "k2.txt"});
        const json w2 = evaluate(c.graph, c.probabilities, "1001",
                                 {"--probability-seed", "2", "--export-probabilities", "w2.txt"});
        EXPECT_EQ(k1["probability_seed"], 1) << where;
        EXPECT_EQ(w2["probability_seed"], 2) << where;
        // The values stay with the probability seed whatever the random seed.
        EXPECT_EQ(read_file(d.path / "k1.txt"), read_file(d.path / "k2.txt")) << where;
        EXPECT_EQ(k1["probabilities_crc32"], k2["probabilities_crc32"]) << where;
        const bool drawn = std::string(c.probabilities) == "levels" || std::string(c.probabilities) == "trivalency";
        EXPECT_EQ(read_file(d.path / "k1.txt") != read_file(d.path / "w2.txt"), drawn) << where;
        EXPECT_EQ(k1["probabilities_crc32"] != w2["probabilities_crc32"], drawn) << where;
        EXPECT_EQ(w2["stream"].get<std::string>().find("edge values: C library rand() after srand(2)") !=
                      std::string::npos,
                  drawn)
            << where;

        // Read back by column: the same values; the same checksum where the
        // list keeps the vertices (an edge list's export; a graph data
        // file's is renumbered in order of first appearance).
        const json back = evaluate("k2.txt", "column", "1001", {"--export-probabilities", "again.txt"});
        EXPECT_EQ(read_file(d.path / "again.txt"), read_file(d.path / "k2.txt")) << where;
        if (std::string(c.graph) == "list.txt") {
            EXPECT_EQ(back["probabilities_crc32"], k2["probabilities_crc32"]) << where;
        }
        // Lazy samples on the same values, edges and key give the same
        // spreads (an edge list's export keeps its vertices and edge order).
        if (std::string(c.graph) == "list.txt" && std::string(c.probabilities) == "trivalency") {
            EXPECT_EQ(back["mean"], k2["mean"]) << where;
        }
        // Random seed and probability seed both 1 is the default run.
        const json same = evaluate(c.graph, c.probabilities, "1", {"--probability-seed", "1"});
        json a = k1, b = same;
        for (json* r : {&a, &b})
            for (const char* k : {"command_line", "cpu_seconds", "wall_seconds", "peak_rss_bytes", "phases", "provenance"})
                r->erase(k);
        EXPECT_EQ(a, b) << where;
    }
}

// With K = W the values are the first draws of the samples' stream, as
// Quenor 1 draws them; with K != W the samples' stream starts at srand(K).
TEST(Honest, EqualSeedsKeepOneStream) {
    scratch_dir d;
    write_file(d.path / "g.txt", random_pairs(80, 400, 9, false));
    auto select = [&](const std::string& K, const std::string& W) {
        return run_record(QUENOR_SELECT_BIN, d.path,
                          {"--graph", "g.txt", "--model", "ic", "--algorithm", "random", "--target", "30",
                           "--samples", "20", "--random-seed", K, "--probability-seed", W});
    };
    // Random picks draw from the C library stream after the values: with
    // W = K they come after 400 draws, with W != K from the stream's start.
    const json same = select("5", "5"), apart = select("5", "6");
    EXPECT_NE(same["seeds"], apart["seeds"]);
    EXPECT_NE(same["probabilities_crc32"], apart["probabilities_crc32"]);
    const json apart2 = select("5", "7");
    EXPECT_EQ(apart["seeds"], apart2["seeds"]);  // the picks do not depend on W
}

namespace {

// The exact spread of a seed set by every live-edge world: IC keeps each
// edge with its weight; LT gives each vertex one in-edge with its weight or
// none with what remains.
double exact_spread(const graph_t& g, const std::vector<int>& seeds, bool lt) {
    const size_t m = g.m();
    std::vector<int> source(m);
    for (int u = 0; u < g.size; ++u)
        for (uint32_t e = g.off[(size_t)u]; e < g.off[(size_t)u + 1]; ++e) source[e] = u;
    auto reach = [&](const std::vector<char>& live) {
        std::vector<char> on((size_t)g.size, 0);
        std::vector<int> stack(seeds.begin(), seeds.end());
        for (int s : seeds) on[(size_t)s] = 1;
        int count = (int)seeds.size();
        while (!stack.empty()) {
            const int u = stack.back();
            stack.pop_back();
            for (uint32_t e = g.off[(size_t)u]; e < g.off[(size_t)u + 1]; ++e)
                if (live[e] && !on[g.target[e]]) on[g.target[e]] = 1, ++count,
                                                                stack.push_back((int)g.target[e]);
        }
        return count;
    };
    double total = 0.0;
    if (!lt) {
        for (uint64_t world = 0; world < (1ull << m); ++world) {
            std::vector<char> live(m);
            double pr = 1.0;
            for (size_t e = 0; e < m; ++e) {
                live[e] = (world >> e) & 1;
                pr *= live[e] ? g.weight[e] : 1.0 - g.weight[e];
            }
            total += pr * reach(live);
        }
        return total;
    }
    std::vector<std::vector<int>> in((size_t)g.size);
    for (size_t e = 0; e < m; ++e) in[g.target[e]].push_back((int)e);
    std::vector<size_t> pick((size_t)g.size, 0);  // 0: none, i: in-edge i - 1
    while (true) {
        std::vector<char> live(m, 0);
        double pr = 1.0;
        for (int v = 0; v < g.size; ++v) {
            double rest = 1.0;
            for (int e : in[(size_t)v]) rest -= g.weight[(size_t)e];
            if (pick[(size_t)v] == 0)
                pr *= rest;
            else
                live[(size_t)in[(size_t)v][pick[(size_t)v] - 1]] = 1,
                       pr *= g.weight[(size_t)in[(size_t)v][pick[(size_t)v] - 1]];
        }
        total += pr * reach(live);
        int v = 0;
        while (v < g.size && ++pick[(size_t)v] > in[(size_t)v].size()) pick[(size_t)v++] = 0;
        if (v == g.size) break;
    }
    return total;
}

}  // namespace

// StaticGreedy's estimates are means over its snapshots: on tiny graphs
// they lie within a few standard errors of the exact spreads of the sets it
// chose, and the first seed is the node of the largest exact spread.
TEST(Honest, StaticGreedyEstimatesMatchExactSpreads) {
    struct tiny {
        int n;
        std::vector<std::pair<int, int>> edges;
        float weight;
        bool lt;
        int J;
    };
    const tiny cases[] = {
        {7, {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {3, 4}, {5, 6}, {6, 5}, {4, 5}}, 0.4f, false, 5},
        {6, {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {0, 3}}, 0.7f, false, 5},
        {6, {{0, 1}, {0, 2}, {1, 2}, {3, 2}, {2, 4}, {4, 5}, {3, 5}}, 0.0f, true, 4},
    };
    const int R = 20000;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const tiny& c = cases[i];
        std::unique_ptr<graph_t> g(graph_from_edges(c.n, c.edges, c.weight));
        if (c.lt) {
            std::vector<int> indegree((size_t)c.n, 0);
            for (uint32_t t : g->target) ++indegree[t];
            for (uint64_t e = 0; e < g->m(); ++e) g->weight[e] = 1.0f / (float)(indegree[g->target[e]] + 1);
        }
        const model_state model = state_over(*g, c.lt ? lt_model() : ic_model());
        const algorithm_row& row = *builtin_algorithms().find("static-greedy");
        const selection_problem p{model, c.J, R, 7, default_options(row)};
        run_context ctx(4);
        const algorithm_result r = row.run(ctx, p);
        ASSERT_FALSE(r.seeds.empty()) << i;
        ASSERT_EQ(r.spread_after_each.size(), r.seeds.size());
        EXPECT_EQ(r.target_reached, reached(c.J, r.spread_after_each.back()));
        std::vector<int> prefix;
        for (size_t k = 0; k < r.seeds.size(); ++k) {
            prefix.push_back(r.seeds[k]);
            // A spread lies in [0, n]: its standard deviation is at most n / 2.
            const double tolerance = 5.0 * (c.n / 2.0) / std::sqrt((double)R);
            EXPECT_NEAR(r.spread_after_each[k], exact_spread(*g, prefix, c.lt), tolerance) << i << " seed " << k;
        }
        double best = -1.0;
        int best_v = -1;
        for (int v = 0; v < c.n; ++v) {
            const double s = exact_spread(*g, {v}, c.lt);
            if (s > best + 0.05) best = s, best_v = v;
        }
        EXPECT_EQ(r.seeds[0], best_v) << i;
        // The same result on one thread.
        run_context one(1);
        const algorithm_result r1 = row.run(one, p);
        EXPECT_EQ(r1.seeds, r.seeds) << i;
        EXPECT_EQ(r1.spread_after_each, r.spread_after_each) << i;
    }
}

// A set chosen on its own samples is overestimated by the choice: the spread
// of the chosen set on samples the run never drew (the C library stream after
// srand(K ^ 0x85ebca6b), which quenor-evaluate draws with that random seed) is
// the verdict on J, for every algorithm that chooses on samples.
TEST(Honest, TargetReachedOnlyWhereNewSamplesReachJ) {
    scratch_dir d;
    const fs::path graph = fs::path(QUENOR_TEST_DATA).parent_path() / "golden" / "alg5-ic" /
                           "005-alg-5-model-1-n-148-m-491-j-26-sample-n-59" / "in" / "g.txt";
    const struct {
        const char* algorithm;
        int target, samples;
        bool overstated;  // its own estimate reaches J, the new samples do not
    } cases[] = {{"greedy", 40, 10, true},       {"static-greedy", 30, 10, true}, {"brute-force", 20, 50, true},
                 {"degree", 20, 50, false},      {"random", 30, 50, false},       {"centrality", 20, 50, false}};
    for (const auto& c : cases) {
        const std::string where = std::string(c.algorithm) + " J " + std::to_string(c.target);
        run_result out;
        json r = run_record(QUENOR_SELECT_BIN, d.path,
                            {"--graph", graph.string(), "--model", "ic", "--algorithm", c.algorithm, "--target",
                             std::to_string(c.target), "--samples", std::to_string(c.samples), "--seeds-out", "s.txt"},
                            &out);
        ASSERT_TRUE(r.contains("independent_estimate")) << where;
        const json& fresh = r["independent_estimate"];
        EXPECT_EQ(fresh["samples"].get<int>(), c.samples) << where;
        json e = run_record(QUENOR_EVALUATE_BIN, d.path,
                            {"--graph", graph.string(), "--model", "ic", "--seeds", "s.txt", "--samples",
                             std::to_string(c.samples), "--random-seed", std::to_string(1u ^ 0x85ebca6bu),
                             "--probability-seed", "1"});
        EXPECT_DOUBLE_EQ(fresh["mean"].get<double>(), e["mean"].get<double>()) << where;
        EXPECT_DOUBLE_EQ(fresh["ci"]["low"].get<double>(), e["ci"]["low"].get<double>()) << where;
        EXPECT_TRUE(r["stopping_rule_met"].get<bool>()) << where;
        EXPECT_EQ(r["target_reached"].get<bool>(), !c.overstated) << where;
        EXPECT_EQ(fresh["mean"].get<double>() >= c.target, !c.overstated) << where;
        EXPECT_EQ(out.err.find("warning: the chosen set's own estimate reaches the target") != std::string::npos,
                  c.overstated)
            << where << out.err;
        EXPECT_EQ(out.out.find("(not reached: on " + std::to_string(c.samples) + " new samples") != std::string::npos,
                  c.overstated)
            << where << out.out;
    }
    // A budget, a set per sample and RR sets have no such verdict.
    for (const std::vector<std::string>& other :
         {std::vector<std::string>{"--algorithm", "greedy", "--budget", "2", "--samples", "10"},
          {"--algorithm", "instance-greedy", "--target", "20", "--samples", "10"},
          {"--algorithm", "ris", "--target", "20"}}) {
        std::vector<std::string> args = {"--graph", graph.string(), "--model", "ic"};
        args.insert(args.end(), other.begin(), other.end());
        EXPECT_FALSE(run_record(QUENOR_SELECT_BIN, d.path, args).contains("independent_estimate")) << other[1];
    }
}

// The estimates' standard error against the gains near J: a star whose
// leaves each add about half a node is resolved by many samples, not by few.
TEST(Honest, FewSamplesForTheTargetAreWarnedOf) {
    scratch_dir d;
    std::string star = "21 20\n";
    for (int leaf = 1; leaf <= 20; ++leaf) star += "0 " + std::to_string(leaf) + "\n";
    write_file(d.path / "star.txt", star);
    const struct {
        const char* algorithm;
        int samples;
        bool warned;
    } cases[] = {{"greedy", 10, true}, {"greedy", 4000, false}, {"degree", 4000, false}};
    for (const auto& c : cases) {
        run_result out;
        json r = run_record(QUENOR_SELECT_BIN, d.path,
                            {"--graph", "star.txt", "--model", "ic", "--probabilities", "uniform:0.5", "--algorithm",
                             c.algorithm, "--target", "17", "--samples", std::to_string(c.samples)},
                            &out);
        const std::string where = std::string(c.algorithm) + " " + std::to_string(c.samples);
        EXPECT_EQ(r["samples_too_low"].get<bool>(), c.warned) << where;
        EXPECT_EQ(out.err.find("warning: --samples: with " + std::to_string(c.samples) + " samples") !=
                      std::string::npos,
                  c.warned)
            << where << out.err;
        // The centre's uncovered leaves, Bin(20 - j, 1/2) for j leaf seeds,
        // are all that varies: the standard deviation is at most sqrt(5).
        const double sd = r["estimate_stderr"].get<double>() * std::sqrt((double)c.samples);
        EXPECT_GT(sd, 0.0) << where;
        EXPECT_LT(sd, std::sqrt(5.0) + 0.5) << where;
        EXPECT_GE(r["gain_near_target"].get<double>(), 1.0) << where;
    }
    // Algorithms without Monte Carlo estimates of their set get no such check.
    json ris = run_record(QUENOR_SELECT_BIN, d.path,
                          {"--graph", "star.txt", "--model", "ic", "--probabilities", "uniform:0.5", "--algorithm",
                           "ris", "--target", "14"});
    EXPECT_FALSE(ris.contains("samples_too_low"));
}

// Where the graph and the seeds came from: a seed file names its graph's
// checksum, quenor-evaluate warns on another graph and reads seeds from
// standard input; a graph from standard input has its real size and
// checksum; the path is absolute.
TEST(Honest, ProvenanceOfGraphAndSeeds) {
    scratch_dir d;
    const std::string list = "10 11\n11 12\n12 13\n13 10\n10 12\n";
    write_file(d.path / "list.txt", list);
    write_file(d.path / "other.txt", "10 11\n11 12\n12 13\n13 10\n10 13\n");
    const json sel = run_record(QUENOR_SELECT_BIN, d.path,
                                {"--graph", "list.txt", "--model", "ic", "--probabilities", "uniform:0.5",
                                 "--algorithm", "degree", "--target", "2", "--samples", "50", "--seeds-out", "s.txt"});
    const std::string seeds = read_file(d.path / "s.txt");
    const std::string crc = sel["graph"]["crc32"];
    EXPECT_EQ(seeds.rfind("# graph: crc32 " + crc + ", " + std::to_string(list.size()) + " bytes\n", 0), 0u) << seeds;
    EXPECT_EQ(sel["graph"]["path"], fs::weakly_canonical(d.path / "list.txt").string());

    // The same graph: no warning; another: a warning naming both checksums.
    const struct {
        const char* graph;
        bool warned;
    } cases[] = {{"list.txt", false}, {"other.txt", true}};
    for (const auto& c : cases) {
        run_result r = run_program(QUENOR_EVALUATE_BIN, d.path,
                                   {"--graph", c.graph, "--model", "ic", "--seeds", "s.txt", "--samples", "10"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("warning: --seeds: s.txt was written for a graph with CRC-32 " + crc) != std::string::npos,
                  c.warned)
            << c.graph << r.err;
    }

    // --seeds - reads standard input.
    const json file = run_record(QUENOR_EVALUATE_BIN, d.path,
                                 {"--graph", "list.txt", "--model", "ic", "--seeds", "s.txt", "--samples", "30"});
    run_result piped = run_program(QUENOR_EVALUATE_BIN, d.path,
                                   {"--graph", "list.txt", "--model", "ic", "--seeds", "-", "--samples", "30", "--json",
                                    "piped.json"},
                                   "cat s.txt |");
    ASSERT_EQ(piped.status, 0) << piped.err;
    const json from_stdin = json::parse(read_file(d.path / "piped.json"));
    EXPECT_EQ(from_stdin["seeds"], file["seeds"]);
    EXPECT_EQ(from_stdin["mean"], file["mean"]);
    run_result both = run_program(QUENOR_EVALUATE_BIN, d.path,
                                  {"--graph", "-", "--model", "ic", "--seeds", "-", "--samples", "30"}, "cat list.txt |");
    EXPECT_EQ(both.status, 1);
    EXPECT_NE(both.err.find("--seeds: standard input already holds the graph"), std::string::npos) << both.err;

    // A graph from standard input: the bytes and CRC-32 of the file itself.
    for (const char* bin : {QUENOR_SELECT_BIN, QUENOR_EVALUATE_BIN}) {
        std::vector<std::string> args = {"--graph", "-", "--model", "ic", "--samples", "10", "--json", "in.json"};
        if (bin == std::string(QUENOR_SELECT_BIN))
            args.insert(args.end(), {"--algorithm", "degree", "--target", "2"});
        else
            args.insert(args.end(), {"--seed-list", "10"});
        run_result r = run_program(bin, d.path, args, "cat list.txt |");
        ASSERT_EQ(r.status, 0) << r.err;
        const json in = json::parse(read_file(d.path / "in.json"));
        EXPECT_EQ(in["graph"]["bytes"], list.size());
        EXPECT_EQ(in["graph"]["crc32"], crc);
        EXPECT_EQ(in["graph"]["path"], "-");
        EXPECT_EQ(in["graph"]["edges"], 5);
    }
}

// --confidence says what it accepts: a level strictly between 0 and 1.
TEST(Honest, ConfidenceHelpMatchesWhatItAccepts) {
    scratch_dir d;
    run_result help = run_program(QUENOR_EVALUATE_BIN, d.path, {"--help"});
    EXPECT_EQ(help.status, 0);
    const size_t at = help.out.find("--confidence");
    ASSERT_NE(at, std::string::npos);
    const std::string line = help.out.substr(at, help.out.find('\n', at) - at);
    EXPECT_NE(line.find("strictly between 0 and 1"), std::string::npos) << line;
    EXPECT_EQ(line.find("[0 - 1]"), std::string::npos) << line;
    write_file(d.path / "g.txt", kPathGraph);
    for (const char* level : {"0", "1", "-0.5", "1.5"}) {
        run_result r = run_program(QUENOR_EVALUATE_BIN, d.path,
                                   {"--graph", "g.txt", "--model", "ic", "--seed-list", "0", "--samples", "5",
                                    "--confidence", level});
        EXPECT_EQ(r.status, 1) << level;
        EXPECT_NE(r.err.find("--confidence: "), std::string::npos) << level << r.err;
    }
}

// The records give per-phase times, and ris the RR sets it held.
TEST(Honest, RecordsGivePhaseTimesAndRRSets) {
    scratch_dir d;
    write_file(d.path / "g.txt", random_pairs(60, 300, 5, false));
    const struct {
        const char* bin;
        std::vector<std::string> args;
        std::vector<const char*> phases;
    } cases[] = {
        {QUENOR_SELECT_BIN, {"--algorithm", "greedy", "--target", "20", "--samples", "20"},
         {"loading_seconds", "selection_seconds", "checking_seconds"}},
        {QUENOR_SELECT_BIN, {"--algorithm", "ris", "--target", "20"}, {"loading_seconds", "selection_seconds"}},
        {QUENOR_EVALUATE_BIN, {"--seed-list", "1,2", "--samples", "20"}, {"loading_seconds", "sampling_seconds"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--graph", "g.txt", "--model", "ic", "--probabilities", "wc"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const json r = run_record(c.bin, d.path, args);
        ASSERT_TRUE(r.contains("phases")) << c.args[1];
        EXPECT_EQ(r["phases"].size(), c.phases.size()) << r["phases"].dump();
        for (const char* k : c.phases) {
            ASSERT_TRUE(r["phases"].contains(k)) << k;
            EXPECT_GE(r["phases"][k].get<double>(), 0.0) << k;
        }
        if (c.args[1] == "ris") {
            // One count, its parts named: those of both collections.
            const json& x = r["ris"];
            EXPECT_EQ(r["rr_sets"], x["rr_sets"]);
            EXPECT_EQ(x["rr_sets"].get<int64_t>(),
                      x["selection_rr_sets"].get<int64_t>() + x["check_rr_sets"].get<int64_t>());
            EXPECT_EQ(x["selection_rr_sets"], x["rounds"].back()["theta"]);
            EXPECT_EQ(x["check_rr_sets"], x["rounds"].back()["check_theta"]);
        } else {
            EXPECT_FALSE(r.contains("rr_sets"));
        }
    }
}
