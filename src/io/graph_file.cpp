#include "io/graph_file.h"

#include <algorithm>

#include "core/errors.h"
#include "core/token_reader.h"

namespace quenor {

namespace {

[[noreturn]] void reject_graph(const token_reader& tr, const std::string& what) {
    fail("%s: line %llu: %s.\n", tr.path.c_str(), (unsigned long long)tr.tok_line, what.c_str());
}

// A token of the file; the end of the file while pairs are still wanted is
// reported against `wanted` (the configuration's count, or the header's).
int read_graph_int(token_reader& tr, const char* kind, int edge_no, const char* wanted) {
    int v = 0;
    tok_status st = tr_int(tr, v);
    if (st == TOK_OK) return v;
    if (st == TOK_EOF && edge_no >= 0)
        fail("%s: the file ends after %d edge pairs; %s.\n", tr.path.c_str(), edge_no, wanted);
    reject_graph(tr, tok_problem(tr, st, kind));
}

std::unique_ptr<graph_t> read_pairs(token_reader& tr, int N, int M, int pairs, const char* wanted,
                                    std::vector<uint32_t>& file_order);

}  // namespace

std::unique_ptr<graph_t> read_graph_data_file(const std::string& path, std::vector<uint32_t>& file_order) {
    token_reader tr;
    if (!tr_open(tr, path)) fail("Cannot open the graph data file %s.\n", path.c_str());
    int N = read_graph_int(tr, "node count", -1, "");
    int M = read_graph_int(tr, "edge count", -1, "");
    if (N < 0) reject_graph(tr, "the node count " + std::to_string(N) + " is negative");
    if (M < 0) reject_graph(tr, "the edge count " + std::to_string(M) + " is negative");
    const std::string wanted = "its header announces " + std::to_string(M);
    return read_pairs(tr, N, M, M, wanted.c_str(), file_order);
}

std::unique_ptr<graph_t> read_graph_data_file(const std::string& path, int node_n, int pairs,
                                              std::vector<uint32_t>& file_order) {
    token_reader tr;
    if (!tr_open(tr, path)) fail("Cannot open the graph data file.\n");
    int N = read_graph_int(tr, "node count", -1, "");
    int M = read_graph_int(tr, "edge count", -1, "");
    if (N < 0) reject_graph(tr, "the node count " + std::to_string(N) + " is negative");
    if (N > node_n)
        reject_graph(tr, "the node count " + std::to_string(N) + " is larger than node_n " + std::to_string(node_n) +
                             " of config.txt");
    return read_pairs(tr, N, M, pairs, "config.txt asks for more", file_order);
}

namespace {

std::unique_ptr<graph_t> read_pairs(token_reader& tr, int N, int M, int pairs, const char* wanted,
                                    std::vector<uint32_t>& file_order) {
    std::unique_ptr<graph_t> g(graph_new(N));
    g->edge_n = M;
    const int m = pairs;
    // Grow with the pairs actually read: a short file cannot make edge_n
    // allocate more than the file could hold (a pair takes at least 4 bytes).
    std::vector<int> src, dst;
    size_t expect = std::min<size_t>((size_t)m, tr.data.size() / 4 + 1);
    src.reserve(expect);
    dst.reserve(expect);
    for (int i = 0; i < m; ++i) {
        int u = read_graph_int(tr, "vertex id", i, wanted);
        int v = read_graph_int(tr, "vertex id", i, wanted);
        if (u < 0 || u >= N || v < 0 || v >= N)
            reject_graph(tr, "edge " + std::to_string(i + 1) + " (" + std::to_string(u) + ", " + std::to_string(v) +
                                 ") has an endpoint outside " +
                                 (N > 0 ? "0.." + std::to_string(N - 1) : std::string("a graph without vertices")));
        src.push_back(u);
        dst.push_back(v);
        ++g->off[(size_t)u + 1];
    }
    for (int i = 0; i < N; ++i) g->off[(size_t)i + 1] += g->off[i];

    // Each list holds its edges in reverse file order.
    g->edges.resize((size_t)m);
    std::vector<uint32_t> cursor(g->off.begin() + 1, g->off.end());
    file_order.resize((size_t)m);
    for (int i = 0; i < m; ++i) {
        file_order[(size_t)i] = --cursor[src[i]];
        g->edges[file_order[(size_t)i]] = g_node_t{dst[i], 0.0f};
    }
    return g;
}

}  // namespace

}  // namespace quenor
