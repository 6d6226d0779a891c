// Adaptive seed minimization (ASTI: Tang, Huang, Xiao, Lakshmanan, Tang, Sun
// and Lim, SIGMOD 2019). Seeds go out in batches of b; after each batch the
// policy observes whom it influenced in the world (a realization of the
// model), drops them from the graph and picks the next batch on the residual
// graph to cover the shortfall eta = J - influenced, until J are influenced.
//
// Each batch maximizes the truncated spread E[min(I(S), eta)] on the residual
// graph through multi-root RR sets: ceil(n_i / eta) roots drawn uniformly
// (with replacement) among the n_i residual users, and the users that reach
// one of them. eta · Pr[S meets such a set] lies within a factor 1 - 1/e of
// the truncated spread, and is a coverage function: greedy coverage of b
// nodes with OPIM-C's bounds, stopped once the greedy's lower bound reaches
// (1 - (1 - 1/b)^b)(1 - epsilon) of the optimum's upper bound (or at the
// size past which that ratio holds whp anyway).
//
// The residual graph is a mask over the loaded graph. Under IC the influenced
// users are simply absent (their edges into the rest were tried and failed);
// under LT an uninfluenced user did not choose an influenced in-neighbour, so
// its choice is renormalised over the others.
#pragma once
#include <cstdint>
#include <vector>

#include "algorithms/algorithm_registry.h"

namespace quenor {

struct asti_options {
    int batch = 1;                // seeds per batch
    uint32_t realizations = 100;  // worlds the policy runs in
    double epsilon = 0.5;
    double delta = 0.0;           // each batch's bounds fail with at most this; 0: 1/n
    uint64_t max_rr_bytes = 0;    // the RR sets the batches hold at once; 0: half the memory
    uint32_t random_seed = 1;     // key of the realizations and the RR sets
};

// The most realizations: their indices key the RR sets' streams apart.
constexpr uint32_t MAX_REALIZATIONS = 1u << 24;

struct asti_realization {
    std::vector<int> seeds;                        // in the order chosen
    std::vector<int> batch_of_each;                // the batch (from 0) of each seed
    std::vector<int> influenced_after_each_batch;  // cumulative, in the realization
    uint64_t rr_sets = 0;                          // generated over the batches
    double seconds = 0.0;                          // its selection's wall time
    bool finished = false;                         // false: cut short by a cancel, and empty
};

struct asti_result {
    std::vector<asti_realization> realizations;
    int target = 0;
    bool interrupted = false;  // cancelled: only the finished realizations hold results
};

// Runs the policy in realizations 0 .. R-1, spread over the run's threads
// (and its processes): the same on any count. J above n is an error.
asti_result adaptive_seed_minimization(run_context& ctx, const selection_problem& p, const asti_options& o);

// The options of p as asti reads them: "batch", "realizations", "epsilon"
// and "delta", keyed by p.random_seed. Bad values are errors naming the flag.
asti_options asti_options_of(const selection_problem& p);

// As a registered algorithm: seed_count and seeds are those of realization 0
// and the details hold every realization.
algorithm_result run_asti(run_context& ctx, const selection_problem& p);

// For each realization r < R of `seed`: how many of `order`'s seeds, taken in
// order, influence at least J users in it (-1: all of them do not).
std::vector<int> seeds_needed_per_realization(run_context& ctx, const model_state& model,
                                              const std::vector<int>& order, int J, uint32_t realizations,
                                              uint32_t seed);

// The residual sampler, exposed for the tests: multi-root RR sets on the
// graph with `removed` users taken out, `roots` roots each, set i keyed by
// (seed, collection, i).
struct rr_collection;
void residual_rr_sets(const model_state& model, const std::vector<int>& removed, int roots, uint32_t seed,
                      uint32_t collection, uint64_t sets, rr_collection& out);

}  // namespace quenor
