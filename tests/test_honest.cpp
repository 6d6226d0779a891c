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
