// A synthetic R-MAT graph in memory for the benchmarks: m directed edges
// between 2^scale ids, each edge's quadrant drawn level by level with the
// probabilities a, b, c and 1 - a - b - c, ids shuffled so that the hubs are
// spread over the id range; self-loops kept, as a generator's file would
// hold them. Every edge gets 1 / in-degree of its target (the weighted
// cascade).
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/graph.h"

namespace rmat {

struct splitmix {
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
};

inline std::unique_ptr<quenor::graph_store> weighted_cascade_rmat(uint64_t m, int scale, uint64_t seed = 1,
                                                              double a = 0.57, double b = 0.19, double c = 0.19) {
    const uint32_t n = 1u << scale;
    splitmix r{seed};
    std::vector<uint32_t> perm(n);
    for (uint32_t i = 0; i < n; ++i) perm[i] = i;
    for (uint32_t i = n; i > 1; --i) std::swap(perm[i - 1], perm[r.next() % i]);
    const uint64_t A = (uint64_t)(a * 65536), B = (uint64_t)((a + b) * 65536), C = (uint64_t)((a + b + c) * 65536);
    std::vector<uint32_t> from(m), to(m);
    for (uint64_t k = 0; k < m; ++k) {
        uint32_t u = 0, v = 0;
        uint64_t bits = 0;
        int left = 0;
        for (int l = 0; l < scale; ++l) {
            if (left == 0) bits = r.next(), left = 4;
            const uint64_t x = bits & 0xffff;
            bits >>= 16, --left;
            u = u << 1 | (x >= B);
            v = v << 1 | ((x >= A && x < B) || x >= C);
        }
        from[k] = perm[u], to[k] = perm[v];
    }
    std::unique_ptr<quenor::graph_store> g(quenor::empty_graph((int)n));
    std::vector<uint32_t> in(n, 0);
    for (uint64_t k = 0; k < m; ++k) ++g->off[(size_t)from[k] + 1], ++in[to[k]];
    for (uint32_t v = 0; v < n; ++v) g->off[(size_t)v + 1] += g->off[v];
    g->edges.resize(m);
    std::vector<uint32_t> fill(g->off.begin(), g->off.end() - 1);
    for (uint64_t k = 0; k < m; ++k) g->edges[fill[from[k]]++] = quenor::g_node_t{(int)to[k], 1.0f / (float)in[to[k]]};
    g->edge_n = (int)m;
    return g;
}

}  // namespace rmat
