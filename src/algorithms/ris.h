// Seed minimization by reverse influence sampling: greedy maximum coverage
// over RR sets until the estimated spread reaches J, then a check of the
// chosen seeds on an independent collection of the same size; when the
// check's lower bound of the spread falls short of (1 - epsilon)·J, both
// collections double and the selection runs again.
#pragma once
#include <cstdint>
#include <vector>

#include "algorithms/selection.h"

namespace quenor {

struct ris_options {
    double epsilon = 0.1;         // the spread guaranteed is at least (1 - epsilon)·J
    double delta = 0.0;           // failure probability of that guarantee; 0: 1/n
    uint64_t max_rr_bytes = 0;    // the RR sets of both collections may take this much; 0: half the memory
    uint32_t random_seed = 1;     // key of the RR sets' streams
    uint64_t initial_theta = 0;   // RR sets per collection in the first round; 0: from epsilon, delta, n, J
};

struct ris_round {
    uint64_t theta;        // RR sets in each collection
    uint64_t rr_bytes;     // both collections
    int seeds;
    double estimate;       // n · covered / theta on the selection's collection
    double lower_bound;    // of the spread, from the check's collection
};

struct ris_result {
    algorithm_result result;  // spread_after_each: the coverage estimates
    std::vector<ris_round> rounds;
    double lower_bound = 0.0;
};

// Throws an error naming --max-rr-bytes when the next round's RR sets would
// take more than the cap.
ris_result seed_minimization_ris(run_context& ctx, const selection_problem& p, const ris_options& o);

// The options of p as ris reads them: "epsilon", "delta" and "max-rr-bytes"
// (ris_options' defaults where unset), the streams keyed by p.random_seed.
ris_options ris_options_of(const selection_problem& p);

// seed_minimization_ris as a registered algorithm: with ris_options_of(p),
// the rounds, the lower bound and the settings used in the result's details.
algorithm_result run_ris(run_context& ctx, const selection_problem& p);

struct rr_collection;

// Greedy maximum coverage over a collection of RR sets of a graph with n
// nodes: nodes one by one, each covering the most sets not yet covered (the
// lowest node among equals), until `needed` sets are covered or no node
// covers another. covered_after[i] counts the sets covered by the first i+1.
std::vector<int> greedy_max_coverage(const rr_collection& R, int n, uint64_t needed,
                                     std::vector<uint64_t>& covered_after);

// The lower confidence bound of the spread from the coverage of a seed set
// in theta independent RR sets, holding with probability at least 1 - delta
// (Tang et al., OPIM-C, SIGMOD 2018).
double spread_lower_bound(uint64_t covered, uint64_t theta, int n, double delta);

}  // namespace quenor
