// Algorithm 2: the seed-count problem solved separately on sample_n
// deterministic instances (an IC live-edge graph, or the loaded graph under
// freshly drawn LT thresholds) and averaged, rounded up.
#pragma once
#include <vector>

#include "graph.h"

int seed_addition_greedy2_lazy(graph_t* g_prob_v, int J, int sample_n, int model_n);
// Kept for the dispatch vocabulary; no table row calls it.
int seed_addition_greedy2(graph_t* g_prob_v, int J, int sample_n, int model_n);

// Lazy greedy on one IC instance: exact reach gains kept in the indexed heap.
float seed_addition_greedy_deter_IC(graph_t* g_deter_v, int J);
// Plain greedy on the loaded graph under its current LT thresholds.
float seed_addition_greedy_deter_LT(graph_t* g_deter_v, int J);

// The number of unmarked nodes that node_n reaches without entering a
// marked one (0 when node_n itself is marked); cur_inf is only read.
float calc_influence_gain_on_deter_IC(graph_t* g_deter_v, int* cur_inf, int node_n);
// Marks in cur_inf everything node_n reaches through unmarked nodes.
void update_cur_influence_on_deter(graph_t* g_deter_v, int* cur_inf, int node_n);
// The number of nodes each node reaches while nothing is marked (the gains
// of the IC instance greedy's first heap fill), computed for all at once.
void reach_sizes_on_deter(const graph_t* g_deter_v, std::vector<int>& reach);
