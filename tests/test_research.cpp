// quenor-select and quenor-evaluate end to end: ties with Quenor 1, the
// statistics against exact spreads, thread identity of the record, and the
// rejections of bad input.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>

#include "test_util.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

std::string random_graph_file(int n, int m, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s = std::to_string(n) + "  " + std::to_string(m) + "\n";
    for (int i = 0; i < m; ++i) {
        int u = gen() % 3 == 0 ? (int)(gen() % 10) : (int)(gen() % (unsigned)n);
        s += std::to_string(u) + "  " + std::to_string(gen() % (unsigned)n) + "\n";
    }
    return s;
}

json select_record(const fs::path& dir, std::vector<std::string> args, const std::string& env = "") {
    args.insert(args.end(), {"--json", "rec.json"});
    run_result r = run_program(QUENOR_SELECT_BIN, dir, args, env);
    EXPECT_EQ(r.status, 0) << r.err;
    return json::parse(read_file(dir / "rec.json"));
}

json evaluate_record(const fs::path& dir, std::vector<std::string> args, const std::string& env = "") {
    args.insert(args.end(), {"--json", "rec.json"});
    run_result r = run_program(QUENOR_EVALUATE_BIN, dir, args, env);
    EXPECT_EQ(r.status, 0) << r.err;
    return json::parse(read_file(dir / "rec.json"));
}

// The record without what depends on the machine or the thread count.
json without_timings(json r) {
    for (const char* k : {"cpu_seconds", "wall_seconds", "peak_rss_bytes", "threads", "command_line", "phases", "provenance"})
        r.erase(k);
    return r;
}

}  // namespace

// With the levels or in-degree weights and random seed 1, quenor-select
// reports what Quenor 1 writes for the same graph, target and samples: the
// seed count and the peak of the nominal memory.
TEST(Research, SelectTiesWithQuenorOne) {
    struct graph_case {
        std::string text;
        int n, m;
    };
    const graph_case graphs[] = {{random_graph_file(120, 300, 5), 120, 300}, {random_graph_file(60, 240, 8), 60, 240}};
    for (const graph_case& gc : graphs) {
        scratch_dir d;
        write_file(d.path / "g.txt", gc.text);
        for (int alg = 1; alg <= 7; ++alg)
            for (int model : {1, 2}) {
                const int J = alg == 6 ? 3 : 25, samples = alg == 6 ? 2 : 6;
                write_file(d.path / "config.txt", "g.txt " + std::to_string(gc.n) + " " + std::to_string(gc.m) + " " +
                                                      std::to_string(J) + " " + std::to_string(samples) + " 0.5 " +
                                                      std::to_string(alg) + " " + std::to_string(model) + "\n");
                run_result q = run_quenor(d.path, {"1"});
                ASSERT_EQ(q.status, 0) << q.err;
                const std::string stat = read_file(d.path / "statistic.txt");
                json r = select_record(d.path, {"--graph", "g.txt", "--model", model == 1 ? "ic" : "lt", "--algorithm",
                                                std::to_string(alg), "--target", std::to_string(J), "--samples",
                                                std::to_string(samples)});
                const std::string where = "alg " + std::to_string(alg) + " model " + std::to_string(model);
                EXPECT_EQ(std::to_string(r["seed_count"].get<int>()) + "\n", read_file(d.path / "quenor.txt")) << where;
                char peak[64];
                std::snprintf(peak, sizeof peak, "%f\n", r["nominal_peak_bytes"].get<double>());
                EXPECT_EQ(stat.substr(stat.find('\n') + 1), peak) << where;
                if (alg != 2 && alg != 7) {
                    EXPECT_EQ(r["seeds"].size(), (size_t)r["seed_count"].get<int>()) << where;
                }
            }
    }
}

// An edge list with arbitrary ids gives the results of the graph data file
// that renumbers it in order of first appearance, with the seeds in the
// list's own ids.
TEST(Research, EdgeListEqualsItsGraphDataFile) {
    scratch_dir d;
    write_file(d.path / "list.txt", "# a comment\n100 7\n7 300\n300 100\n7 42\n42 42\n100 42\n");
    write_file(d.path / "g.txt", "4 6\n0 1\n1 2\n2 0\n1 3\n3 3\n0 3\n");  // 100 7 300 42 -> 0 1 2 3
    const std::vector<uint64_t> raw = {100, 7, 300, 42};
    for (const char* model : {"ic", "lt"}) {
        json a = select_record(d.path, {"--graph", "list.txt", "--model", model, "--algorithm", "greedy", "--target",
                                        "3", "--samples", "50"});
        json b = select_record(d.path, {"--graph", "g.txt", "--model", model, "--algorithm", "greedy", "--target", "3",
                                        "--samples", "50"});
        EXPECT_EQ(a["graph"]["format"], "edges");
        // The same list on standard input.
        run_result piped = run_program(QUENOR_SELECT_BIN, d.path,
                                    {"--graph", "-", "--model", model, "--algorithm", "greedy", "--target", "3",
                                     "--samples", "50", "--json", "piped.json"},
                                    "cat list.txt |");
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(json::parse(read_file(d.path / "piped.json"))["seeds"], a["seeds"]) << model;
        EXPECT_EQ(b["graph"]["format"], "graph");
        EXPECT_EQ(a["seed_count"], b["seed_count"]) << model;
        EXPECT_EQ(a["spread_after_each"], b["spread_after_each"]) << model;
        ASSERT_EQ(a["seeds"].size(), b["seeds"].size());
        for (size_t i = 0; i < a["seeds"].size(); ++i)
            EXPECT_EQ(a["seeds"][i].get<uint64_t>(), raw[b["seeds"][i].get<size_t>()]) << model;
    }
}

// quenor-evaluate with the levels and random seed 1 makes exactly the
// Monte Carlo estimate of the same seed set.
TEST(Research, EvaluateMakesTheEstimateOfTheSameSeeds) {
    scratch_dir d;
    write_file(d.path / "g.txt", random_graph_file(200, 900, 2));
    for (int model : {1, 2}) {
        json r = evaluate_record(d.path, {"--graph", "g.txt", "--model", model == 1 ? "ic" : "lt", "--seed-list",
                                          "3,17,42", "--samples", "500"});
        config_t cfg{(d.path / "g.txt").string(), 200, 900, 1, 500, 0.5, 1, model};
        g_rng = rng_default();
        graph_t* g = construct_graph(&cfg, model);
        s_list_t seeds;
        seeds.ids = {3, 17, 42};
        seeds.size = 3;
        const float expect = estimate_spread(g, &seeds, 500, model);
        EXPECT_EQ(r["estimate"].get<double>(), (double)expect) << model;
        EXPECT_NEAR(r["mean"].get<double>(), (double)expect, 1e-4 * expect) << model;
        EXPECT_EQ(r["total"].get<uint64_t>(), (uint64_t)std::llround(r["mean"].get<double>() * 500));
        delete g;
    }
}

// Spreads known exactly: the mean lies within four standard errors of the
// exact value for every random seed of a fixed list.
TEST(Research, EvaluateMatchesExactSpreads) {
    struct exact_case {
        const char* name;
        std::string graph;
        const char* model;
        const char* probabilities;
        const char* seeds;
        double expect;
    };
    std::string star = "21 20\n", path = "7 6\n";
    for (int i = 1; i <= 20; ++i) star += "0 " + std::to_string(i) + "\n";
    for (int i = 0; i < 6; ++i) path += std::to_string(i) + " " + std::to_string(i + 1) + "\n";
    double path_expect = 0;
    for (int i = 0; i <= 6; ++i) path_expect += std::pow(0.5, i);
    // 0 -> 2, 1 -> 2, 2 -> 3, 0 -> 3: every in-degree is 2 (or 0).
    const std::string dag = "4 4\n0 2\n1 2\n2 3\n0 3\n";
    // The same DAG as edge lists with the values in a third column.
    const std::string dag_ic = "0 2 0.3\n1 2 0.9\n2 3 0.6\n0 3 0.2\n", dag_lt = "0 2 0.5\n1 2 0.5\n2 3 0.5\n0 3 0.5\n";
    const exact_case cases[] = {
        {"star", star, "ic", "uniform:0.3", "0", 1 + 20 * 0.3},
        {"path", path, "ic", "uniform:0.5", "0", path_expect},
        // 2 is reached with 1/2; 3 unless both of its edges fail: 1 - 1/2 · 3/4.
        {"dag wc", dag, "ic", "wc", "0", 1 + 0.5 + 0.625},
        // 2 needs a threshold of at most 1/2; 3 is active when 2 is, else
        // with 1/2.
        {"dag lt", dag, "lt", "indegree", "0", 1 + 0.5 + 0.75},
        // 2 with 0.3; 3 unless 0 -> 3 fails and 2 does not pass it on.
        {"dag ic column", dag_ic, "ic", "column", "0", 1 + 0.3 + (1 - 0.8 * (1 - 0.3 * 0.6))},
        {"dag lt column", dag_lt, "lt", "column", "0", 1 + 0.5 + 0.75},
    };
    for (const exact_case& c : cases) {
        scratch_dir d;
        write_file(d.path / "g.txt", c.graph);
        for (int seed : {1, 2, 3, 99, 12345}) {
            json r = evaluate_record(d.path, {"--graph", "g.txt", "--model", c.model, "--probabilities",
                                              c.probabilities, "--seed-list", c.seeds, "--samples", "20000",
                                              "--random-seed", std::to_string(seed)});
            const double mean = r["mean"].get<double>(), se = r["stderr"].get<double>();
            EXPECT_LT(std::fabs(mean - c.expect), 4 * se + 1e-9) << c.name << " seed " << seed << " mean " << mean;
            EXPECT_LE(r["ci"]["low"].get<double>(), mean);
            EXPECT_GE(r["ci"]["high"].get<double>(), mean);
        }
    }
}

TEST(Research, RecordsAreTheSameOnAnyThreadCount) {
    scratch_dir d;
    write_file(d.path / "g.txt", random_graph_file(400, 3000, 4));
    for (const char* alg : {"greedy", "instance-greedy", "degree", "full-coverage", "ris"})
        for (const char* p : {"wc", "trivalency"}) {
            std::vector<std::string> args = {"--graph", "g.txt", "--model", "ic", "--probabilities", p,
                                             "--algorithm", alg, "--target", "30", "--samples", "64",
                                             "--random-seed", "7"};
            json one = without_timings(select_record(d.path, args, "OMP_NUM_THREADS=1"));
            for (const char* t : {"3", "8"}) {
                std::vector<std::string> more = args;
                more.insert(more.end(), {"--threads", t});
                EXPECT_EQ(one.dump(), without_timings(select_record(d.path, more)).dump()) << alg << " " << p << " " << t;
            }
        }
    for (const char* p : {"indegree", "wc", "uniform:0.1"}) {
        const std::string model = p == std::string("indegree") ? "lt" : "ic";
        std::vector<std::string> eval = {"--graph", "g.txt", "--model", model, "--probabilities", p, "--seed-list",
                                         "0,1,2", "--samples", "3000"};
        json one = without_timings(evaluate_record(d.path, eval, "OMP_NUM_THREADS=1"));
        eval.insert(eval.end(), {"--threads", "6"});
        EXPECT_EQ(one.dump(), without_timings(evaluate_record(d.path, eval)).dump()) << p;
    }
}

// Both records say what made them and where: the sources' commit (a hash,
// "-dirty" when the tree differed, or "unknown" outside git), the build type
// and the compiler, the host and the start time in UTC, within the run.
TEST(Research, RecordsCarryTheirProvenance) {
    scratch_dir d;
    write_file(d.path / "g.txt", random_graph_file(100, 400, 6));
    char host[256] = "";
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const std::time_t before = std::time(nullptr);
    const json records[] = {
        select_record(d.path, {"--graph", "g.txt", "--model", "ic", "--algorithm", "ris", "--target", "10"}),
        evaluate_record(d.path, {"--graph", "g.txt", "--model", "ic", "--seed-list", "0", "--samples", "10"})};
    const std::time_t after = std::time(nullptr);
    for (const json& r : records) {
        ASSERT_TRUE(r.contains("provenance")) << r.dump();
        const json& p = r["provenance"];
        const std::string commit = p["commit"];
        EXPECT_TRUE(commit == "unknown" || (commit.size() >= 40 && commit.find_first_not_of("0123456789abcdef") >= 40 &&
                                            (commit.size() == 40 || commit.substr(40) == "-dirty")))
            << commit;
        EXPECT_FALSE(p["build_type"].get<std::string>().empty());
        EXPECT_FALSE(p["compiler"].get<std::string>().empty());
        EXPECT_EQ(p["host"], host);
        std::tm tm{};
        const std::string started = p["started"];
        ASSERT_NE(strptime(started.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm), nullptr) << started;
        const std::time_t t = timegm(&tm);
        EXPECT_GE(t, before - 1);
        EXPECT_LE(t, after + 1);
    }
}

// The record names the stream the samples draw from: the C library stream
// for the levels and lt's in-degree weights, the counter-based stream for
// the other settings, whose estimates then leave the C library stream to the
// rest of the run.
TEST(Research, RecordsNameTheSampleStream) {
    scratch_dir d;
    write_file(d.path / "g.txt", random_graph_file(100, 400, 6));
    const struct {
        const char* model;
        const char* probabilities;
        bool counter;
    } cases[] = {{"ic", "levels", false}, {"lt", "indegree", false}, {"ic", "wc", true},
                 {"ic", "uniform:0.2", true}, {"ic", "trivalency", true}};
    for (const auto& c : cases) {
        json r = evaluate_record(d.path, {"--graph", "g.txt", "--model", c.model, "--probabilities", c.probabilities,
                                          "--seed-list", "0", "--samples", "10", "--random-seed", "7",
                                          "--probability-seed", "7"});
        const std::string stream = r["stream"];
        if (c.counter)
            EXPECT_EQ(stream, "samples: Philox4x32-10 keyed by (random seed, estimate), counted by (sample, edge); "
                              "everything else: C library rand() after srand(7)")
                << c.probabilities;
        else
            EXPECT_EQ(stream, "C library rand() after srand(7)") << c.probabilities;
    }
}

TEST(Research, BadInputIsRejectedAndWritesNothing) {
    scratch_dir d;
    write_file(d.path / "g.txt", "3 2\n0 1\n1 2\n");
    write_file(d.path / "w.txt", "0 1 0.5\n1 2 1.5\n");
    write_file(d.path / "lt.txt", "0 2 0.7\n1 2 0.6\n");
    write_file(d.path / "two.txt", "0 1\n1 2\n");
    write_file(d.path / "seeds.txt", "0\n# comment\n5\n");
    struct bad {
        const char* bin;
        std::vector<std::string> args;
        const char* message;  // a part of the first line on standard error
    };
    const std::vector<std::string> g = {"--graph", "g.txt"};
    auto with = [](std::vector<std::string> a, std::initializer_list<std::string> b) {
        a.insert(a.end(), b);
        return a;
    };
    const bad cases[] = {
        {QUENOR_SELECT_BIN, with(g, {"--model", "ic", "--algorithm", "best", "--target", "2", "--samples", "5"}),
         "--algorithm: \"best\" is not an algorithm"},
        {QUENOR_SELECT_BIN, with(g, {"--model", "sir", "--algorithm", "1", "--target", "2", "--samples", "5"}),
         "--model"},
        {QUENOR_SELECT_BIN, with(g, {"--model", "lt", "--probabilities", "wc", "--algorithm", "1", "--target", "2",
                                     "--samples", "5"}),
         "--probabilities: \"wc\" is not a setting of the lt model"},
        {QUENOR_SELECT_BIN, with(g, {"--model", "ic", "--probabilities", "uniform:1.5", "--algorithm", "1",
                                     "--target", "2", "--samples", "5"}),
         "--probabilities: uniform:P needs a probability P with 0 < P <= 1"},
        {QUENOR_SELECT_BIN, with(g, {"--model", "ic", "--probabilities", "uniform:0", "--algorithm", "1",
                                     "--target", "2", "--samples", "5"}),
         "--probabilities: uniform:P"},
        {QUENOR_SELECT_BIN, with(g, {"--model", "ic", "--algorithm", "1", "--target", "2", "--samples", "0"}),
         "--samples"},
        {QUENOR_SELECT_BIN, with(g, {"--model", "ic", "--algorithm", "1", "--target", "0", "--samples", "3"}),
         "--target"},
        // A set per sample is no one set to write.
        {QUENOR_SELECT_BIN, with(g, {"--model", "ic", "--algorithm", "instance-greedy", "--target", "2", "--samples",
                                     "3"}),
         "--seeds-out: the algorithm instance-greedy chooses a seed set per sample"},
        {QUENOR_SELECT_BIN, with(g, {"--model", "ic", "--algorithm", "7", "--target", "1", "--samples", "3"}),
         "--seeds-out: the algorithm full-coverage chooses a seed set per sample"},
        // Another algorithm's options are refused, as the Python module refuses them.
        {QUENOR_SELECT_BIN, with(g, {"--model", "ic", "--algorithm", "ris", "--target", "2", "--batch", "2"}),
         "--batch: the algorithm ris has no option --batch (its options: --epsilon, --delta, --target-slack, "
         "--max-rr-bytes)."},
        {QUENOR_SELECT_BIN, with(g, {"--model", "ic", "--algorithm", "greedy", "--target", "2", "--samples", "3",
                                     "--epsilon", "0.2"}),
         "--epsilon: the algorithm greedy has no option --epsilon (it has none)."},
        {QUENOR_SELECT_BIN, with(g, {"--model", "ic", "--algorithm", "degree", "--target", "2", "--samples", "3",
                                     "--realizations", "5"}),
         "--realizations: the algorithm degree has no option --realizations"},
        {QUENOR_SELECT_BIN, {"--graph", "missing.txt", "--model", "ic", "--algorithm", "1", "--target", "2",
                             "--samples", "3"},
         "missing.txt"},
        {QUENOR_SELECT_BIN, {"--graph", "two.txt", "--model", "ic", "--probabilities", "column", "--algorithm", "1",
                             "--target", "2", "--samples", "3"},
         "--probabilities column: two.txt has no third column"},
        {QUENOR_SELECT_BIN, {"--graph", "w.txt", "--model", "ic", "--probabilities", "column", "--algorithm", "1",
                             "--target", "2", "--samples", "3"},
         "w.txt:2: the third field 1.5 is outside [0, 1]: \"1 2 1.5\"."},
        {QUENOR_SELECT_BIN, {"--graph", "lt.txt", "--model", "lt", "--probabilities", "column", "--algorithm", "1",
                             "--target", "2", "--samples", "3"},
         "lt.txt: the weights into vertex 2 add up to 1.3"},
        {QUENOR_EVALUATE_BIN, with(g, {"--model", "ic", "--seed-list", "0,7", "--samples", "5"}),
         "--seed-list: the seed 7 is not a node of g.txt"},
        {QUENOR_EVALUATE_BIN, with(g, {"--model", "ic", "--seed-list", "1,1", "--samples", "5"}),
         "--seed-list: the seed 1 is given twice"},
        {QUENOR_EVALUATE_BIN, with(g, {"--model", "ic", "--seed-list", "1,x", "--samples", "5"}),
         "--seed-list: \"x\" is not a node id"},
        {QUENOR_EVALUATE_BIN, with(g, {"--model", "ic", "--seeds", "seeds.txt", "--samples", "5"}),
         "seeds.txt:3: the seed 5 is not a node of g.txt"},
        {QUENOR_EVALUATE_BIN, with(g, {"--model", "ic", "--samples", "5"}), "--seeds or --seed-list"},
        {QUENOR_EVALUATE_BIN, with(g, {"--model", "ic", "--seed-list", "1", "--samples", "5", "--confidence", "1"}),
         "--confidence"},
    };
    for (const bad& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--json", "out.json"});
        if (c.bin == std::string(QUENOR_SELECT_BIN)) args.insert(args.end(), {"--seeds-out", "seeds.out"});
        run_result r = run_program(c.bin, d.path, args);
        std::string all;
        for (const auto& a : c.args) all += a + " ";
        EXPECT_EQ(r.status, 1) << all;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << all << "\n" << r.err;
        EXPECT_FALSE(fs::exists(d.path / "out.json")) << all;
        EXPECT_FALSE(fs::exists(d.path / "seeds.out")) << all;
    }
    // A target above the node count is refused (test_honest.cpp); at the
    // node count the degree heuristic takes every node.
    json r = select_record(d.path, with(g, {"--model", "ic", "--algorithm", "degree", "--target", "3", "--samples",
                                            "5"}));
    EXPECT_EQ(r["seed_count"].get<int>(), 3);
}
