// Evaluating a seed set: its spread over many samples, summarised from
// exact integer totals (a single-precision running sum stops being exact
// past 2^24), with a confidence interval.
#pragma once
#include <cstdint>

#include "core/graph.h"
#include "core/run_context.h"
#include "models/model.h"

namespace quenor {

struct spread_statistics {
    int samples = 0;
    uint64_t total = 0;       // sum of the per-sample spreads
    double mean = 0.0;
    double stddev = 0.0;      // sample standard deviation (n - 1)
    double std_error = 0.0;   // stddev / sqrt(samples)
    double confidence = 0.0;
    double ci_low = 0.0, ci_high = 0.0;  // normal approximation at `confidence`
    int min = 0, max = 0;
    float estimate = 0.0f;    // the single-precision average the estimates use
};

// The spread of the seeds in `samples` fresh samples of the model, with the
// draws and accounting of the Monte Carlo estimate of the same set.
spread_statistics evaluate_seed_set(run_context& ctx, const model_state& model, const seed_list& seeds, int samples,
                                    double confidence);

// The p-quantile of the standard normal distribution, 0 < p < 1.
double normal_quantile(double p);
// The p-quantile of Student's t distribution with nu >= 1 degrees of freedom.
double student_t_quantile(double p, int nu);

}  // namespace quenor
