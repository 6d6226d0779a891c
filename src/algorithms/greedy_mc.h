// Algorithm 1: greedy seed selection on Monte Carlo spread estimates, lazy
// (gains kept in the indexed heap and recomputed only when stale on top) and
// its plain twin that rescans every candidate in each step.
#pragma once
#include "algorithms/selection.h"

namespace quenor {

// The seeds in acceptance order with the estimate that accepted each (the
// estimate of the seeds so far together with it).
algorithm_result seed_addition_greedy1_lazy(run_context& ctx, const selection_problem& p);
algorithm_result seed_addition_greedy1(run_context& ctx, const selection_problem& p);

}  // namespace quenor
