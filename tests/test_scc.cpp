#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "algorithms/scc.h"
#include "core/accounting.h"
#include "core/draw_kernels.h"
#include "core/run_context.h"
#include "test_util.h"

namespace {

typedef std::vector<std::vector<int>> lists_t;

// A graph whose vertex v has the out-list lists[v], in list order.
graph_t* graph_of(const lists_t& lists) {
    graph_t* g = graph_new((int)lists.size());
    for (size_t v = 0; v < lists.size(); ++v) {
        for (int w : lists[v]) g->target.push_back((uint32_t)w), g->weight.push_back(0.0f);
        g->off[v + 1] = (uint32_t)g->m();
    }
    g->edge_n = (int)g->m();
    return g;
}

lists_t lists_of(const graph_t* g) {
    lists_t out((size_t)g->size);
    for (int v = 0; v < g->size; ++v)
        for (uint32_t e = edge_begin(g, v); e < edge_end(g, v); ++e) out[(size_t)v].push_back((int)g->target[e]);
    return out;
}

std::vector<std::pair<int, int>> pairs_of(const edge_s_t* s) {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < s->num; ++i) out.emplace_back(s->edge_arr[(size_t)i].idx1, s->edge_arr[(size_t)i].idx2);
    return out;
}

void reset_stats(float peak = 0.0f) { sta_v = sta_t{0.0f, peak, 0.0f}; }

struct condensation_case {
    const char* name;
    lists_t lists;
    std::vector<int> finish;  // first pass
    std::vector<int> labels;
    std::vector<std::pair<int, int>> pairs;  // sorted
    lists_t comp;                            // component graph, list order
};

const condensation_case CASES[] = {
    {"no edges", {{}, {}, {}}, {0, 1, 2}, {2, 1, 0}, {}, {{}, {}, {}}},
    {"chain", {{1}, {2}, {}}, {2, 1, 0}, {0, 1, 2}, {{0, 1}, {1, 2}}, {{1}, {2}, {}}},
    {"fan out 1 then 2", {{1, 2}, {}, {}}, {1, 2, 0}, {0, 2, 1}, {{0, 1}, {0, 2}}, {{2, 1}, {}, {}}},
    // 2 is reached through 1 before 0's own edge to it is examined.
    {"neighbour reached by a deeper visit", {{1, 2}, {2}, {}}, {2, 1, 0}, {0, 1, 2},
     {{0, 1}, {0, 2}, {1, 2}}, {{2, 1}, {2}, {}}},
    {"cycle", {{1}, {2}, {0}}, {2, 1, 0}, {0, 0, 0}, {{0, 0}, {0, 0}, {0, 0}}, {{0}}},
    {"two components", {{1}, {0, 2}, {}}, {2, 1, 0}, {0, 0, 1}, {{0, 0}, {0, 0}, {0, 1}}, {{1, 0}, {}}},
    {"repeated edge", {{1, 1}, {}}, {1, 0}, {0, 1}, {{0, 1}, {0, 1}}, {{1}, {}}},
    {"self-loop", {{0, 1}, {}}, {1, 0}, {0, 1}, {{0, 0}, {0, 1}}, {{1, 0}, {}}},
};

}  // namespace

TEST(Scc, CondensationExamples) {
    for (const condensation_case& c : CASES) {
        SCOPED_TRACE(c.name);
        graph_t* g = graph_of(c.lists);
        reset_stats();
        EXPECT_EQ(DFS(g), c.finish);

        scc_t* s = calc_scc(g);
        EXPECT_EQ(s->scc_arr, c.labels);
        EXPECT_EQ(s->num, (int)c.comp.size());
        edge_s_t* p = gen_edge_set(g, s);
        EXPECT_EQ(pairs_of(p), c.pairs);
        EXPECT_EQ(p->size, g->edge_n);
        delete p;
        delete s;

        reset_stats();
        graph_t* comp = gen_graph_scc(g);
        EXPECT_EQ(comp->size, (int)c.comp.size());
        EXPECT_EQ(lists_of(comp), c.comp);
        EXPECT_EQ(comp->edge_n, (int)comp->m());
        for (const g_head_t& h : g->head_v) EXPECT_EQ(h.tag, 2);
        release_graph(comp);
        EXPECT_EQ(sta_v.memory_v, 0.0f);
        delete g;
    }
}

TEST(Scc, TransposeListsSourcesInDecreasingOrder) {
    graph_t* g = graph_of({{2, 2, 1}, {2}, {2, 0}});
    reset_stats();
    graph_t* t = transpose_graph(g);
    EXPECT_EQ(lists_of(t), (lists_t{{2}, {0}, {2, 1, 0, 0}}));
    EXPECT_EQ(sta_v.memory_v, 24.0f * 3 + 12 + 12 * 6);
    EXPECT_EQ(sta_v.memory_max, sta_v.memory_v);
    release_graph(t);
    EXPECT_EQ(sta_v.memory_v, 0.0f);
    delete g;
}

TEST(Scc, ChainCounterTrace) {
    graph_t* g = graph_of({{1}, {2}, {}});
    // calc_scc step by step: labelling, first pass, transposition, second
    // pass, release of the transposed graph, credit of the finishing order.
    reset_stats();
    charge(24);
    peak_check();
    std::vector<int> finish = DFS(g);
    EXPECT_EQ(sta_v.memory_v, 36.0f);
    EXPECT_EQ(sta_v.memory_max, 48.0f);
    graph_t* t = transpose_graph(g);
    EXPECT_EQ(sta_v.memory_v, 144.0f);
    EXPECT_EQ(sta_v.memory_max, 144.0f);
    std::vector<int> labels(3);
    EXPECT_EQ(DFS_with_order(t, finish.data(), labels.data()), 3);
    EXPECT_EQ(sta_v.memory_v, 144.0f);
    EXPECT_EQ(sta_v.memory_max, 156.0f);
    release_graph(t);
    EXPECT_EQ(sta_v.memory_v, 36.0f);

    // The same as one call.
    reset_stats();
    scc_t* s = calc_scc(g);
    EXPECT_EQ(sta_v.memory_v, 24.0f);
    EXPECT_EQ(sta_v.memory_max, 156.0f);
    edge_s_t* p = gen_edge_set(g, s);
    EXPECT_EQ(sta_v.memory_v, 52.0f);
    EXPECT_EQ(sta_v.memory_max, 156.0f);
    delete p;
    delete s;

    // The whole condensation: the component graph's 136 + 24 reach the peak
    // only at the final check, and 108 remain for release_graph.
    reset_stats();
    graph_t* comp = gen_graph_scc(g);
    EXPECT_EQ(sta_v.memory_v, 108.0f);
    EXPECT_EQ(sta_v.memory_max, 160.0f);
    release_graph(comp);
    EXPECT_EQ(sta_v.memory_v, 0.0f);

    // A higher peak stays as it was.
    reset_stats(1000.0f);
    release_graph(gen_graph_scc(g));
    EXPECT_EQ(sta_v.memory_max, 1000.0f);
    EXPECT_EQ(sta_v.memory_v, 0.0f);
    delete g;
}

// Random graphs against brute force: components are the mutually reachable
// sets, numbered topologically; the pairs match qsort with compare_edge_pairs; the
// component graph holds each distinct pair once, targets decreasing.
TEST(Scc, RandomGraphsAgreeWithBruteForce) {
    std::mt19937 gen(7);
    for (int round = 0; round < 30; ++round) {
        const int n = 1 + (int)(gen() % 40);
        const int m = (int)(gen() % (3 * n));
        lists_t lists((size_t)n);
        for (int k = 0; k < m; ++k) lists[gen() % n].push_back((int)(gen() % n));
        graph_t* g = graph_of(lists);

        std::vector<std::vector<char>> reach((size_t)n, std::vector<char>((size_t)n, 0));
        for (int u = 0; u < n; ++u) {
            reach[u][u] = 1;
            for (int w : lists[u]) reach[u][w] = 1;
        }
        for (int k = 0; k < n; ++k)
            for (int u = 0; u < n; ++u)
                if (reach[u][k])
                    for (int v = 0; v < n; ++v) reach[u][v] |= reach[k][v];

        reset_stats();
        scc_t* s = calc_scc(g);
        for (int u = 0; u < n; ++u)
            for (int v = 0; v < n; ++v) {
                ASSERT_EQ(s->scc_arr[u] == s->scc_arr[v], reach[u][v] && reach[v][u]) << u << " " << v;
                if (reach[u][v]) {
                    ASSERT_LE(s->scc_arr[u], s->scc_arr[v]);
                }
            }

        std::vector<edge_t> expected;
        for (int u = 0; u < n; ++u)
            for (int w : lists[u]) expected.push_back(edge_t{s->scc_arr[u], s->scc_arr[w]});
        std::qsort(expected.data(), expected.size(), sizeof(edge_t), compare_edge_pairs);
        std::vector<std::pair<int, int>> want;
        for (const edge_t& e : expected) want.emplace_back(e.idx1, e.idx2);
        edge_s_t* p = gen_edge_set(g, s);
        ASSERT_EQ(pairs_of(p), want);

        lists_t comp_want((size_t)s->num);
        for (size_t i = 0; i < want.size(); ++i)
            if (i == 0 || want[i] != want[i - 1]) {
                auto& l = comp_want[(size_t)want[i].first];
                l.insert(l.begin(), want[i].second);
            }
        delete p;
        delete s;
        graph_t* comp = gen_graph_scc(g);
        EXPECT_EQ(lists_of(comp), comp_want);
        release_graph(comp);
        delete g;
    }
}

TEST(Scc, EdgeCompOrdersByFirstThenSecond) {
    const edge_t a{1, 5}, b{2, 0}, c{1, 6};
    EXPECT_EQ(compare_edge_pairs(&a, &b), -1);
    EXPECT_EQ(compare_edge_pairs(&b, &a), 1);
    EXPECT_EQ(compare_edge_pairs(&c, &a), 1);
    EXPECT_EQ(compare_edge_pairs(&a, &c), -1);
    EXPECT_EQ(compare_edge_pairs(&a, &a), 0);
}

TEST(Scc, EdgeCountMismatchIsReportedAndCondensationGoesOn) {
    const char* msg = "The size of un-condensed edge set is inconsistent.\n";
    graph_t* g = graph_of({{1}, {2}, {}});
    g->edge_n = 5;  // more than its two records
    reset_stats();
    graph_t* comp = nullptr;
    EXPECT_EQ(capture_stderr([&] { comp = gen_graph_scc(g); }), msg);
    EXPECT_EQ(lists_of(comp), (lists_t{{1}, {2}, {}}));
    EXPECT_EQ(comp->edge_n, 2);
    release_graph(comp);
    EXPECT_EQ(sta_v.memory_v, 0.0f);

    g->edge_n = 1;  // fewer: the surplus record finds no room
    EXPECT_EQ(capture_stderr([&] { comp = gen_graph_scc(g); }), msg);
    EXPECT_EQ(lists_of(comp), (lists_t{{1}, {}, {}}));
    release_graph(comp);
    EXPECT_EQ(sta_v.memory_v, 0.0f);

    g->edge_n = 2;
    EXPECT_EQ(capture_stderr([&] { release_graph(gen_graph_scc(g)); }), "");
    delete g;
}

TEST(Scc, MillionVertexChainAndCycle) {
    const int n = 1000000;
    graph_t* g = graph_new(n);
    for (int v = 0; v + 1 < n; ++v) {
        g->target.push_back((uint32_t)(v + 1)), g->weight.push_back(0.0f);
        g->off[(size_t)v + 1] = (uint32_t)g->m();
    }
    g->off[(size_t)n] = (uint32_t)g->m();
    g->edge_n = n - 1;

    // The chain: the first pass nests a million deep.
    reset_stats();
    graph_t* comp = gen_graph_scc(g);
    ASSERT_EQ(comp->size, n);
    EXPECT_EQ(comp->edge_n, n - 1);
    bool chain_ok = true;
    for (int c = 0; c + 1 < n; ++c)
        chain_ok = chain_ok && edge_end(comp, c) - edge_begin(comp, c) == 1 && (int)comp->target[edge_begin(comp, c)] == c + 1;
    EXPECT_TRUE(chain_ok);
    release_graph(comp);

    // Closing it into a cycle makes the second pass nest as deep too.
    g->target.push_back(0u), g->weight.push_back(0.0f);
    g->off[(size_t)n] = (uint32_t)g->m();
    g->edge_n = n;
    comp = gen_graph_scc(g);
    EXPECT_EQ(lists_of(comp), (lists_t{{0}}));
    release_graph(comp);
    EXPECT_EQ(sta_v.memory_v, 0.0f);
    delete g;
}

// The condensation counted straight from keep bits agrees with the component
// graph built from the kept subgraph, on random multigraphs with loops and
// random keep bits of several densities, including bits past the last
// record and runs that straddle words.
TEST(Scc, KeptCondensationMatchesTheComponentGraph) {
    std::mt19937 gen(11);
    run_context ctx(1);
    for (int round = 0; round < 400; ++round) {
        // Tiny graphs, where every vertex is visited before any closes.
        const int n = 1 + (int)(gen() % (round % 2 ? 8 : 300));
        const int m = (int)(gen() % (4 * n + 1));
        lists_t lists((size_t)n);
        for (int k = 0; k < m; ++k) {
            const int u = (int)(gen() % n);
            // Some loops and repeated records, as real samples have.
            const int r = (int)(gen() % 10);
            const int w = r == 0 ? u : r == 1 && !lists[u].empty() ? lists[u].back() : (int)(gen() % n);
            lists[(size_t)u].push_back(w);
        }
        graph_t* g = graph_of(lists);
        const uint32_t records = g->off[(size_t)n];
        const uint32_t density = gen() % 5;  // out of 4: none, a quarter, ... all
        std::vector<uint64_t> keep(keep_words(records) + 1, 0);
        lists_t kept_lists((size_t)n);
        for (int v = 0; v < n; ++v)
            for (uint32_t e = g->off[v]; e < g->off[(size_t)v + 1]; ++e)
                if (gen() % 4 < density) {
                    keep[e / 64] |= (uint64_t)1 << (e % 64);
                    kept_lists[(size_t)v].push_back((int)g->target[e]);
                }
        // Junk past the last record is never read.
        if (records % 64) keep[records / 64] |= ~(uint64_t)0 << (records % 64);
        keep.back() = ~(uint64_t)0;

        const kept_condensation c = condense_kept(ctx, *g, keep.data());
        graph_t* sample = graph_of(kept_lists);
        reset_stats();
        graph_t* comp = gen_graph_scc(sample);
        SCOPED_TRACE(round);
        EXPECT_EQ(c.components, (uint32_t)comp->size);
        EXPECT_EQ(c.component_edges, comp->m());
        EXPECT_EQ((int)c.sources, count_node_zero_in_degree(comp));
        release_graph(comp);
        release_graph_copy(sample);
        delete g;
    }
}

// A deep chain and a long cycle go through the explicit stack, not the call
// stack; a graph with no vertices has nothing.
TEST(Scc, KeptCondensationOfDeepGraphs) {
    run_context ctx(1);
    const int n = 1000000;
    for (bool cycle : {false, true}) {
        lists_t lists((size_t)n);
        for (int v = 0; v + 1 < n; ++v) lists[(size_t)v].push_back(v + 1);
        if (cycle) lists[(size_t)n - 1].push_back(0);
        graph_t* g = graph_of(lists);
        std::vector<uint64_t> keep(keep_words(g->m()) + 1, ~(uint64_t)0);
        const kept_condensation c = condense_kept(ctx, *g, keep.data());
        EXPECT_EQ(c.components, cycle ? 1u : (uint32_t)n);
        EXPECT_EQ(c.component_edges, cycle ? 1u : (uint64_t)n - 1);
        EXPECT_EQ(c.sources, cycle ? 0u : 1u);
        delete g;
    }
    graph_t* empty = graph_new(0);
    const kept_condensation none = condense_kept(ctx, *empty, nullptr);
    EXPECT_EQ(none.components, 0u);
    EXPECT_EQ(none.sources, 0u);
    delete empty;
}
