#include "algorithms/ris.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <queue>

#include "core/errors.h"
#include "models/rr_sets.h"

namespace quenor {

namespace {

// The node-to-sets index of a collection.
struct coverage_index {
    std::vector<uint64_t> off;
    std::vector<uint32_t> sets;
};

coverage_index index_sets(const rr_collection& R, int n) {
    coverage_index ix;
    ix.off.assign((size_t)n + 1, 0);
    for (int v : R.ids) ++ix.off[(size_t)v + 1];
    for (int v = 0; v < n; ++v) ix.off[(size_t)v + 1] += ix.off[(size_t)v];
    ix.sets.resize(R.ids.size());
    std::vector<uint64_t> fill(ix.off.begin(), ix.off.end() - 1);
    for (uint64_t s = 0; s < R.count(); ++s)
        for (uint64_t k = R.off[s]; k < R.off[s + 1]; ++k) ix.sets[fill[(size_t)R.ids[k]]++] = (uint32_t)s;
    return ix;
}

}  // namespace

std::vector<int> greedy_max_coverage(const rr_collection& R, int n, uint64_t needed,
                                     std::vector<uint64_t>& covered_after) {
    const coverage_index ix = index_sets(R, n);
    std::vector<uint64_t> count((size_t)n);
    std::priority_queue<std::pair<uint64_t, int>> heap;  // (count, -node)
    for (int v = 0; v < n; ++v) {
        count[(size_t)v] = ix.off[(size_t)v + 1] - ix.off[(size_t)v];
        if (count[(size_t)v] > 0) heap.push({count[(size_t)v], -v});
    }
    std::vector<char> covered(R.count(), 0);
    std::vector<int> seeds;
    covered_after.clear();
    uint64_t total = 0;
    while (total < needed && !heap.empty()) {
        auto [c, neg] = heap.top();
        heap.pop();
        const int v = -neg;
        if (c != count[(size_t)v]) {  // stale: counts only fall
            if (count[(size_t)v] > 0) heap.push({count[(size_t)v], -v});
            continue;
        }
        seeds.push_back(v);
        for (uint64_t k = ix.off[(size_t)v]; k < ix.off[(size_t)v + 1]; ++k) {
            const uint32_t s = ix.sets[k];
            if (covered[s]) continue;
            covered[s] = 1;
            ++total;
            for (uint64_t q = R.off[s]; q < R.off[s + 1]; ++q) --count[(size_t)R.ids[q]];
        }
        covered_after.push_back(total);
    }
    return seeds;
}

namespace {

// The sets of R that hold one of the seeds.
uint64_t coverage_of(const rr_collection& R, const std::vector<int>& seeds, int n) {
    std::vector<char> is_seed((size_t)n, 0);
    for (int v : seeds) is_seed[(size_t)v] = 1;
    uint64_t covered = 0;
    for (uint64_t s = 0; s < R.count(); ++s)
        for (uint64_t k = R.off[s]; k < R.off[s + 1]; ++k)
            if (is_seed[(size_t)R.ids[k]]) {
                ++covered;
                break;
            }
    return covered;
}

uint64_t half_the_memory() {
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? (uint64_t)pages * (uint64_t)size / 2 : (uint64_t)1 << 32;
}

// Grows a collection to `theta` sets, checking before each step that both
// collections would still fit in the cap.
void grow(run_context& ctx, const model_state& model, const reverse_graph& rev, const ris_options& o,
          uint32_t collection, uint64_t theta, rr_collection& R, const rr_collection& other, uint64_t cap) {
    while (R.count() < theta) {
        const uint64_t have = R.count();
        const uint64_t step = have == 0 ? std::min<uint64_t>(theta, 1024) : theta - have;
        if (have > 0) {
            const double per_set = (double)R.bytes() / (double)have;
            const double need = (double)other.bytes() + per_set * (double)theta * (other.count() ? 1.0 : 2.0);
            if (need > (double)cap)
                fail("ris: %llu RR sets would take about %.0f bytes, more than --max-rr-bytes %llu; "
                     "raise it, or the epsilon, or lower the target.\n",
                     (unsigned long long)theta, need, (unsigned long long)cap);
        }
        generate_rr_sets(ctx, model, rev, o.random_seed, collection, have, have + step, R);
    }
}

}  // namespace

double spread_lower_bound(uint64_t covered, uint64_t theta, int n, double delta) {
    const double a = std::log(1.0 / delta);
    const double root = std::sqrt((double)covered + 2.0 * a / 9.0) - std::sqrt(a / 2.0);
    const double lb = (root * root - a / 18.0) * (double)n / (double)theta;
    return std::max(lb, 0.0);
}

ris_result seed_minimization_ris(run_context& ctx, const selection_problem& p, const ris_options& o) {
    const graph_store& g = p.model.graph;
    const int n = g.size;
    ris_result out;
    if (n == 0) return out;
    const double delta = o.delta > 0.0 ? o.delta : 1.0 / n;
    const double J = (double)p.J;
    const uint64_t cap = o.max_rr_bytes ? o.max_rr_bytes : half_the_memory();
    // Enough sets that a seed set of spread J covers about 2 ln(2/delta) / eps^2
    // of them: the least the check needs to pass.
    uint64_t theta = o.initial_theta;
    if (theta == 0)
        theta = std::max<uint64_t>(
            1024, (uint64_t)std::ceil(2.0 * std::log(2.0 / delta) * n / (o.epsilon * o.epsilon * std::min(J, (double)n))));
    const reverse_graph rev = make_reverse_graph(p.model);
    rr_collection select_sets, check_sets;
    for (int round = 0;; ++round) {
        grow(ctx, p.model, rev, o, 0, theta, select_sets, check_sets, cap);
        const uint64_t needed = (uint64_t)std::ceil(J * (double)theta / (double)n);
        std::vector<uint64_t> covered_after;
        const std::vector<int> seeds = greedy_max_coverage(select_sets, n, needed, covered_after);
        grow(ctx, p.model, rev, o, 1, theta, check_sets, select_sets, cap);
        const uint64_t covered = coverage_of(check_sets, seeds, n);
        // The rounds share delta: round r may fail with delta / 2^(r+1).
        const double lb = spread_lower_bound(covered, theta, n, std::ldexp(delta, -(round + 1)));
        const uint64_t reach = covered_after.empty() ? 0 : covered_after.back();
        out.rounds.push_back(ris_round{theta, select_sets.bytes() + check_sets.bytes(), (int)seeds.size(),
                                       (double)n * (double)reach / (double)theta, lb});
        out.lower_bound = lb;
        algorithm_result& r = out.result;
        r.seeds = seeds;
        r.seed_count = (int)seeds.size();
        r.spread_after_each.clear();
        for (uint64_t c : covered_after) r.spread_after_each.push_back((float)((double)n * (double)c / (double)theta));
        // The coverage ran out before J: no sample size changes that much.
        const bool short_of_j = reach < needed;
        r.target_reached = !short_of_j && lb >= (1.0 - o.epsilon) * J;
        if (r.target_reached || short_of_j) break;
        theta *= 2;
    }
    return out;
}

ris_options ris_options_of(const selection_problem& p) {
    ris_options o;
    o.epsilon = p.options.real("epsilon", o.epsilon);
    o.delta = p.options.real("delta", o.delta);
    o.max_rr_bytes = p.options.count("max-rr-bytes", o.max_rr_bytes);
    o.random_seed = p.random_seed;
    return o;
}

algorithm_result run_ris(run_context& ctx, const selection_problem& p) {
    const ris_options o = ris_options_of(p);
    ris_result ris = seed_minimization_ris(ctx, p, o);
    std::vector<detail_object> rounds;
    for (const ris_round& x : ris.rounds) {
        detail_object round;
        round.add_integer("theta", (int64_t)x.theta)
            .add_integer("rr_bytes", (int64_t)x.rr_bytes)
            .add_integer("seeds", x.seeds)
            .add_real("estimate", x.estimate)
            .add_real("lower_bound", x.lower_bound);
        rounds.push_back(std::move(round));
    }
    algorithm_result r = std::move(ris.result);
    r.details.add_real("epsilon", o.epsilon)
        .add_real("delta", o.delta > 0 ? o.delta : 1.0 / p.model.graph.size)
        .add_objects("rounds", std::move(rounds))
        .add_integer("rr_bytes", ris.rounds.empty() ? 0 : (int64_t)ris.rounds.back().rr_bytes)
        .add_real("lower_bound", ris.lower_bound)
        .add_text("stream", "Philox4x32-10 keyed by (random seed, collection), counted by RR set");
    return r;
}

}  // namespace quenor
