// Algorithm 7, full influence coverage: per IC live-edge sample, the number
// of components of its component graph that nothing enters (the seeds needed
// to reach every node of that sample), averaged over the samples and rounded
// up.
#pragma once
#include "algorithms/algorithm_registry.h"

namespace quenor {

// The number of nodes no edge record points to (loops count as entering).
// Charges 4·n, peak check, credits 4·n.
int count_zero_in_degree(run_context& ctx, const graph_store& graph_v);

// The samples always keep each edge with its weight as the probability,
// whatever the model's kind; J plays no part. per_sample holds each
// sample's count; stage events follow the samples that reach a fifth.
algorithm_result full_coverage_select(run_context& ctx, const selection_problem& p);

}  // namespace quenor
