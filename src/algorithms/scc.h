// Strongly connected components (Kosaraju) and the component graph.
//
// A first depth-first pass records the finishing order, the graph is
// transposed, and a second pass over the transposed graph in decreasing
// finishing order labels one component per search tree. Component numbers
// follow discovery order, which is a topological order of the component
// graph. Edges are then mapped to component pairs, sorted, and each distinct
// pair becomes one component edge (a pair inside one component is a loop).
//
// The visits use an explicit stack of (vertex, position in its edge run), so
// they go as deep as the graph needs without touching the call stack, in the
// same order as the nested visit: a neighbour is examined only after the
// previous neighbour's visit has finished.
//
// Every operation charges and credits the nominal memory counter exactly as
// its linked-list counterpart would; the *_into variants reuse the caller's
// buffers without changing those figures.
#pragma once
#include <cstdint>
#include <vector>

#include "core/graph.h"
#include "core/run_context.h"

namespace quenor {

// Component labelling.
typedef struct scc {
    int num = 0;               // number of components q
    int size = 0;              // vertices n of the labelled graph
    std::vector<int> scc_arr;  // component of each vertex, 0 .. q-1
} scc_t;

// One edge mapped to components.
typedef struct edge {
    int idx1;  // component of the source
    int idx2;  // component of the target
} edge_t;

// The collected component pairs.
typedef struct edge_s {
    int num = 0;                   // pairs stored
    int size = 0;                  // capacity: edge_n of the source graph
    std::vector<edge_t> edge_arr;  // the stored pairs, num of them in use
} edge_s_t;

// Visits node_n and everything it reaches through vertices of colour 0
// (colour: one entry per vertex, the caller's), setting colours to 1 on entry
// and 2 on finish; each finished vertex gets scc_cur in scc_arr and the next
// slot of finish_t_arr.
void dfs_visit(run_context& ctx, graph_store* graph_v, int* colour, int node_n, int& time_cnt, int* finish_t_arr,
               int scc_cur, int* scc_arr);

// First pass: the vertices in finishing order (n entries).
std::vector<int> dfs_finish_order(run_context& ctx, graph_store* graph_v);

// Second pass over the transposed graph, roots taken in decreasing finishing
// order; fills scc_arr and returns the number of components.
int dfs_in_order(run_context& ctx, graph_store* graph_v, const int* finish_t_arr, int* scc_arr);

// The reversed graph: w's run lists the sources of w's incoming edge records
// in decreasing source order. Freed after graph_credit.
graph_store* transposed_graph(run_context& ctx, graph_store* graph_v);
void transpose_into(run_context& ctx, const graph_store* graph_v, graph_store* tran);

// The labelling stays charged with 4·n + 12 (condensed_graph credits it).
scc_t* find_components(run_context& ctx, graph_store* graph_v);
void find_components_into(run_context& ctx, graph_store* graph_v, scc_t* scc_v);

// qsort order on pairs: by idx1, then idx2 (1, 0 or -1).
int compare_edge_pairs(const void* edge1, const void* edge2);

// The component pairs of the edge records (at most edge_n of them), sorted
// ascending; stays charged with 8·edge_n + 12 (condensed_graph credits it).
// scc_v must label graph_v's vertices with 0 .. num-1, as find_components does.
// A count of records other than edge_n is reported as a warning event.
edge_s_t* component_edges(run_context& ctx, graph_store* graph_v, scc_t* scc_v);
void component_edges_into(run_context& ctx, graph_store* graph_v, const scc_t* scc_v, edge_s_t* pairs);

// The component graph of graph_v (the passes colour their own scratch).
// Freed after graph_credit.
graph_store* condensed_graph(run_context& ctx, graph_store* graph_v);
// The same, built into `comp` (release it with graph_credit to keep buffers).
void condensed_graph_into(run_context& ctx, graph_store* graph_v, graph_store* comp);

// The sizes of the component graph that condensed_graph would build from the
// subgraph of g's kept edge records, and its count of vertices no edge
// enters (loops count as entering, as count_zero_in_degree counts them).
struct kept_condensation {
    uint32_t components = 0;       // vertices of the component graph
    uint64_t component_edges = 0;  // its edges: distinct component pairs, loops included
    uint32_t sources = 0;          // components no kept record enters
};

// The above straight from keep bits (record e of g is kept when bit e % 64 of
// keep[e / 64] is set), without building the subgraph: one iterative pass of
// Pearce's variant of Tarjan's algorithm over g's runs, in ctx's reused
// per-worker buffers. Touches neither g's tags nor the accounting.
kept_condensation condense_kept(run_context& ctx, const graph_store& g, const uint64_t* keep);

}  // namespace quenor
