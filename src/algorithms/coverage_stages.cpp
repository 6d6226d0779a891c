#include "algorithms/coverage_stages.h"

#include <cmath>

namespace quenor {

void announce_coverage_stages(run_context& ctx, int J, float inf_cnt, int& portion_n) {
    while (portion_n <= 5) {
        // J·s is exact in double for every int J, so no product overflows.
        double threshold = std::ceil((double)J * (double)portion_n / 5.0);
        if ((double)inf_cnt < threshold) return;
        ctx.events().stage(stage_event{stage_event::COVERAGE, portion_n, 0});
        ++portion_n;
    }
}

}  // namespace quenor
