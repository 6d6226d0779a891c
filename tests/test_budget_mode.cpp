// quenor-select's budget mode for every algorithm that chooses a seed set:
// the record's fields, thread identity, the best K-set of brute force as the
// reference for the greedy algorithms, and the budgets it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "test_util.h"

namespace {

// 14 nodes, 30 edges drawn with a fixed seed: small enough for brute force.
std::string tiny_graph() {
    std::mt19937 gen(11);
    std::string text;
    for (int i = 0; i < 14; ++i) text += std::to_string(i) + " " + std::to_string((i + 1) % 14) + "\n";
    for (int i = 0; i < 16; ++i) text += std::to_string(gen() % 4) + " " + std::to_string(gen() % 14) + "\n";
    return text;
}

nlohmann::json select_record(const scratch_dir& d, std::vector<std::string> args) {
    args.insert(args.end(), {"--json", "rec.json"});
    const run_result r = run_program(QUENOR_SELECT_BIN, d.path, args);
    EXPECT_EQ(r.status, 0) << r.err;
    return nlohmann::json::parse(read_file(d.path / "rec.json"));
}

// The record without what varies from run to run.
std::string comparable(nlohmann::json rec) {
    for (const char* k : {"cpu_seconds", "wall_seconds", "peak_rss_bytes", "threads", "command_line", "phases", "provenance"})
        rec.erase(k);
    return rec.dump();
}

// Every algorithm with a seed set stops at K seeds, never on J, and reports
// the estimate after each seed (or of the set, brute force) and the final
// spread: its last estimate, or where its estimates chose the seeds a fresh
// one, that of the choice kept as spread_on_selection_samples; the record is
// the same at 1, 3 and 8 threads.
TEST(BudgetMode, EveryAlgorithmOfASeedSetStopsAtKSeeds) {
    scratch_dir d;
    write_file(d.path / "g.txt", tiny_graph());
    struct budget_case {
        std::string algorithm;
        bool per_seed;     // spread_after_each
        bool chosen_on;    // its estimates chose the seeds
    };
    const budget_case cases[] = {{"greedy", true, true},      {"random", true, false},
                                 {"degree", true, false},     {"centrality", true, false},
                                 {"static-greedy", true, true}, {"brute-force", false, true}};
    for (const budget_case& c : cases) {
        std::string one;
        for (const char* threads : {"1", "3", "8"}) {
            const nlohmann::json rec =
                select_record(d, {"--graph", "g.txt", "--model", "ic", "--probabilities", "uniform:0.3", "--samples",
                                  "64", "--algorithm", c.algorithm, "--budget", "3", "--threads", threads});
            EXPECT_EQ(rec["budget"], 3) << c.algorithm;
            EXPECT_FALSE(rec.contains("target")) << c.algorithm;
            EXPECT_FALSE(rec.contains("partial")) << c.algorithm;
            EXPECT_EQ(rec["seed_count"], 3) << c.algorithm;
            ASSERT_EQ(rec["seeds"].size(), 3u) << c.algorithm;
            EXPECT_EQ(std::set<int>(rec["seeds"].begin(), rec["seeds"].end()).size(), 3u) << c.algorithm;
            ASSERT_TRUE(rec["spread"].is_number()) << c.algorithm;
            EXPECT_GE(rec["spread"].get<double>(), 3.0) << c.algorithm << ": the seeds themselves";
            EXPECT_TRUE(rec["stopping_rule_met"].get<bool>()) << c.algorithm;
            EXPECT_EQ(rec.contains("spread_on_selection_samples"), c.chosen_on) << c.algorithm;
            const char* last = c.chosen_on ? "spread_on_selection_samples" : "spread";
            if (c.per_seed) {
                ASSERT_EQ(rec["spread_after_each"].size(), 3u) << c.algorithm;
                EXPECT_EQ(rec["spread_after_each"].back(), rec[last]) << c.algorithm;
            } else {
                EXPECT_FALSE(rec.contains("spread_after_each")) << c.algorithm;
            }
            if (one.empty())
                one = comparable(rec);
            else
                EXPECT_EQ(comparable(rec), one) << c.algorithm << " at " << threads << " threads";
        }
    }
}

// The record's spread is an estimate on samples the choice did not read (ris:
// its check's RR sets; greedy and its snapshot form: fresh samples): within
// 5% of an independent evaluation, on a graph where a budget of 20 overfits
// the samples it is chosen on: there the estimate of the choice, kept as
// spread_on_selection_samples, runs more than 5% high (snapshots; ris grows
// its selection's sets until it overfits them by less).
TEST(BudgetMode, TheRecordsSpreadIsNotTheEstimateTheSeedsWereChosenOn) {
    scratch_dir d;
    std::mt19937 gen(4);
    std::string text = "2000 12000\n";
    for (int i = 0; i < 12000; ++i) text += std::to_string(gen() % 2000) + " " + std::to_string(gen() % 2000) + "\n";
    write_file(d.path / "g.txt", text);
    struct spread_case {
        const char* algorithm;
        const char* samples;
        bool overfits;  // the choice's estimate more than 5% above the evaluation
    };
    for (const spread_case& c : {spread_case{"ris", "50", false}, spread_case{"static-greedy", "50", true},
                                 spread_case{"greedy", "100", false}}) {
        const nlohmann::json rec =
            select_record(d, {"--graph", "g.txt", "--model", "ic", "--probabilities", "wc", "--samples", c.samples,
                              "--algorithm", c.algorithm, "--budget", "20", "--seeds-out", "s.txt"});
        const run_result e = run_program(QUENOR_EVALUATE_BIN, d.path,
                                         {"--graph", "g.txt", "--model", "ic", "--probabilities", "wc", "--samples",
                                          "20000", "--random-seed", "7", "--seeds", "s.txt", "--json", "ev.json"});
        ASSERT_EQ(e.status, 0) << e.err;
        const double evaluated = nlohmann::json::parse(read_file(d.path / "ev.json"))["mean"].get<double>();
        EXPECT_NEAR(rec["spread"].get<double>(), evaluated, 0.05 * evaluated) << c.algorithm;
        if (c.overfits) {
            EXPECT_GT(rec["spread_on_selection_samples"].get<double>(), 1.05 * evaluated) << c.algorithm;
        }
    }
}

// Three disjoint stars of 5, 4 and 3 nodes with every edge kept: the best
// two seeds are the two largest centres, spread 9, and greedy (Monte Carlo
// or on snapshots) and degree find exactly brute force's set.
TEST(BudgetMode, GreedyFindsBruteForcesSetWhereGreedyIsOptimal) {
    scratch_dir d;
    write_file(d.path / "g.txt", "0 1\n0 2\n0 3\n0 4\n5 6\n5 7\n5 8\n9 10\n9 11\n");
    for (const char* algorithm : {"brute-force", "greedy", "static-greedy", "degree"}) {
        const nlohmann::json rec =
            select_record(d, {"--graph", "g.txt", "--model", "ic", "--probabilities", "uniform:1", "--samples", "4",
                              "--algorithm", algorithm, "--budget", "2"});
        std::set<int> seeds(rec["seeds"].begin(), rec["seeds"].end());
        EXPECT_EQ(seeds, (std::set<int>{0, 5})) << algorithm;
        EXPECT_EQ(rec["spread"].get<double>(), 9.0) << algorithm;
    }
}

// On a graph with uncertain edges the greedy's K-set, evaluated on fresh
// samples, is within its (1 - 1/e) bound of brute force's best K-set
// (within three standard errors of the two evaluations).
TEST(BudgetMode, GreedySetWithinItsBoundOfTheBestSet) {
    scratch_dir d;
    write_file(d.path / "g.txt", tiny_graph());
    auto evaluated = [&](const std::string& algorithm, double& stderr_out) {
        const run_result s = run_program(QUENOR_SELECT_BIN, d.path,
                                         {"--graph", "g.txt", "--model", "ic", "--probabilities", "uniform:0.3",
                                          "--samples", "2000", "--algorithm", algorithm, "--budget", "2",
                                          "--seeds-out", algorithm + ".seeds"});
        EXPECT_EQ(s.status, 0) << s.err;
        const run_result e = run_program(QUENOR_EVALUATE_BIN, d.path,
                                         {"--graph", "g.txt", "--model", "ic", "--probabilities", "uniform:0.3",
                                          "--samples", "20000", "--random-seed", "991", "--seeds",
                                          algorithm + ".seeds", "--json", "ev.json"});
        EXPECT_EQ(e.status, 0) << e.err;
        const nlohmann::json rec = nlohmann::json::parse(read_file(d.path / "ev.json"));
        stderr_out = rec["stderr"].get<double>();
        return rec["mean"].get<double>();
    };
    double se_best = 0, se_greedy = 0, se_snap = 0;
    const double best = evaluated("brute-force", se_best);
    const double greedy = evaluated("greedy", se_greedy);
    const double snapshots = evaluated("static-greedy", se_snap);
    const double bound = 1.0 - std::exp(-1.0);
    EXPECT_GE(greedy, bound * best - 3 * std::hypot(se_best, se_greedy)) << greedy << " against " << best;
    EXPECT_GE(snapshots, bound * best - 3 * std::hypot(se_best, se_snap)) << snapshots << " against " << best;
    // The best set's estimate is the highest of every 2-set, so no other set
    // is clearly above it.
    EXPECT_LE(greedy, best + 3 * std::hypot(se_best, se_greedy));
}

// The heuristics in budget mode take samples only for the spread after each
// seed: without --samples they give the same K seeds with no estimate (and
// on no thread count a sample), while greedy, which chooses by its
// estimates, still asks for them; in target mode the heuristics need them.
TEST(BudgetMode, HeuristicsTakeTheirKSeedsWithoutSamples) {
    scratch_dir d;
    write_file(d.path / "g.txt", tiny_graph());
    const std::vector<std::string> common = {"--graph", "g.txt", "--model", "ic", "--probabilities", "uniform:0.3"};
    for (const char* algorithm : {"degree", "centrality", "random"}) {
        std::vector<std::string> bare = common;
        bare.insert(bare.end(), {"--algorithm", algorithm, "--budget", "4"});
        std::vector<std::string> sampled = bare;
        sampled.insert(sampled.end(), {"--samples", "32"});
        const nlohmann::json with = select_record(d, sampled), without = select_record(d, bare);
        EXPECT_EQ(without["seeds"], with["seeds"]) << algorithm;
        EXPECT_EQ(without["seed_count"], 4) << algorithm;
        EXPECT_TRUE(without["stopping_rule_met"].get<bool>()) << algorithm;
        EXPECT_FALSE(without.contains("spread_after_each")) << algorithm;
        EXPECT_FALSE(without.contains("spread")) << algorithm;
        EXPECT_FALSE(without.contains("estimate_stderr")) << algorithm;
        EXPECT_EQ(with["spread_after_each"].size(), 4u) << algorithm;
        std::vector<std::string> more = bare;
        more.insert(more.end(), {"--threads", "3"});
        EXPECT_EQ(comparable(select_record(d, more)), comparable(without)) << algorithm;
    }
    struct refusal {
        const char* algorithm;
        const char* goal;
    };
    for (const refusal& c : {refusal{"greedy", "--budget"}, refusal{"static-greedy", "--budget"},
                             refusal{"degree", "--target"}}) {
        std::vector<std::string> args = common;
        args.insert(args.end(), {"--algorithm", c.algorithm, c.goal, "4"});
        const run_result r = run_program(QUENOR_SELECT_BIN, d.path, args);
        EXPECT_EQ(r.status, 1) << c.algorithm;
        EXPECT_NE(r.err.find(std::string("--samples: the algorithm ") + c.algorithm + " needs the samples"),
                  std::string::npos)
            << r.err;
    }
}

// A budget above the node count is refused naming --budget, before any
// work; the algorithms without a seed set refuse a budget.
TEST(BudgetMode, RefusedWhereNoSetAnswersIt) {
    scratch_dir d;
    write_file(d.path / "g.txt", tiny_graph());
    struct refusal {
        std::string algorithm, budget, message;
    };
    const refusal cases[] = {
        {"greedy", "15", "--budget: 15 seeds is more than the graph's 14 nodes.\n"},
        {"brute-force", "15", "--budget: 15 seeds is more than the graph's 14 nodes.\n"},
        {"ris", "100", "--budget: 100 seeds is more than the graph's 14 nodes.\n"},
        {"degree", "15", "--budget: 15 seeds is more than the graph's 14 nodes.\n"},
        {"instance-greedy", "2", "--budget: the algorithm instance-greedy answers a target only.\n"},
        {"full-coverage", "2", "--budget: the algorithm full-coverage answers a target only.\n"},
    };
    for (const refusal& c : cases) {
        const run_result r = run_program(QUENOR_SELECT_BIN, d.path,
                                         {"--graph", "g.txt", "--model", "ic", "--samples", "8", "--algorithm",
                                          c.algorithm, "--budget", c.budget, "--json", "never.json"});
        EXPECT_EQ(r.status, 1) << c.algorithm;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.algorithm << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(d.path / "never.json")) << c.algorithm;
    }
    const run_result both = run_program(QUENOR_SELECT_BIN, d.path,
                                        {"--graph", "g.txt", "--model", "ic", "--samples", "8", "--algorithm",
                                         "greedy", "--budget", "2", "--target", "3"});
    EXPECT_NE(both.status, 0) << both.err;
    EXPECT_NE(both.err.find("--budget"), std::string::npos) << both.err;
}

}  // namespace

namespace {

// What a reader finds that the graph does not show is told on standard
// error alike by quenor-import, quenor-select and quenor-evaluate (the
// import's lines name its own flags and Quenor's option 2), and the three
// read the same graph.
TEST(InputFindings, ImportSelectAndEvaluateTellTheSameFindings) {
    struct finding_case {
        std::string text;
        bool undirected;
        std::vector<std::string> import_lines, run_lines;  // standard error, in full
    };
    const finding_case cases[] = {
        {"0 1\n1 1\n1 2\n", false, {"quenor-import: 1 self-loop (Quenor keeps them).\n"},
         {"1 self-loop in g.txt (kept: each is an edge of the graph).\n"}},
        {"0 1\n0 1\n1 2\n", false,
         {"quenor-import: 1 repeated edge (Quenor keeps them; option 2 removes repeated edges).\n"},
         {"1 repeated edge in g.txt (kept: each is an edge of the graph).\n"}},
        {"0 1\n1 0\n1 2\n2 1\n", true,
         {"quenor-import: warning: g.txt already lists every edge in both directions, so with --undirected each one "
          "is written twice each way; leave --undirected out to write each line once.\n",
          "quenor-import: 2 repeated edges (Quenor keeps them; option 2 removes repeated edges).\n"},
         {"warning: g.txt already lists every edge in both directions, so with --undirected each one is read twice "
          "each way; leave --undirected out to read each line once.\n",
          "2 repeated edges in g.txt (kept: each is an edge of the graph).\n"}},
        {"# a count line\n3 2\n1 2\n2 3\n", false,
         {"quenor-import: g.txt:2: \"3 2\" is the node and edge count of the rest; skipped as a header (--header "
          "edge keeps it).\n"},
         {"g.txt:2: \"3 2\" is the node and edge count of the rest; skipped as a header.\n"}},
        {"0 1\n1 2\n", false, {}, {}},
    };
    for (const finding_case& c : cases) {
        scratch_dir d;
        write_file(d.path / "g.txt", c.text);
        write_file(d.path / "s.txt", "1\n");
        std::vector<std::string> import = {"g.txt", "g.graph", "g.map"};
        if (c.undirected) import.insert(import.begin(), "--undirected");
        const run_result imported = run_program(QUENOR_IMPORT_BIN, d.path, import);
        ASSERT_EQ(imported.status, 0) << imported.err;
        std::string expect_import, expect_run;
        for (const std::string& l : c.import_lines) expect_import += l;
        for (const std::string& l : c.run_lines) expect_run += l;
        EXPECT_EQ(imported.err, expect_import) << c.text;

        std::vector<std::string> common = {"--graph", "g.txt", "--model", "ic", "--probabilities", "uniform:0.5"};
        if (c.undirected) common.push_back("--undirected");
        std::vector<std::string> select = common, evaluate = common;
        select.insert(select.end(), {"--algorithm", "ris", "--target", "1", "--json", "rec.json"});
        evaluate.insert(evaluate.end(), {"--samples", "10", "--seeds", "s.txt", "--json", "ev.json"});
        const run_result selected = run_program(QUENOR_SELECT_BIN, d.path, select);
        ASSERT_EQ(selected.status, 0) << selected.err;
        EXPECT_EQ(selected.err, expect_run) << c.text;
        const run_result evaluated = run_program(QUENOR_EVALUATE_BIN, d.path, evaluate);
        ASSERT_EQ(evaluated.status, 0) << evaluated.err;
        EXPECT_EQ(evaluated.err, expect_run) << c.text;

        // The same graph: import's counts are the record's.
        const nlohmann::json rec = nlohmann::json::parse(read_file(d.path / "rec.json"));
        const nlohmann::json ev = nlohmann::json::parse(read_file(d.path / "ev.json"));
        const std::string counts = "nodes " + std::to_string(rec["graph"]["nodes"].get<int>()) + "\nedges " +
                                   std::to_string(rec["graph"]["edges"].get<int>()) + "\n";
        EXPECT_EQ(imported.out, counts) << c.text;
        EXPECT_EQ(ev["graph"]["nodes"], rec["graph"]["nodes"]) << c.text;
        EXPECT_EQ(ev["graph"]["edges"], rec["graph"]["edges"]) << c.text;
    }
}

}  // namespace
