// Seed minimization and influence maximization by reverse influence
// sampling. Two independent collections of RR sets: greedy maximum coverage
// on the first picks the seeds, the second checks them. The collections
// start small and grow only as far as the check needs (OPIM-C's idea): a
// check that fails says how many sets would certify what it saw, and the
// collections jump there.
//
// Seed minimization: the fewest greedy seeds whose lower bound of the spread
// on the second collection reaches J itself (with --target-slack E: the
// seeds where the first collection's estimate reaches J, checked against
// (1 - E)·J). Budget mode: K greedy seeds with OPIM-C's guarantee, a spread
// of at least (1 - 1/e - epsilon) of the optimum.
//
// Each check, at sizes theta0·2^i and theta0·2^j (j >= i) of the two
// collections, may fail with delta·2^-(i+1)·2^-(j-i+1): over every pair the
// failures add up to delta, whichever pairs the run visits.
#pragma once
#include <cstdint>
#include <vector>

#include "algorithms/algorithm_registry.h"

namespace quenor {

struct ris_options {
    double epsilon = 0.1;         // sizes the collections: the check's slack is about epsilon·J
    double delta = 0.0;           // failure probability of the guarantee; 0: 1/n
    double target_slack = 0.0;    // > 0: certify (1 - target_slack)·J only
    uint64_t max_rr_bytes = 0;    // the RR sets of both collections may take this much; 0: half the memory
    uint32_t random_seed = 1;     // key of the RR sets' streams
    uint64_t initial_theta = 0;   // RR sets in the first round; 0: from delta, n and J (or the budget)
    int budget = 0;               // > 0: the best `budget` seeds instead of the seeds for J
};

struct ris_round {
    uint64_t theta;          // RR sets in the selection's collection
    uint64_t check_theta;    // RR sets in the check's collection
    uint64_t rr_bytes;       // both collections
    int seeds;
    double estimate;         // n · covered / theta on the selection's collection
    double check_estimate;   // the same on the check's collection
    double lower_bound;      // of the spread, from the check's collection
    double upper_bound;      // of the optimum's spread with as many seeds (budget mode; 0 otherwise)
    double delta;            // the probability this round's bounds fail
};

struct ris_result {
    algorithm_result result;  // spread_after_each: the selection's coverage estimates; spread (budget mode): the check's
    std::vector<ris_round> rounds;
    double lower_bound = 0.0;
    double upper_bound = 0.0;  // budget mode: of the optimum
    uint64_t selection_rr_sets = 0;  // held at the end by the selection's collection
    uint64_t check_rr_sets = 0;      // and by the check's
};

// Throws an error naming --max-rr-bytes when the next round's RR sets would
// take more than the cap.
ris_result seed_minimization_ris(run_context& ctx, const selection_problem& p, const ris_options& o);

// The options of p as ris reads them: "epsilon", "delta", "target-slack",
// "max-rr-bytes" and "budget" (ris_options' defaults where unset), the
// streams keyed by p.random_seed.
ris_options ris_options_of(const selection_problem& p);

// seed_minimization_ris as a registered algorithm: with ris_options_of(p),
// the rounds, the bounds and the settings used in the result's details.
algorithm_result run_ris(run_context& ctx, const selection_problem& p);

// The RR sets' cap where --max-rr-bytes is not given: half the memory.
uint64_t default_rr_bytes_cap();

// ln Γ(x) without the sign that std::lgamma leaves in a global: runs on
// several threads (or simulated ranks) at once must not share it.
double log_gamma(double x);

// OPIM-C's bounds of n · Pr[a set is covered] from `covered` of theta sets,
// each failing with probability e^-a: for callers that add up their failure
// budget in logs (a union over many batches). spread_lower_bound and
// spread_upper_bound are these at a = ln(1 / delta).
double spread_lower_bound_log(double covered, double theta, double n, double a);
double spread_upper_bound_log(double covered, double theta, double n, double a);

// The lower confidence bound of the spread from the coverage of a seed set
// in theta independent RR sets, holding with probability at least 1 - delta
// (Tang et al., OPIM-C, SIGMOD 2018).
double spread_lower_bound(uint64_t covered, uint64_t theta, int n, double delta);

// Pr[Binomial(trials, p) >= k], from the regularized incomplete beta
// function I_p(k, trials - k + 1) (its continued fraction), to a relative
// error near 1e-12.
double binomial_tail(uint64_t k, uint64_t trials, double p);

// The fewest of theta independent RR sets that a seed set must cover for
// its spread to be at least `spread` with probability 1 - delta: the least
// c with Pr[Binomial(theta, spread / n) >= c] <= delta. A seed set of
// smaller spread covers c with at most that chance (the binomial tail rises
// with p), so the test is exact, where spread_lower_bound's Chernoff-type
// bound needs more sets for the same slack. theta + 1 when no count does.
uint64_t certifying_coverage(double spread, uint64_t theta, int n, double delta);

// The exact (Clopper-Pearson) lower confidence bound of the spread from the
// coverage of a seed set in theta independent RR sets: n times the least p
// with Pr[Binomial(theta, p) >= covered] > delta, found by bisection; at
// least `known` when known > 0 is already certified (the tail at known / n
// is at most delta).
double spread_lower_bound_exact(uint64_t covered, uint64_t theta, int n, double delta, double known = 0.0);

// The upper confidence bound of a spread whose coverage in theta RR sets is
// at most `covered`, holding with probability at least 1 - delta (OPIM-C).
double spread_upper_bound(double covered, uint64_t theta, int n, double delta);

}  // namespace quenor
