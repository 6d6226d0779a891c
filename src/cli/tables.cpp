/*
 * Maps algorithm numbers and names to a title and a selection function by linear search over one
 * fixed table.
 */
#include "cli/tables.h"

#include <cstring>

#include "algorithms/brute_force.h"
#include "algorithms/full_coverage.h"
#include "algorithms/greedy_mc.h"
#include "algorithms/greedy_per_sample.h"
#include "algorithms/heuristics.h"

namespace quenor {

namespace {

// Numbers and names must each stay unique, since a search stops at the first match. Row 7's title
// has no %i; printf ignores a model number passed along with it.
const algorithm_row ALGORITHMS[] = {
    {1, "greedy", "\nGreedy Implementation 1 : Model %i.\n", seed_addition_greedy1_lazy},
    {2, "instance-greedy", "\nGreedy Implementation 2 : Model %i.\n", seed_addition_greedy2_lazy},
    {3, "random", "\nRandom-algorithm : Model %i.\n",
     [](run_context& ctx, const selection_problem& p) { return random_choose_seed(ctx, p); }},
    {4, "degree", "\nDegree-heuristic : Model %i.\n",
     [](run_context& ctx, const selection_problem& p) { return degree_oriented_choose_seed(ctx, p); }},
    {5, "centrality", "\nCentrality-heuristic : Model %i.\n",
     [](run_context& ctx, const selection_problem& p) { return centrality_oriented_choose_seed(ctx, p); }},
    {6, "brute-force", "\nBrute-Force optimization : Model %i.\n",
     [](run_context& ctx, const selection_problem& p) { return opt_brute_force(ctx, p); }},
    {7, "full-coverage", "\nFull Influence Coverage.\n", full_influence_spread_cover},
};

}  // namespace

// The result points into the static table, so it stays valid for the rest of the process and must
// not be freed.
const algorithm_row* find_algorithm(int alg) {
    for (const algorithm_row& row : ALGORITHMS)
        if (row.alg == alg) return &row;
    return nullptr;
}

// The match is exact and case-sensitive; name must not be null, because strcmp reads it.
const algorithm_row* find_algorithm(const char* name) {
    for (const algorithm_row& row : ALGORITHMS)
        if (std::strcmp(row.name, name) == 0) return &row;
    return nullptr;
}

}  // namespace quenor
