// What the research front ends claim: whether a set reaches J, which seeds
// draw the edge values, where the graph and the seeds came from.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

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

        // Read back by column: the same values, the same checksum.
        const json back = evaluate("k2.txt", "column", "1001", {"--export-probabilities", "again.txt"});
        EXPECT_EQ(read_file(d.path / "again.txt"), read_file(d.path / "k2.txt")) << where;
        EXPECT_EQ(back["probabilities_crc32"], k2["probabilities_crc32"]) << where;
        // Lazy samples on the same values, edges and key give the same
        // spreads (an edge list's export keeps its vertices and edge order).
        if (std::string(c.graph) == "list.txt" && std::string(c.probabilities) == "trivalency")
            EXPECT_EQ(back["mean"], k2["mean"]) << where;
        // Random seed and probability seed both 1 is the default run.
        const json same = evaluate(c.graph, c.probabilities, "1", {"--probability-seed", "1"});
        json a = k1, b = same;
        for (json* r : {&a, &b})
            for (const char* k : {"command_line", "cpu_seconds", "wall_seconds", "peak_rss_bytes"}) r->erase(k);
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
