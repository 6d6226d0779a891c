// Every algorithm under both models must give byte-identical outputs and
// memory figures whatever the thread count; only the CPU time may differ.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "algorithms/algorithm_registry.h"
#include "test_util.h"

namespace {

std::string random_graph_file(int n, int m, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s = std::to_string(n) + "  " + std::to_string(m) + "\n";
    for (int i = 0; i < m; ++i) {
        // A few hubs make long cascades, as in social graphs.
        int u = gen() % 4 == 0 ? (int)(gen() % 20) : (int)(gen() % (unsigned)n);
        s += std::to_string(u) + "  " + std::to_string(gen() % (unsigned)n) + "\n";
    }
    return s;
}

struct outputs {
    std::string out, err, quenor, peak;
    int status;
};

outputs run_with_threads(const std::string& graph, const std::string& config, int threads) {
    scratch_dir d;
    write_file(d.path / "g.txt", graph);
    write_file(d.path / "config.txt", config);
    run_result r = run_quenor(d.path, {"1"}, "OMP_NUM_THREADS=" + std::to_string(threads));
    std::string stat = read_file(d.path / "statistic.txt");
    return outputs{r.out, r.err, read_file(d.path / "quenor.txt"), stat.substr(stat.find('\n') + 1), r.status};
}

}  // namespace

TEST(ThreadIdentity, EveryAlgorithmAndModel) {
    const int n = 600, m = 8000;
    const std::string graph = random_graph_file(n, m, 11);
    // The target of each algorithm that is not 60: brute force tries every
    // seed set, the heuristics need more seeds to show a difference, and
    // full coverage ignores J.
    const std::map<std::string, int> targets = {
        {"brute-force", 2}, {"random", 120}, {"degree", 120}, {"centrality", 120}, {"full-coverage", 0}};
    for (const auto& t : targets) ASSERT_NE(builtin_algorithms().find(t.first), nullptr) << t.first;
    int runs = 0;
    for (const algorithm_row& row : builtin_algorithms()) {
        if (!row.number) continue;  // Quenor runs the numbered ones
        const auto t = targets.find(row.name);
        const int J = t == targets.end() ? 60 : t->second, sample_n = 64;
        for (int model : {1, 2}) {
            std::string cfg = "g.txt " + std::to_string(n) + " " + std::to_string(m) + " " + std::to_string(J) +
                              " " + std::to_string(sample_n) + " 0.5 " + std::to_string(row.number) + " " +
                              std::to_string(model) + "\n";
            outputs one = run_with_threads(graph, cfg, 1);
            ASSERT_EQ(one.status, 0) << cfg << one.err;
            ++runs;
            for (int threads : {3, 8}) {
                outputs many = run_with_threads(graph, cfg, threads);
                EXPECT_EQ(one.out, many.out) << cfg << threads;
                EXPECT_EQ(one.err, many.err) << cfg;
                EXPECT_EQ(one.quenor, many.quenor) << cfg;
                EXPECT_EQ(one.peak, many.peak) << cfg;
                EXPECT_EQ(one.status, many.status);
            }
        }
    }
    EXPECT_EQ(runs, 2 * builtin_algorithms().highest_number());
}

// Few vertices and millions of parallel edges: the nominal counter passes
// 2^26, so every replayed charge is rounded, and the replay order shows.
TEST(ThreadIdentity, CounterAboveTwoToTheTwentySix) {
    const int n = 5, m = 5700000;  // 12·m alone is above 2^26
    std::string graph = std::to_string(n) + " " + std::to_string(m) + "\n";
    graph.reserve((size_t)m * 4 + 32);
    for (int i = 0; i < m; ++i) {
        const int u = i % 4;  // chains 0 -> 1 -> 2 -> 3 -> 4 of parallel edges, and back to 0
        graph += i % 97 == 0 ? "4 0\n" : std::to_string(u) + " " + std::to_string(u + 1) + "\n";
    }
    for (int alg : {1, 2}) {
        const std::string cfg = "g.txt 5 " + std::to_string(m) + " 4 3 0.5 " + std::to_string(alg) + " 2\n";
        outputs one = run_with_threads(graph, cfg, 1);
        ASSERT_EQ(one.status, 0) << cfg << one.err;
        EXPECT_GT(std::stod(one.peak), 67108864.0) << cfg;
        for (int threads : {3, 8}) {
            outputs many = run_with_threads(graph, cfg, threads);
            EXPECT_EQ(one.out, many.out) << cfg << threads;
            EXPECT_EQ(one.quenor, many.quenor) << cfg;
            EXPECT_EQ(one.peak, many.peak) << cfg;
            EXPECT_EQ(one.status, many.status);
        }
    }
}
