// Algorithm 7, full influence coverage: per IC live-edge sample, the number
// of components of its component graph that nothing enters (the seeds needed
// to reach every node of that sample), averaged over the samples and rounded
// up.
#pragma once
#include "graph.h"

// The number of nodes no edge record points to (loops count as entering).
int count_node_zero_in_degree(graph_t* graph_v);

// Prints "Sampling Stage #%i.\n" after the samples that reach a fifth.
int full_influence_spread_cover(graph_t* graph_v, int sample_n);

// The dispatch-table form: J and the model play no part.
int full_coverage_dispatch(graph_t* graph_v, int J, int sample_n, int model_n);
