// What a selection algorithm returns: the count it reports and, where the
// algorithm has them anyway, the seeds it chose and the spread it estimated.
#pragma once
#include <vector>

namespace quenor {

struct algorithm_result {
    int seed_count = 0;                   // the number of seeds the algorithm reports
    std::vector<int> seeds;               // in the order chosen (algorithms that choose seeds)
    std::vector<float> spread_after_each; // the estimate after each seed, aligned with seeds,
                                          // where the algorithm makes one
    std::vector<float> per_sample;        // algorithm 2: each instance's answer; 7: each sample's count
    bool target_reached = false;          // the algorithm's own stopping test was met
};

}  // namespace quenor
