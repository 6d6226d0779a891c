// Synthetic graphs for experiments and tests: R-MAT (Kronecker), Erdős–Rényi
// G(n, m) and Chung–Lu power law, over n = 2^K vertices, self-loops and
// repeated edges kept. Edge k's endpoints come from Philox4x32-10 keyed by
// (seed, kind) and counted by (k, call), so the graph depends on the seed
// alone, never on the thread count. Each vertex's out-edges are kept sorted
// by target, and the text is written in the canonical order the store
// implies: sources ascending, each run from its end (which a reader turns
// back into ascending runs).
#pragma once
#include <cstdint>
#include <string>

#include "core/run_context.h"
#include "io/binary_store.h"

namespace quenor {

enum class generator_kind { rmat, er, chung_lu };

struct generator_options {
    generator_kind kind = generator_kind::rmat;
    uint64_t edges = 0;
    int log2_nodes = 0;
    double a = 0.57, b = 0.19, c = 0.19;  // R-MAT quadrant probabilities, d = 1 - a - b - c
    double exponent = 2.5;                 // Chung–Lu: degrees ∝ rank^(-1/(exponent-1))
    uint64_t seed = 1;
};

// The graph as store parts (canonical order, no raw ids): built in two
// passes over the edge stream, holding only the forward rows.
store_parts generate_graph(run_context& ctx, const generator_options& opt);

// The endpoints of edge k (for tests of the stream).
void generated_edge(const generator_options& opt, uint64_t k, uint32_t& u, uint32_t& v);

// What generating the graph holds at its peak: the forward rows and a fill
// cursor per vertex, and for a store the reverse rows its writer builds.
uint64_t generation_bytes(const generator_options& opt, bool store);

// Refuses, before any work, a graph that a graph data file cannot hold (2^31
// vertices or edges and more), naming the flag.
void check_fits_graph_text(const generator_options& opt);

// Writes the parts as a graph data file ("N M", then one "u v" line per edge
// in canonical order). Throws an error naming the file.
void write_graph_text(run_context& ctx, const std::string& path, const store_parts& parts);

}  // namespace quenor
