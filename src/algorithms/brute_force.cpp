#include "algorithms/brute_force.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace quenor {

namespace {

// Offers every set of k distinct nodes below n, k = first..last, as
// combi[0..k) increasing, in lexicographic order within each size, until
// `test` accepts one. Returns the size of the accepted set, or last + 1 if
// none was accepted.
template <typename Test, typename Size>
int enumerate_seed_sets(int n, int first, int last, Test test, Size on_size) {
    // occupy: node held by a filled position; sta: where each position's next
    // scan starts; combi: the node each position holds.
    std::vector<int> occupy((size_t)n), sta((size_t)n), combi((size_t)n);
    int seed_cnt = first;
    for (; seed_cnt <= last; ++seed_cnt) {
        on_size(seed_cnt);
        std::fill(occupy.begin(), occupy.end(), 0);
        std::fill(sta.begin(), sta.end(), 0);
        int cnt = 0;
        while (cnt >= 0) {
            while (cnt < seed_cnt) {
                int i = sta[(size_t)cnt];
                while (i < n && occupy[(size_t)i] == 1) ++i;
                if (i == n) {
                    // No candidate left here: later positions restart just
                    // after the node the previous position holds now, and
                    // that position gives its node up.
                    if (cnt > 0)
                        for (int j = cnt; j < seed_cnt; ++j) sta[(size_t)j] = sta[(size_t)cnt - 1];
                    --cnt;
                    if (cnt >= 0) occupy[(size_t)combi[(size_t)cnt]] = 0;
                    break;
                }
                combi[(size_t)cnt] = i;
                occupy[(size_t)i] = 1;
                sta[(size_t)cnt] = i + 1;
                ++cnt;
            }
            if (cnt == seed_cnt) {
                if (test(combi.data(), seed_cnt)) return seed_cnt;
                --cnt;
                occupy[(size_t)combi[(size_t)cnt]] = 0;
            }
        }
    }
    return seed_cnt;
}

// The number of k-sets of n nodes, or 0 when it passes 2^62.
uint64_t sets_of_size(int n, int k) {
    unsigned __int128 c = 1;
    for (int i = 1; i <= k; ++i) {
        c = c * (unsigned)(n - k + i) / (unsigned)i;
        if (c > ((unsigned __int128)1 << 62)) return 0;
    }
    return (uint64_t)c;
}

// A live line per size, on a terminal: the sets of k seeds, out of C(n, k).
struct size_progress {
    run_context& ctx;
    int n;
    std::string label;
    void operator()(int k) {
        ctx.events().progress_end();
        label = "seed sets of size " + std::to_string(k);
        ctx.events().progress_begin(label.c_str(), sets_of_size(n, k));
    }
};

// Budget mode: of every set of K nodes, the first (lexicographic order) with
// the highest estimate. A cancel ends it with the best set seen so far.
algorithm_result best_set_of_budget(run_context& ctx, const selection_problem& p, const spread_estimator& est,
                                    int K) {
    const int n = p.model.graph.size;
    seed_list seeds;
    seeds.ids.reserve((size_t)n);
    algorithm_result r;
    float best = -1.0f;
    auto test = [&](const int* combi, int k) {
        seeds.ids.clear();
        for (int q = k - 1; q >= 0; --q) seeds.ids.push_back(combi[q]);  // newest first
        ctx.events().progress_step(1);
        const float inf_v = est(ctx, seeds);
        if (inf_v > best) {
            best = inf_v;
            r.seeds.assign(combi, combi + k);
        }
        return false;
    };
    size_progress on_size{ctx, n, {}};
    try {
        if (K >= 1 && K <= n) enumerate_seed_sets(n, K, K, test, on_size);
    } catch (const run_cancelled&) {
        r.interrupted = true;
    }
    ctx.events().progress_end();
    r.seed_count = (int)r.seeds.size();
    r.target_reached = !r.interrupted && r.seed_count == K;
    if (best >= 0.0f) r.set_spread = best;
    return r;
}

}  // namespace

algorithm_result brute_force_select(run_context& ctx, const selection_problem& p, const spread_estimator& estimate) {
    const int n = p.model.graph.size;
    const spread_estimator est = estimate ? estimate : monte_carlo_estimate(p);
    if (budget_of(p) > 0) return best_set_of_budget(ctx, p, est, budget_of(p));
    ctx.acct.charge(12u * (uint32_t)n);
    // One list reused for every set; its entries are those of a fresh list
    // per set: 16 for the header, 8 per node, released as release_seeds does.
    seed_list seeds;
    seeds.ids.reserve((size_t)n);
    algorithm_result r;
    auto test = [&](const int* combi, int k) {
        seeds.ids.clear();
        ctx.acct.charge(16);
        for (int q = k - 1; q >= 0; --q) seeds.ids.push_back(combi[q]);  // newest first
        ctx.acct.charge_repeat(8, (uint64_t)k);
        ctx.events().progress_step(1);
        float inf_v = est(ctx, seeds);
        bool found = (double)inf_v >= (double)p.J;
        if (found) {
            ctx.acct.peak_check();
            r.seeds.assign(combi, combi + k);
            r.set_spread = inf_v;
        }
        ctx.acct.credit_repeat(8, (uint64_t)k);
        ctx.acct.credit(16);
        return found;
    };
    size_progress on_size{ctx, n, {}};
    try {
        r.seed_count = enumerate_seed_sets(n, 1, n, test, on_size);
    } catch (const run_cancelled&) {
        // No set reached J before the cancel: none is the answer.
        ctx.events().progress_end();
        r.interrupted = true;
        return r;
    }
    ctx.events().progress_end();
    r.target_reached = r.seed_count <= n;
    // No set reaches J: the last one tried, every node, is the answer a
    // front end lists (the count stays n + 1, the classic result).
    if (!r.target_reached)
        for (int v = 0; v < n; ++v) r.seeds.push_back(v);
    ctx.acct.credit(12u * (uint32_t)n);
    return r;
}

algorithm_row brute_force_row() {
    algorithm_row row = make_row("brute-force", 6, "\nBrute-Force optimization : Model %i.\n", "Brute force",
                                 [](run_context& ctx, const selection_problem& p) { return brute_force_select(ctx, p); });
    row.answers_budget = true;  // the best of every K-set
    row.estimates_choose_seeds = true;  // the largest of every set's estimate
    return row;
}

}  // namespace quenor
