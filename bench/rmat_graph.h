// A synthetic R-MAT graph in memory for the benchmarks: m directed edges
// between 2^scale ids, each edge's quadrant drawn level by level with the
// probabilities a, b, c and 1 - a - b - c (the library's generator);
// self-loops kept, as a generator's file would hold them, with its
// in-degrees (the weighted cascade values every edge by its target's).
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/graph.h"
#include "core/run_context.h"
#include "io/graph_generator.h"

namespace rmat {

// The edges are those of quenor-generate's R-MAT stream for the seed.
inline std::unique_ptr<quenor::graph_store> weighted_cascade_rmat(uint64_t m, int scale, uint64_t seed = 1,
                                                                  double a = 0.57, double b = 0.19, double c = 0.19) {
    const uint32_t n = 1u << scale;
    quenor::generator_options opt;
    opt.kind = quenor::generator_kind::rmat;
    opt.edges = m;
    opt.log2_nodes = scale;
    opt.a = a, opt.b = b, opt.c = c;
    opt.seed = seed;
    std::vector<uint32_t> from(m), to(m);
    for (uint64_t k = 0; k < m; ++k) quenor::generated_edge(opt, k, from[k], to[k]);
    std::unique_ptr<quenor::graph_store> g(quenor::empty_graph((int)n));
    for (uint64_t k = 0; k < m; ++k) ++g->off[(size_t)from[k] + 1];
    for (uint32_t v = 0; v < n; ++v) g->off[(size_t)v + 1] += g->off[v];
    g->target.resize(m);
    std::vector<uint32_t> fill(g->off.begin(), g->off.end() - 1);
    for (uint64_t k = 0; k < m; ++k) g->target[fill[from[k]]++] = to[k];
    g->edge_n = (int)m;
    quenor::run_context ctx(0);
    quenor::add_in_degrees(ctx, *g);
    return g;
}

}  // namespace rmat
