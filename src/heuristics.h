// Algorithms 3, 4 and 5: seeds taken in an order fixed without looking at
// the spread (uniformly random, decreasing out-degree, decreasing centrality
// value), each new seed linked first in the list, with one spread estimate of
// the whole set after each addition until it reaches J.
#pragma once
#include <vector>

#include "graph.h"

// The spread estimate a selection calls after each new seed: estimate_spread
// (diffusion.h) in the experiment run; the _by forms accept another one.
typedef float (*spread_estimate_fn)(graph_t* g, s_list_t* seeds, int sample_n, int model_n);

// Algorithm 3: rejection draws of rand_i over all nodes.
int random_choose_seed(graph_t* g_prob_v, int J, int sample_n, int model_n);
int random_choose_seed_by(graph_t* g_prob_v, int J, int sample_n, int model_n, spread_estimate_fn estimate);

// The number of stored out-edges of every node (repeated edges and
// self-loops count). Charges 4·n and makes a peak check; the caller credits.
std::vector<int> calc_out_degree(graph_t* g_prob_v);

// Algorithm 4: nodes by decreasing out-degree, ties in heap order.
int degree_oriented_choose_seed(graph_t* g_prob_v, int J, int sample_n, int model_n);
int degree_oriented_choose_seed_by(graph_t* g_prob_v, int J, int sample_n, int model_n,
                                   spread_estimate_fn estimate);

// The centrality value of node_n: a breadth-first visit where a node found
// while queue entry p is processed is numbered p + 1; the value is the sum of
// those numbers over the other found nodes plus n per node not found,
// divided by n. Charges 8·n, peak check, credits 8·n.
float calc_centrality_node(graph_t* g_prob_v, int node_n);

// The centrality value of every node. Charges 4·n and makes a peak check
// (the caller credits), plus the per-visit entries of calc_centrality_node
// for every node in order.
std::vector<float> calc_centrality_graph(graph_t* g_prob_v);

// Algorithm 5: nodes by decreasing centrality value, ties in heap order.
int centrality_oriented_choose_seed(graph_t* g_prob_v, int J, int sample_n, int model_n);
int centrality_oriented_choose_seed_by(graph_t* g_prob_v, int J, int sample_n, int model_n,
                                       spread_estimate_fn estimate);

// Placeholder strategy: selects nothing and returns 0.
int page_rank_choose_seed(graph_t* g_deter_v, int J, int sample_n, int model_n);
