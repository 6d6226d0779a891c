#include "models/evaluation.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "models/diffusion.h"

namespace quenor {

double normal_quantile(double p) {
    // Acklam's rational approximation, then two Newton steps on erfc, which
    // leave it exact to double precision.
    static const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                               1.383577518672690e+02, -3.066479806614716e+01, 2.506628277459239e+00};
    static const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                               6.680131188771972e+01, -1.328068155288572e+01};
    static const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                               -2.549732539343734e+00, 4.374664141464968e+00, 2.938163982698783e+00};
    static const double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                               3.754408661907416e+00};
    double x;
    if (p < 0.02425) {
        double q = std::sqrt(-2 * std::log(p));
        x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
            ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    } else if (p > 1 - 0.02425) {
        double q = std::sqrt(-2 * std::log(1 - p));
        x = -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
            ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    } else {
        double q = p - 0.5, r = q * q;
        x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
            (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
    }
    for (int i = 0; i < 2; ++i) {
        double e = 0.5 * std::erfc(-x / std::sqrt(2.0)) - p;
        double u = e * std::sqrt(2 * M_PI) * std::exp(x * x / 2);
        x = x - u / (1 + x * u / 2);
    }
    return x;
}

namespace {

// Pr[|T| <= t] for Student's t with nu degrees of freedom, by the finite
// series in cos(theta), theta = atan(t / sqrt(nu)) (Abramowitz and Stegun
// 26.7.3 and 26.7.4).
double t_central(double t, int nu) {
    const double theta = std::atan(t / std::sqrt((double)nu)), c2 = std::cos(theta) * std::cos(theta);
    double term = 1.0, sum = 1.0;
    if (nu % 2 == 0) {
        for (int k = 2; k <= nu - 2; k += 2) sum += term *= c2 * (k - 1) / k;
        return std::sin(theta) * sum;
    }
    if (nu == 1) return 2.0 * theta / M_PI;
    for (int k = 3; k <= nu - 2; k += 2) sum += term *= c2 * (k - 1) / k;
    return 2.0 / M_PI * (theta + std::sin(theta) * std::cos(theta) * sum);
}

}  // namespace

double student_t_quantile(double p, int nu) {
    if (p == 0.5) return 0.0;
    if (p < 0.5) return -student_t_quantile(1.0 - p, nu);
    const double z = normal_quantile(p);
    if (nu > 2000) {  // the Cornish-Fisher expansion, within 1e-12 there
        const double z2 = z * z, n = (double)nu;
        return z + z * (z2 + 1) / (4 * n) + z * ((5 * z2 + 16) * z2 + 3) / (96 * n * n) +
               z * (((3 * z2 + 19) * z2 + 17) * z2 - 15) / (384 * n * n * n);
    }
    double lo = z, hi = z;  // the t quantile lies above the normal one
    while (t_central(hi, nu) < 2.0 * p - 1.0) hi *= 2.0;
    for (int i = 0; i < 200 && hi - lo > 1e-13 * hi; ++i) {
        const double mid = 0.5 * (lo + hi);
        (t_central(mid, nu) < 2.0 * p - 1.0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

spread_statistics evaluate_seed_set(run_context& ctx, const model_state& model, const seed_list& seeds, int samples,
                                    double confidence) {
    std::vector<int> counts;
    {
        // The samples are the phase's steps, counted by the sample runner.
        const progress_phase phase(ctx.events(), "samples", (uint64_t)std::max(samples, 0));
        struct counting {
            run_context& ctx;
            ~counting() { ctx.counts_items = false; }
        } counted{ctx};
        ctx.counts_items = true;
        sample_spreads(ctx, model, seeds, samples, counts);
    }
    spread_statistics st;
    st.samples = samples;
    st.confidence = confidence;
    unsigned __int128 squares = 0;
    float sum = 0.0f;
    st.min = counts.empty() ? 0 : counts[0];
    st.max = st.min;
    for (int c : counts) {
        st.total += (uint64_t)c;
        squares += (unsigned __int128)((uint64_t)c * (uint64_t)c);
        sum = sum + (float)c;
        st.min = std::min(st.min, c);
        st.max = std::max(st.max, c);
    }
    if (samples <= 0) return st;
    st.estimate = sum / (float)samples;
    const double s = (double)samples;
    st.mean = (double)st.total / s;
    if (samples > 1) {
        // S·Σc² − (Σc)², exact in 128 bits, over S·(S − 1).
        const unsigned __int128 spread = squares * (unsigned __int128)samples -
                                         (unsigned __int128)st.total * (unsigned __int128)st.total;
        st.stddev = std::sqrt((double)spread / (s * (s - 1.0)));
    }
    st.std_error = st.stddev / std::sqrt(s);
    const double z = normal_quantile(0.5 + confidence / 2.0);
    st.ci_low = st.mean - z * st.std_error;
    st.ci_high = st.mean + z * st.std_error;
    return st;
}

}  // namespace quenor
