#include "graph.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>

#include "config.h"
#include "errors.h"
#include "random.h"
#include "stats.h"
#include "token_reader.h"

graph_t* graph_new(int n) {
    graph_t* g = new graph_t();
    g->size = n;
    g->head_v.assign((size_t)n, g_head_t{0.0f, 0});
    g->off.assign((size_t)n + 1, 0);
    return g;
}

// The propagation probability for a draw r of rand_f(0, 1).
static float ic_level(float r) {
    if (r <= 0.25f) return 0.1f;
    if (r <= 0.5f) return 0.25f;
    if (r <= 0.75f) return 0.5f;
    return 0.75f;
}

float prob_weight_gen_IC() { return ic_level(rand_f(0, 1)); }

[[noreturn]] static void reject_graph(const token_reader& tr, const std::string& what) {
    fatal("%s: line %llu: %s.\n", tr.path.c_str(), (unsigned long long)tr.tok_line, what.c_str());
}

static int read_graph_int(token_reader& tr, const char* kind, int edge_no) {
    int v = 0;
    tok_status st = tr_int(tr, v);
    if (st == TOK_OK) return v;
    if (st == TOK_EOF && edge_no >= 0)
        fatal("%s: the file ends after %d edge pairs; config.txt asks for more.\n", tr.path.c_str(), edge_no);
    reject_graph(tr, tok_problem(tr, st, kind));
    return 0;
}

graph_t* construct_graph(config* cfg, int mode_n) {
    token_reader tr;
    if (!tr_open(tr, cfg->g_file)) fatal("Cannot open the graph data file.\n");
    int N = read_graph_int(tr, "node count", -1);
    int M = read_graph_int(tr, "edge count", -1);
    if (N < 0) reject_graph(tr, "the node count " + std::to_string(N) + " is negative");
    if (N > cfg->node_n)
        reject_graph(tr, "the node count " + std::to_string(N) + " is larger than node_n " +
                             std::to_string(cfg->node_n) + " of config.txt");

    // Owned here until returned, so that a rejection below that does not end
    // the process (a fuzz harness's fatal hook) leaks nothing.
    std::unique_ptr<graph_t> owned(graph_new(N));
    graph_t* g = owned.get();
    g->edge_n = M;
    charge(24u * (uint32_t)cfg->node_n + 12u);

    const int m = cfg->edge_n;
    // Grow with the pairs actually read: a short file cannot make edge_n
    // allocate more than the file could hold (a pair takes at least 4 bytes).
    std::vector<int> src, dst;
    size_t expect = std::min<size_t>((size_t)m, tr.data.size() / 4 + 1);
    src.reserve(expect);
    dst.reserve(expect);
    for (int i = 0; i < m; ++i) {
        int u = read_graph_int(tr, "vertex id", i);
        int v = read_graph_int(tr, "vertex id", i);
        if (u < 0 || u >= N || v < 0 || v >= N)
            reject_graph(tr, "edge " + std::to_string(i + 1) + " (" + std::to_string(u) + ", " + std::to_string(v) +
                                 ") has an endpoint outside " +
                                 (N > 0 ? "0.." + std::to_string(N - 1) : std::string("a graph without vertices")));
        src.push_back(u);
        dst.push_back(v);
        ++g->off[(size_t)u + 1];
    }
    for (int i = 0; i < N; ++i) g->off[(size_t)i + 1] += g->off[i];

    // Each list holds its edges in reverse file order; probabilities are
    // drawn in file order.
    g->edges.resize((size_t)m);
    std::vector<uint32_t> cursor(g->off.begin() + 1, g->off.end());
    std::vector<uint32_t> pos((size_t)m);
    for (int i = 0; i < m; ++i) {
        pos[(size_t)i] = --cursor[src[i]];
        g->edges[pos[(size_t)i]] = g_node_t{dst[i], 0.0f};
    }
    if (mode_n == 1)  // one probability per edge, drawn in file order
        rng_generate(active_rng(), (uint64_t)m, [&](uint64_t i, uint32_t draw) {
            g->edges[pos[i]].weight = ic_level(draw_to_unit(draw));
        });
    charge(12u * (uint32_t)m);
    peak_check();
    if (mode_n == 2) prob_weight_adj_LT(g);
    return owned.release();
}

void prob_weight_adj_LT(graph_t* g_prob_v) {
    const int n = g_prob_v->size;
    charge(4u * (uint32_t)n);
    peak_check();
    std::vector<int> in_deg((size_t)n, 0);
    for (const g_node_t& e : g_prob_v->edges) ++in_deg[e.id];
    for (g_node_t& e : g_prob_v->edges) e.weight = (float)(1.0 / (double)in_deg[e.id]);
    credit(4u * (uint32_t)n);
}

const uint32_t* ic_keep_limits(graph_t* g) {
    if (g->keep_lim.size() != g->edges.size()) {
        g->keep_lim.resize(g->edges.size());
        std::unordered_map<uint32_t, uint32_t> memo;
        for (size_t e = 0; e < g->edges.size(); ++e) {
            float w = g->edges[e].weight;
            uint32_t bits;
            static_assert(sizeof bits == sizeof w, "float is 32 bits");
            __builtin_memcpy(&bits, &w, sizeof bits);
            auto it = memo.find(bits);
            if (it == memo.end()) it = memo.emplace(bits, keep_limit(w)).first;
            g->keep_lim[e] = it->second;
        }
    }
    return g->keep_lim.data();
}

void graph_credit(const graph_t* g) {
    credit_repeat(12, (uint64_t)g->size + edge_records(g));
    credit(12u * (uint32_t)g->size + 12u);
}

void release_graph(graph_t* graph_v) {
    graph_credit(graph_v);
    delete graph_v;
}

s_list_t* s_list_new() { return new s_list_t(); }

void s_list_push_back(s_list_t* l, int id) {
    l->ids.push_back(id);
    ++l->size;
}

void s_list_push_front(s_list_t* l, int id) {
    l->ids.insert(l->ids.begin(), id);
    ++l->size;
}

void s_list_pop_back(s_list_t* l) {
    l->ids.pop_back();
    --l->size;
}

void release_seed_list(s_list_t* s_list_v) {
    credit_repeat(8, s_list_v->ids.size());
    credit(16);
    delete s_list_v;
}
