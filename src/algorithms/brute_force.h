// Algorithm 6: the smallest seed count for which some seed set's spread
// estimate reaches J, by testing every set of size 1, 2, ... in turn, each
// size in lexicographic order of its increasing node lists.
#pragma once
#include "algorithms/algorithm_registry.h"

namespace quenor {

// The size of the first set whose estimate is at least J, or n + 1; its
// nodes, increasing, are the seeds. Each tested set is passed to the
// estimate as a list of its nodes from the largest down to the smallest.
algorithm_result brute_force_select(run_context& ctx, const selection_problem& p,
                                 const spread_estimator& estimate = nullptr);

}  // namespace quenor
