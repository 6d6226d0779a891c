// Algorithms 3, 4 and 5: seeds taken in an order fixed without looking at
// the spread (uniformly random, decreasing out-degree, decreasing centrality
// value), each new seed linked first in the list, with one spread estimate of
// the whole set after each addition until it reaches J.
#pragma once
#include <vector>

#include "algorithms/algorithm_registry.h"

namespace quenor {

// Algorithm 3: rejection draws of rand_i over all nodes. The estimate
// defaults to the problem's Monte Carlo estimate.
algorithm_result random_select(run_context& ctx, const selection_problem& p,
                                    const spread_estimator& estimate = nullptr);

// The number of stored out-edges of every node (repeated edges and
// self-loops count). Charges 4·n and makes a peak check; the caller credits.
std::vector<int> out_degrees(run_context& ctx, const graph_store& g);

// Algorithm 4: nodes by decreasing out-degree, ties in heap order.
algorithm_result degree_select(run_context& ctx, const selection_problem& p,
                                             const spread_estimator& estimate = nullptr);

// The centrality value of node_n: a breadth-first visit where a node found
// while queue entry p is processed is numbered p + 1; the value is the sum of
// those numbers over the other found nodes plus n per node not found,
// divided by n. Charges 8·n, peak check, credits 8·n.
float vertex_centrality(run_context& ctx, const graph_store& g, int node_n);

// The centrality value of every node. Charges 4·n and makes a peak check
// (the caller credits), plus the per-visit entries of vertex_centrality
// for every node in order.
std::vector<float> centralities(run_context& ctx, const graph_store& g);

// Algorithm 5: nodes by decreasing centrality value, ties in heap order.
algorithm_result centrality_select(run_context& ctx, const selection_problem& p,
                                                 const spread_estimator& estimate = nullptr);

}  // namespace quenor
