// Algorithm 6: the smallest seed count for which some seed set's spread
// estimate reaches J, by testing every set of size 1, 2, ... in turn, each
// size in lexicographic order of its increasing node lists.
#pragma once
#include "graph.h"
#include "heuristics.h"  // spread_estimate_fn

// Returns the size of the first set whose estimate is at least J, or n + 1.
// Each tested set is passed to the estimate as a list of its nodes from the
// largest down to the smallest.
int opt_brute_force(graph_t* g_prob_v, int J, int sample_n, int model_n);
int opt_brute_force_by(graph_t* g_prob_v, int J, int sample_n, int model_n, spread_estimate_fn estimate);
