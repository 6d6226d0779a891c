// Algorithm 1: greedy seed selection on Monte Carlo spread estimates, lazy
// (gains kept in the indexed heap and recomputed only when stale on top) and
// its plain twin that rescans every candidate in each step.
#pragma once
#include "graph.h"

int seed_addition_greedy1_lazy(graph_t* g_prob_v, int J, int sample_n, int model_n);
int seed_addition_greedy1(graph_t* g_prob_v, int J, int sample_n, int model_n);
