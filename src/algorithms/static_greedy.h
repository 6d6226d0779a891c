// The sample-reusing greedy (StaticGreedy, Cheng et al., CIKM 2013): R
// live-edge snapshots are drawn once, and every candidate's gain is counted
// on the same R snapshots. The estimate is then one fixed function of the
// seed set, monotone and submodular, so the lazy evaluation is exact, gains
// never need a "rule of one", and a candidate cannot win on luckier
// samples of its own.
#pragma once
#include "algorithms/algorithm_registry.h"

namespace quenor {

// Snapshots: R = p.sample_n. IC keeps edge e in snapshot k when the k-th
// sample's number of edge e is below its keep limit; LT gives each vertex
// at most one live in-edge, edge e with its weight (in-edges in edge-array
// order, one number per vertex). The numbers come from the counter-based
// stream keyed by (random seed, the run's next estimate id), counted by
// (snapshot, edge or vertex), so the snapshots and the whole result are the
// same on any number of threads. Seeds are added, the largest gain first
// (the lowest id among equals), until the estimate (the mean over the
// snapshots of the nodes the seeds reach) is at least J.
algorithm_result static_greedy(run_context& ctx, const selection_problem& p);

}  // namespace quenor
