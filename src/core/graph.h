// The graph store: a directed graph whose vertices own contiguous runs of one
// edge array (compressed sparse rows), and seed lists.
//
// Each vertex's run holds its out-edges in adjacency-list order: for a loaded
// graph the reverse of the file order. The nominal memory accounting still
// counts a 12-byte dummy edge record per vertex, as a linked layout would.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quenor {

class accounting;

typedef struct g_node {
    int id;        // target vertex
    float weight;  // IC probability, LT weight, or 0
} g_node_t;

// The graph itself and nothing of a run over it: per-run state such as
// visit colours or thresholds lives with the run.
struct graph_store {
    int size = 0;                  // vertex count n
    int edge_n = 0;                // header count (loaded) or edge records (samples)
    std::vector<uint32_t> off;     // vertex i owns edges[off[i] .. off[i+1])
    std::vector<g_node_t> edges;
};

// A seed list: the seeds in list order; its size is that of ids.
struct seed_list {
    std::vector<int> ids;
    int size() const { return (int)ids.size(); }
};

inline uint32_t edge_begin(const graph_store* g, int v) { return g->off[v]; }
inline uint32_t edge_end(const graph_store* g, int v) { return g->off[v + 1]; }
inline uint64_t edge_records(const graph_store* g) { return g->edges.size(); }

// An n-vertex graph without edges (no accounting).
graph_store* empty_graph(int n);

// Credits a graph's nominal size exactly as the release walk does: 12 per
// record (dummies and edges), then 12·n + 12.
void graph_credit(accounting& acct, const graph_store& g);

// Seed lists charge nothing as they grow (callers charge). Credits what a
// list of `seeds` seeds was charged: 8 per seed and 16.
void credit_seed_list(accounting& acct, size_t seeds);
// Credits the list as credit_seed_list does, then frees it.
void release_seeds(accounting& acct, seed_list* seeds);

}  // namespace quenor
