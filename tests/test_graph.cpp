#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "io/config.h"
#include "core/graph.h"
#include "core/random.h"
#include "core/accounting.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

// Loads `text` as a graph data file with the given configuration counts.
graph_t* load(const std::string& text, int node_n, int edge_n, int model) {
    scratch_dir d;
    write_file(d.path / "g.txt", text);
    config_t cfg{};
    cfg.g_file = (d.path / "g.txt").string();
    cfg.node_n = node_n;
    cfg.edge_n = edge_n;
    cfg.model = model;
    return construct_graph(&cfg, model);
}

// Vertex v's out-edges in list order.
std::vector<int> targets(const graph_t* g, int v) {
    std::vector<int> t;
    for (uint32_t e = edge_begin(g, v); e < edge_end(g, v); ++e) t.push_back((int)g->target[e]);
    return t;
}
std::vector<float> weights(const graph_t* g, int v) {
    std::vector<float> w;
    for (uint32_t e = edge_begin(g, v); e < edge_end(g, v); ++e) w.push_back(g->weight[e]);
    return w;
}

bool same_state(const rng_t& a, const rng_t& b) { return std::memcmp(a.hist, b.hist, sizeof a.hist) == 0; }

// Makes the next draws of g_rng be xs[0], xs[1], ... (at most three): the
// next raw value is hist[0] + hist[28], then hist[1] + hist[29], and so on,
// and a draw is the raw value shifted right by one.
void force_next_draws(const std::vector<uint32_t>& xs) {
    for (size_t i = 0; i < xs.size(); ++i) {
        g_rng.hist[i] = 2 * xs[i];
        g_rng.hist[28 + i] = 0;
    }
}

}  // namespace

TEST(Graph, ForcingTheNextDrawsWorks) {
    g_rng = rng_default();
    force_next_draws({0, 2147483647u, 1u << 29});
    rng_t probe = g_rng;
    EXPECT_EQ(rng_next(probe), 0);
    EXPECT_EQ(rng_next(probe), 2147483647);
    EXPECT_EQ(rng_next(probe), 1 << 29);
    EXPECT_EQ(rand_f(0, 1), 0.0f);
    EXPECT_EQ(rand_f(0, 1), 1.0f);
    EXPECT_EQ(rand_f(0, 1), 0.25f);
}

TEST(Graph, IcProbabilityLevelsAreInclusiveAtTheirBounds) {
    struct row {
        uint32_t draw;
        float level;
    } rows[] = {
        {0, 0.1f},
        {1u << 29, 0.1f},           // exactly 0.25
        {(1u << 29) + 32, 0.1f},    // still rounds to 0.25
        {(1u << 29) + 33, 0.25f},   // the first draw above 0.25
        {1u << 30, 0.25f},          // exactly 0.5
        {(1u << 30) + 65, 0.5f},
        {3u << 29, 0.5f},           // exactly 0.75
        {(3u << 29) + 128, 0.75f},  // 0.75 + 2^-24
        {2147483647u, 0.75f},       // rounds to 1.0
    };
    for (const row& r : rows) {
        g_rng = rng_default();
        force_next_draws({r.draw});
        rng_t probe = g_rng;
        ASSERT_EQ((uint32_t)rng_next(probe), r.draw);
        EXPECT_EQ(prob_weight_gen_IC(), r.level) << "draw " << r.draw << " -> " << draw_to_unit(r.draw);
        EXPECT_TRUE(same_state(g_rng, probe)) << "exactly one draw";
    }
    EXPECT_EQ(draw_to_unit((1u << 29) + 32), 0.25f);
    EXPECT_GT(draw_to_unit((1u << 29) + 33), 0.25f);
    EXPECT_EQ(draw_to_unit(3u << 29), 0.75f);
    EXPECT_EQ(draw_to_unit(2147483647u), 1.0f);
}

TEST(Graph, ListsHoldEachVertexsEdgesInReverseFileOrder) {
    graph_t* g = load("3 2\n0 1\n0 2\n", 3, 2, 0);
    EXPECT_EQ(g->size, 3);
    EXPECT_EQ(g->edge_n, 2);
    EXPECT_EQ(targets(g, 0), (std::vector<int>{2, 1}));
    EXPECT_EQ(targets(g, 1), std::vector<int>{});
    EXPECT_EQ(targets(g, 2), std::vector<int>{});
    release_graph(g);

    // Interleaved sources, a self-loop, a repeated edge; the header's M is
    // stored but only edge_n pairs are read, and tokens after them are ignored.
    g = load("5 9\n2 0\n0 1 2 3\n\n4 4\n0 2\n2 1\n2 3\n0 1\nnot read", 5, 7, 0);
    EXPECT_EQ(g->edge_n, 9);
    EXPECT_EQ(edge_records(g), 7u);
    EXPECT_EQ(targets(g, 0), (std::vector<int>{2, 1}));
    EXPECT_EQ(targets(g, 1), std::vector<int>{});
    EXPECT_EQ(targets(g, 2), (std::vector<int>{3, 1, 3, 0}));
    EXPECT_EQ(targets(g, 3), std::vector<int>{});
    EXPECT_EQ(targets(g, 4), std::vector<int>{4});
    release_graph(g);
}

TEST(Graph, IcLoadDrawsOneProbabilityPerEdgeInFileOrder) {
    g_rng = rng_default();
    force_next_draws({1u << 29, 2147483647u, 3u << 29});  // 0.1, 0.75, 0.5
    rng_t after = g_rng;
    for (int i = 0; i < 3; ++i) rng_next(after);
    graph_t* g = load("3 3\n0 1\n2 0\n0 2\n", 3, 3, 1);
    EXPECT_TRUE(same_state(g_rng, after));
    EXPECT_EQ(targets(g, 0), (std::vector<int>{2, 1}));
    EXPECT_EQ(weights(g, 0), (std::vector<float>{0.5f, 0.1f}));
    EXPECT_EQ(weights(g, 2), (std::vector<float>{0.75f}));
    release_graph(g);

    // Any other model draws nothing and leaves every weight 0.
    for (int model : {0, 2, 3, -1}) {
        rng_t before = g_rng;
        g = load("3 3\n0 1\n2 0\n0 2\n", 3, 3, model);
        EXPECT_TRUE(same_state(g_rng, before)) << model;
        if (model != 2) {
            ASSERT_EQ(g->weight.size(), g->m()) << model;
            for (float w : g->weight) EXPECT_EQ(w, 0.0f) << model;
        }
        release_graph(g);
    }
}

TEST(Graph, LtWeightsAreOneOverTheTargetsInDegree) {
    // 3 has in-edges from 0, 1, 2; 4 only the repeated 0 -> 4; 2 a self-loop
    // and 1 -> 2.
    graph_t* g = load("5 7\n0 3\n1 3\n2 3\n0 4\n0 4\n2 2\n1 2\n", 5, 7, 2);
    const float third = (float)(1.0 / 3.0);
    EXPECT_EQ(targets(g, 0), (std::vector<int>{4, 4, 3}));
    EXPECT_EQ(weights(g, 0), (std::vector<float>{0.5f, 0.5f, third}));
    EXPECT_EQ(targets(g, 1), (std::vector<int>{2, 3}));
    EXPECT_EQ(weights(g, 1), (std::vector<float>{0.5f, third}));
    EXPECT_EQ(targets(g, 2), (std::vector<int>{2, 3}));
    EXPECT_EQ(weights(g, 2), (std::vector<float>{0.5f, third}));
    release_graph(g);
}

TEST(Graph, NominalChargesPeakAndRelease) {
    struct row {
        const char* file;
        int node_n, edge_n, model;
        float counter, peak, after_release;
    } rows[] = {
        {"3 2\n0 1\n0 2\n", 3, 2, 1, 108, 108, 0},  // 84, then 24, then the peak check
        {"3 2\n0 1\n0 2\n", 3, 2, 2, 108, 120, 0},  // the in-degree counters raise the peak
        {"3 2\n0 1\n0 2\n", 3, 2, 3, 108, 108, 0},
        {"3 0\n", 3, 0, 2, 84, 96, 0},              // dummies only; the weight pass still charges
        {"3 2\n0 1\n0 2\n", 5, 2, 1, 156, 156, 48},  // 24 left per surplus vertex
        {"3 2\n0 1\n0 2\n", 5, 2, 2, 156, 168, 48},  // the counters cover the header's N
        // 24 * 178956971 + 12 wraps to 20 in 32 bits; the release credits 12.
        {"0 0\n", 178956971, 0, 1, 20, 20, 8},
    };
    for (const row& r : rows) {
        sta_v = {0.0f, 0.0f, 0.0f};
        graph_t* g = load(r.file, r.node_n, r.edge_n, r.model);
        EXPECT_EQ(sta_v.memory_v, r.counter) << r.file << " node_n " << r.node_n << " model " << r.model;
        EXPECT_EQ(sta_v.memory_max, r.peak) << r.file << " node_n " << r.node_n << " model " << r.model;
        sta_v.memory_v += 1000.0f;  // the release credits its amount whatever the counter
        release_graph(g);
        EXPECT_EQ(sta_v.memory_v, 1000.0f + r.after_release) << r.file << " node_n " << r.node_n;
        EXPECT_EQ(sta_v.memory_max, r.peak) << "releases do no peak check";
    }
}

TEST(Graph, ReleaseSeedListCreditsItsNodesAndHeader) {
    struct row {
        std::vector<int> seeds;
        float credit;
    } rows[] = {{{}, 16}, {{4, 0, 2}, 40}};
    for (const row& r : rows) {
        s_list_t* l = s_list_new();
        for (int id : r.seeds) s_list_push_back(l, id);
        sta_v = {0.0f, 0.0f, 100.0f};
        release_seed_list(l);
        EXPECT_EQ(sta_v.memory_v, 100.0f - r.credit) << r.seeds.size() << " seeds";
    }
}

TEST(Graph, SmallerHeaderRunsWithTheSurplusInTheMemoryLine) {
    scratch_dir d;
    write_file(d.path / "config.txt", "g.txt 5 2 0 1 0.5 1 1\n");
    write_file(d.path / "g.txt", "3 2\n0 1\n0 2\n");
    run_result r = run_quenor(d.path, {"1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string tail = "Memory: 48.000000\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
    EXPECT_EQ(read_file(d.path / "quenor.txt"), "0\n");
}

// An edge_n far beyond what the file holds must be reported as a short file,
// not reserve memory for pairs that are not there. The address space is
// capped so a regression stays harmless. The sanitizers reserve terabytes of
// shadow memory at start, so there the cap is their own limit on a single
// allocation, which a regression (reserving 2^31 pairs) exceeds just as well.
TEST(Graph, HugeEdgeCountOfAShortFileIsReportedNotACrash) {
    scratch_dir d;
    write_file(d.path / "config.txt", "g.txt 3 2147483647 1 1 0.5 1 1\n");
    write_file(d.path / "g.txt", "3 2\n0 1\n0 2\n");
#ifdef QUENOR_SANITIZE
    const char* cap = "ASAN_OPTIONS=\"$ASAN_OPTIONS:max_allocation_size_mb=4000\"";
#else
    const char* cap = "ulimit -v 4000000 &&";
#endif
    run_result res = run_quenor(d.path, {"1"}, cap);
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.err, "g.txt: the file ends after 2 edge pairs; config.txt asks for more.\n");
    EXPECT_EQ(read_file(d.path / "quenor.txt"), "");
}
