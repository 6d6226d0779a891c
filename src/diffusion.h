// The two diffusion models and their spread estimates. A Monte Carlo
// estimate never builds a sampled graph: each sample's draws are generated as
// one block (one per edge record for IC, one per vertex for LT) and the
// traversal runs over the loaded graph with flat scratch arrays, while the
// nominal memory accounting is replayed exactly as the sampled-graph
// procedure would perform it.
#pragma once
#include "graph.h"
#include "random.h"

// One Independent Cascade live-edge sample as a new graph (kept edges in
// list order; charges 24·n + 12 and 12 per kept edge, then a peak check).
graph_t* graph_sampling_IC(graph_t* g_prob_v);
// The same sample built into `sample`, reusing its buffers; the accounting
// is identical. Release it with graph_credit(sample) and keep the buffers.
void graph_sampling_IC_into(graph_t* g_prob_v, graph_t* sample);

float calc_influence_spread_deter_IC(graph_t* g_deter_v, s_list_t* seed_v);
float calc_influence_spread_prob_IC(graph_t* g_prob_v, s_list_t* seed_v, int sample_n);

void graph_sampling_LT(graph_t* g_prob_v);
float calc_influence_spread_deter_LT(graph_t* g_deter_v, s_list_t* seed_v);
float calc_influence_spread_prob_LT(graph_t* g_prob_v, s_list_t* seed_v, int sample_n);

// An LT estimate run as one task of a parallel loop does not write its last
// sample's thresholds into the graph (tasks would race); its caller writes
// them afterwards from the generator state where that sample's draws start.
void lt_thresholds_at(graph_t* g_prob_v, rng_t rng);

// calc_influence_spread_prob_IC for model 1, else calc_influence_spread_prob_LT.
float estimate_spread(graph_t* g_prob_v, s_list_t* seed_v, int sample_n, int model_n);
