#include "algorithms/selection.h"

#include "models/diffusion.h"

namespace quenor {

void option_values::set(const std::string& name, double v) {
    for (value& x : values_)
        if (x.name == name) {
            x = value{name, v, 0};
            return;
        }
    values_.push_back(value{name, v, 0});
}

void option_values::set(const std::string& name, uint64_t v) {
    for (value& x : values_)
        if (x.name == name) {
            x = value{name, (double)v, v};
            return;
        }
    values_.push_back(value{name, (double)v, v});
}

const option_values::value* option_values::at(const std::string& name) const {
    for (const value& x : values_)
        if (x.name == name) return &x;
    return nullptr;
}

double option_values::real(const std::string& name, double otherwise) const {
    const value* x = at(name);
    return x ? x->real : otherwise;
}

uint64_t option_values::count(const std::string& name, uint64_t otherwise) const {
    const value* x = at(name);
    return x ? x->count : otherwise;
}

spread_estimator monte_carlo_estimate(const selection_problem& p) {
    const model_state* model = &p.model;
    const int sample_n = p.sample_n;
    return [model, sample_n](run_context& ctx, const seed_list& seeds) {
        return estimate_spread(ctx, *model, seeds, sample_n);
    };
}

}  // namespace quenor
