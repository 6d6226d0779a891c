// Algorithm 1: greedy seed selection on Monte Carlo spread estimates, lazy
// (gains kept in the indexed heap and recomputed only when stale on top) and
// its plain twin that rescans every candidate in each step.
#pragma once
#include "algorithms/algorithm_registry.h"

namespace quenor {

// The seeds in acceptance order with the estimate that accepted each (the
// estimate of the seeds so far together with it).
algorithm_result greedy_mc_select(run_context& ctx, const selection_problem& p);
algorithm_result greedy_mc_select_eager(run_context& ctx, const selection_problem& p);

}  // namespace quenor
