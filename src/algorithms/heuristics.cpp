#include "algorithms/heuristics.h"

#include <algorithm>
#include <cstdint>

#include "algorithms/b_heap.h"
#include "algorithms/coverage_stages.h"

namespace quenor {

namespace {

const spread_estimator& or_monte_carlo(const spread_estimator& estimate, const selection_problem& p,
                                       spread_estimator& fallback) {
    if (estimate) return estimate;
    fallback = monte_carlo_estimate(p);
    return fallback;
}

// Takes the heap's elements as seeds in the order of their keys.
void take_heap_order(run_context& ctx, const selection_problem& p, b_heap_t* heap, seed_list* seeds,
                     const spread_estimator& estimate, algorithm_result& r) {
    take_in_order(ctx, p, *seeds, estimate, r, [heap] { return heap->rear > 0 ? get_top(heap) - 1 : -1; });
}

// Element i + 1 stands for node i with key[i] as its gain; the record is
// complete before the element goes in.
template <typename Key>
void fill_heap(b_heap_t* heap, const std::vector<Key>& key) {
    const int n = (int)key.size();
    for (int i = 0; i < n; ++i) {
        heap->obj_arr[i + 1].id = i;
        heap->obj_arr[i + 1].gain = (float)key[(size_t)i];
        insert_b_heap(heap, i + 1);
    }
}

// The degree and centrality selections: nodes in decreasing key order from
// the heap, the keys (one array of n, charged by its maker) computed once
// the seed list and the heap exist.
template <typename Keys>
algorithm_result choose_in_key_order(run_context& ctx, const selection_problem& p, const spread_estimator& estimate,
                                     Keys keys) {
    const int n = p.model.graph.size;
    spread_estimator fallback;
    const spread_estimator& est = or_monte_carlo(estimate, p, fallback);
    std::unique_ptr<seed_list> seeds(new seed_list());
    ctx.acct.charge(16);
    b_heap_ptr heap(b_heap_new_for_nodes(n));
    ctx.acct.charge(20u * (uint32_t)n + 56u);
    fill_heap(heap.get(), keys());
    algorithm_result r;
    take_heap_order(ctx, p, heap.get(), seeds.get(), est, r);
    heap.reset();
    release_seeds(ctx.acct, seeds.release());
    ctx.acct.credit(24u * (uint32_t)n + 56u);  // the heap and the key array
    return r;
}

// One centrality visit from s. `dist` must be all zero and is left all zero;
// `que` has room for n entries. No accounting.
float centrality_value(const graph_store& g, int s, int* dist, int* que) {
    const int n = g.size;
    const uint32_t* target = g.target.data();
    const uint32_t* off = g.off.data();
    que[0] = s;
    int rear = 1;
    dist[s] = 1;
    int dist_cnt = 1;
    for (int sta = 0; sta != rear; ++sta, ++dist_cnt) {
        int cur_idx = que[sta];
        for (uint32_t e = off[cur_idx], end = off[cur_idx + 1]; e != end; ++e) {
            int chld_idx = (int)target[e];
            if (dist[chld_idx] == 0) {
                que[rear++] = chld_idx;
                dist[chld_idx] = dist_cnt;
            }
        }
    }
    // Node order, one single-precision rounding per addition.
    const float not_found = (float)n;
    float cent_cnt = 0.0f;
    for (int i = 0; i < n; ++i) cent_cnt = cent_cnt + (dist[i] == 0 ? not_found : (float)dist[i]);
    cent_cnt = cent_cnt - (float)dist[s];
    for (int q = 0; q < rear; ++q) dist[que[q]] = 0;
    return cent_cnt / (float)n;
}

// The arrays of one worker's centrality visits.
struct visit_arrays {
    std::vector<int> dist, n_que;
};

}  // namespace

algorithm_result random_select(run_context& ctx, const selection_problem& p, const spread_estimator& estimate) {
    const int n = p.model.graph.size;
    spread_estimator fallback;
    const spread_estimator& est = or_monte_carlo(estimate, p, fallback);
    std::vector<int> seed_tag((size_t)n, 0);
    seed_list* seeds = new seed_list();
    ctx.acct.charge(4u * (uint32_t)n + 16u);
    algorithm_result r;
    // Untaken nodes drawn uniformly, until every node is a seed.
    take_in_order(ctx, p, *seeds, est, r, [&] {
        if (seeds->size() == n) return -1;
        // n >= 1 here, so the range is never reversed.
        int rand_v = rand_i(ctx.rng, 0, n - 1);
        while (seed_tag[(size_t)rand_v] == 1) rand_v = rand_i(ctx.rng, 0, n - 1);
        seed_tag[(size_t)rand_v] = 1;
        return rand_v;
    });
    release_seeds(ctx.acct, seeds);
    ctx.acct.credit(4u * (uint32_t)n);
    return r;
}

std::vector<int> out_degrees(run_context& ctx, const graph_store& g) {
    const int n = g.size;
    std::vector<int> o_degree((size_t)n, 0);
    ctx.acct.charge(4u * (uint32_t)n);
    ctx.acct.peak_check();
    for (int i = 0; i < n; ++i) o_degree[(size_t)i] = (int)(edge_end(&g, i) - edge_begin(&g, i));
    return o_degree;
}

algorithm_result degree_select(run_context& ctx, const selection_problem& p,
                                             const spread_estimator& estimate) {
    return choose_in_key_order(ctx, p, estimate, [&] { return out_degrees(ctx, p.model.graph); });
}

float vertex_centrality(run_context& ctx, const graph_store& g, int node_n) {
    const int n = g.size;
    std::vector<int> dist((size_t)n, 0), n_que((size_t)n, 0);
    ctx.acct.charge(8u * (uint32_t)n);
    ctx.acct.peak_check();
    float value = centrality_value(g, node_n, dist.data(), n_que.data());
    ctx.acct.credit(8u * (uint32_t)n);
    return value;
}

std::vector<float> centralities(run_context& ctx, const graph_store& g) {
    const int n = g.size;
    std::vector<float> cent((size_t)n, 0.0f);
    ctx.acct.charge(4u * (uint32_t)n);
    ctx.acct.peak_check();
    // The visits are independent and each writes only its own value, so they
    // may run in parallel; their accounting is the same for every visit and
    // is made in one go afterwards.
    const int block = 16;
    const int blocks = n >= 512 ? (n + block - 1) / block : 1;
    ctx.events().progress_begin("centrality visits", (uint64_t)n);
    ctx.parallel_for(blocks, [&](int b, int worker) {
        visit_arrays& va = ctx.scratch<visit_arrays>(worker);  // left all zero by each visit
        if (va.dist.size() < (size_t)n) {
            va.dist.assign((size_t)n, 0);
            va.n_que.assign((size_t)n, 0);
        }
        const int begin = blocks == 1 ? 0 : b * block, end = blocks == 1 ? n : std::min(n, (b + 1) * block);
        for (int i = begin; i < end; ++i) cent[(size_t)i] = centrality_value(g, i, va.dist.data(), va.n_que.data());
        ctx.events().progress_step((uint64_t)(end - begin));
    });
    ctx.events().progress_end();
    ctx.acct.charge_pulses(8u * (uint32_t)n, (uint64_t)n);
    return cent;
}

algorithm_result centrality_select(run_context& ctx, const selection_problem& p,
                                                 const spread_estimator& estimate) {
    return choose_in_key_order(ctx, p, estimate, [&] { return centralities(ctx, p.model.graph); });
}

namespace {

// A heuristic row: its seeds in its own order, each followed by an estimate
// (in budget mode only when samples are given).
algorithm_row heuristic_row(const char* name, int number, const char* title, const char* label, selection_fn run) {
    algorithm_row row = make_row(name, number, title, label, run);
    row.fills_spread_after_each = true;
    row.answers_budget = true;
    row.budget_samples_optional = true;
    return row;
}

// The estimates' scratch, and each worker's distances and queue of its
// centrality visits.
uint64_t centrality_bytes(const selection_problem& p, int threads) {
    const diffusion_model& m = p.model.diffusion;
    const uint64_t n = (uint64_t)p.model.graph.size;
    return (m.sample_scratch_bytes ? m.sample_scratch_bytes(p.model, threads) : 0) + (uint64_t)threads * 8 * n + 28 * n;
}

}  // namespace

// The heuristics take an optional estimator: a plain selection_fn calls them with the default.
algorithm_row random_row() {
    return heuristic_row("random", 3, "\nRandom-algorithm : Model %i.\n", "Random",
                         [](run_context& ctx, const selection_problem& p) { return random_select(ctx, p); });
}

algorithm_row degree_row() {
    return heuristic_row("degree", 4, "\nDegree-heuristic : Model %i.\n", "Degree",
                         [](run_context& ctx, const selection_problem& p) { return degree_select(ctx, p); });
}

algorithm_row centrality_row() {
    algorithm_row row =
        heuristic_row("centrality", 5, "\nCentrality-heuristic : Model %i.\n", "Centrality",
                      [](run_context& ctx, const selection_problem& p) { return centrality_select(ctx, p); });
    row.memory_need = centrality_bytes;
    return row;
}

}  // namespace quenor
