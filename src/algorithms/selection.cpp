#include "algorithms/selection.h"

#include "models/diffusion.h"

namespace quenor {

spread_estimator monte_carlo_estimate(const selection_problem& p) {
    const model_state* model = &p.model;
    const int sample_n = p.sample_n;
    return [model, sample_n](run_context& ctx, const s_list_t& seeds) {
        return estimate_spread(ctx, *model, seeds, sample_n);
    };
}

}  // namespace quenor
