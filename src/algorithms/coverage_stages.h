// Coverage stages: the fifths of the target J, reported as events as the
// influence of a growing seed set reaches them.
#pragma once
#include "core/run_context.h"

namespace quenor {

// Reports, in increasing order, every stage from portion_n on whose
// threshold ceil(J·s/5) inf_cnt has reached, and advances portion_n past
// them (at most to 6). Only meaningful for J > 0.
void announce_coverage_stages(run_context& ctx, int J, float inf_cnt, int& portion_n);

}  // namespace quenor
