// The graph store: a directed graph as compressed sparse rows, held or read
// in place from a mapped store, and seed lists.
//
// Each vertex's run of the forward rows holds its out-edges in adjacency-list
// order: for a loaded graph the reverse of the file order. A loaded graph
// also has its in-degrees (in_off), and, for the runs that search in
// reverse, its in-edges (in_src): vertex v's sources in increasing forward
// position, as a store keeps them. The nominal memory accounting still
// counts a 12-byte dummy edge record per vertex, as a linked layout would.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/rows.h"

namespace quenor {

class accounting;
class run_context;

// The weight of each in-edge of a vertex of in-degree d >= 1 under the
// in-degree settings (wc, indegree): every path that values such an edge
// goes through this one rounding (a store keeps the checksum of these values).
inline float in_degree_weight(uint64_t d) { return (float)(1.0 / (double)d); }

// The graph itself and nothing of a run over it: per-run state such as
// visit colours or thresholds lives with the run, and an edge's value with
// the model's setting.
struct graph_store {
    int size = 0;                 // vertex count n
    int edge_n = 0;               // header count (loaded) or edge records (samples)
    row_array<uint32_t> off;      // vertex u's out-edges are target[off[u] .. off[u+1])
    row_array<uint32_t> target;   // the edges' targets
    row_array<uint32_t> in_off;   // vertex v's in-edges are in_src[in_off[v] .. in_off[v+1])
    row_array<uint32_t> in_src;   // their sources; empty until made (add_in_edges)
    // What keeps rows read in place alive (a mapped store), or null.
    std::shared_ptr<const void> mapping;

    uint64_t m() const { return target.size(); }
    uint32_t in_degree(uint32_t v) const { return in_off[v + 1] - in_off[v]; }
    bool has_in_edges() const { return in_src.size() == target.size() && !in_off.empty(); }
};

// A seed list: the seeds in list order; its size is that of ids.
struct seed_list {
    std::vector<int> ids;
    int size() const { return (int)ids.size(); }
};

inline uint32_t edge_begin(const graph_store* g, int v) { return g->off[v]; }
inline uint32_t edge_end(const graph_store* g, int v) { return g->off[v + 1]; }
inline uint64_t edge_records(const graph_store* g) { return g->target.size(); }

// An n-vertex graph without edges (no accounting).
graph_store* empty_graph(int n);

// The in-degrees of a graph's forward rows as in_off (in_src left empty).
void add_in_degrees(run_context& ctx, graph_store& g);
// What making the in-edges of a graph of n vertices and m edges holds
// beyond its forward rows: the offsets, the sources, and 8 bytes an edge
// more while they are placed.
inline uint64_t in_edges_bytes(uint64_t n, uint64_t m) { return 4 * (n + 1) + 12 * m; }

// The in-edges of g's forward rows: in_off and the sources (src), in
// forward order within each target; on ctx's threads and the same on any
// thread count.
void make_in_edges(run_context& ctx, const graph_store& g, std::vector<uint32_t>& in_off, std::vector<uint32_t>& src);
// The same as g's own in_off and in_src.
void add_in_edges(run_context& ctx, graph_store& g);
// The forward position of each in-edge of a graph that has them.
std::vector<uint32_t> in_edge_positions(run_context& ctx, const graph_store& g);

// Credits a graph's nominal size exactly as the release walk does: 12 per
// record (dummies and edges), then 12·n + 12.
void graph_credit(accounting& acct, const graph_store& g);

// Seed lists charge nothing as they grow (callers charge). Credits what a
// list of `seeds` seeds was charged: 8 per seed and 16.
void credit_seed_list(accounting& acct, size_t seeds);
// Credits the list as credit_seed_list does, then frees it.
void release_seeds(accounting& acct, seed_list* seeds);

}  // namespace quenor
