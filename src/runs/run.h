// The shared steps of a research run, below any front end: the problem a
// request names, the checks of a target or budget against it, the
// selection and the evaluation themselves, and what their records need
// (ids, checksums, the estimates' resolution). The command line and the
// Python module both run through these.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "algorithms/algorithm_registry.h"
#include "core/process_group.h"
#include "core/run_context.h"
#include "models/evaluation.h"
#include "models/problem.h"
#include "runs/request.h"

namespace quenor {

// Loads the problem the request names in ctx (whose generator the random
// seed has set), with the nominal charges of a loaded graph. Any bad flag
// value or file throws an error naming it. Over several processes the graph
// must come from a file.
problem load_request_problem(run_context& ctx, const run_request& r);

// Collective: every process loads the graph itself, so each checks that
// all read the same file (its size and CRC-32, nodes and edges) as rank 0.
void check_same_graph(process_group& group, const problem& g, const std::string& path);

// Collective: every rank runs the request rank 0 runs. The ranks compare one
// hash of their answer_fields, and where one differs, the fields themselves:
// every rank then throws the same agreed_error, naming the first flag that
// differs and each rank's value ("--epsilon: rank 0 has 0.1, rank 1 has
// 0.2; ..."). Nothing to do for one process.
void check_same_request(process_group& group, const std::vector<request_field>& fields);

// Refuses a target J above the graph's node count, naming --target (no seed
// set reaches it), and a budget above it, naming --budget.
void check_target_within_graph(int J, const problem& g);
void check_budget_within_graph(int K, const problem& g);

// What a run's context takes from its request before the problem is
// loaded: its memory cap, and its generator at the random seed.
void start_context(run_context& ctx, const run_request& r);

// Refuses a selection or an evaluation whose work would not fit in the
// run's room, naming what it needs and the room there is (core/memory.h).
void admit_selection(run_context& ctx, const select_request& r, const problem& g);
void admit_evaluation(run_context& ctx, const evaluate_request& r, const problem& g);

// The checks of a selection on its problem: the target or budget against
// the graph, then its admission.
void check_selection(run_context& ctx, const select_request& r, const problem& g);
// The same of an evaluation, which returns its seeds as the graph's vertices.
std::vector<int> check_evaluation(run_context& ctx, const evaluate_request& r, const problem& g);

// The selection problem of a checked request on its problem.
selection_problem selection_of(const select_request& r, const problem& g);

// A non-adaptive algorithm's seeds and, for each realization, how many of
// them in order reach the target in it (-1: all do not).
struct adaptive_comparison {
    const algorithm_row* row = nullptr;
    algorithm_result result;
    std::vector<int> seeds_needed;
};

// Runs `row` with its default options on the adaptive run's problem, then
// its seeds in that run's realizations.
adaptive_comparison compare_in_realizations(run_context& ctx, const algorithm_row& row, const selection_problem& p);

// How far the Monte Carlo estimates of a selection can be trusted near J:
// the standard error se = sd / sqrt(S) of an S-sample estimate of the chosen
// set (sd measured on min(S, 1000) fresh samples, on a context of its own so
// the run's stream and accounting stay as they are) against the gains that
// decided the seeds near J: gap = the mean gain of the last q = max(1, k/4)
// of the k seeds in the algorithm's estimates, at least 1. When 2·se > gap
// the estimates cannot tell such a gain from none: `warning` says so, with
// the samples that would make 2·se = gap (S · (2·se / gap)², rounded up).
struct sample_resolution {
    double std_error = 0.0;
    double gap = 0.0;
    bool too_low = false;
    uint64_t samples_needed = 0;
    std::string warning;
};
sample_resolution check_sample_resolution(run_context& ctx, const model_state& model,
                                          const std::vector<int>& seeds, const std::vector<float>& spread_after_each,
                                          int samples, uint32_t random_seed);

// The spread of the seeds on `samples` samples that no estimate of the run
// drew (the C library stream after srand(random seed ^ 0x85ebca6b), estimate
// ids past the run's and past the resolution check's): the estimate a
// budget's record gives, and a target's verdict, where the algorithm chose
// the seeds by its own estimates.
spread_statistics fresh_spread_estimate(run_context& ctx, const model_state& model, const std::vector<int>& seeds,
                                        int samples, uint32_t random_seed);

// Whether a selection chooses one set on Monte Carlo samples, its seeds or
// when to stop (its estimates of the set it chose run high): the fresh
// estimate of the set is its verdict on a target.
bool chooses_on_samples(const algorithm_row& row);

// The seeds as the file names them, for the summary and the record.
std::vector<uint64_t> file_ids(const problem& g, const std::vector<int>& seeds);

// The CRC-32 as the record and the messages write it: 8 hex digits.
std::string hex32(uint32_t v);

}  // namespace quenor
