// Algorithm 2: the seed-count problem solved separately on sample_n
// deterministic instances (an IC live-edge graph, or the loaded graph under
// freshly drawn LT thresholds) and averaged, rounded up.
#pragma once
#include <vector>

#include "algorithms/algorithm_registry.h"

namespace quenor {

// per_sample holds each instance's answer; target_reached says whether every
// instance reached J.
algorithm_result instance_greedy_select(run_context& ctx, const selection_problem& p);

// Lazy greedy on one IC instance: exact reach gains kept in the indexed heap.
// Sets *reached_j (when given) to whether the instance reached J.
float instance_greedy_ic(run_context& ctx, const graph_store& g_deter, int J, bool* reached_j = nullptr);
// Plain greedy on a graph under the LT thresholds thr, edge e adding
// weight.at(e).
float instance_greedy_lt(run_context& ctx, const graph_store& g_deter, const edge_param<float>& weight,
                         const float* thr, int J, bool* reached_j = nullptr);

// The number of unmarked nodes that node_n reaches without entering a
// marked one (0 when node_n itself is marked); cur_inf is only read.
float reach_gain(run_context& ctx, const graph_store& g_deter, const int* cur_inf, int node_n);
// Marks in cur_inf everything node_n reaches through unmarked nodes.
void mark_reach(run_context& ctx, const graph_store& g_deter, int* cur_inf, int node_n);
// The number of nodes each node reaches while nothing is marked (the gains
// of the IC instance greedy's first heap fill), computed for all at once.
void reach_sizes(run_context& ctx, const graph_store& g_deter, std::vector<int>& reach);

}  // namespace quenor
