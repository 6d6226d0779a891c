// What every selection algorithm is given: the model state of the loaded
// graph, the target J and the number of Monte Carlo samples per estimate.
#pragma once
#include <functional>

#include "algorithms/result.h"
#include "core/graph.h"
#include "core/run_context.h"
#include "models/model.h"

namespace quenor {

struct selection_problem {
    const model_state& model;
    int J;
    int sample_n;
};

typedef algorithm_result (*selection_fn)(run_context& ctx, const selection_problem& p);

// The spread estimate a selection calls after each change of its seed set.
using spread_estimator = std::function<float(run_context& ctx, const s_list_t& seeds)>;

// The Monte Carlo estimate of the problem's model with its sample count.
spread_estimator monte_carlo_estimate(const selection_problem& p);

// Whether a selection that stops once J is no longer above its influence
// stopped for that reason.
inline bool reached(int J, float influence) { return !((double)J > (double)influence); }

}  // namespace quenor
