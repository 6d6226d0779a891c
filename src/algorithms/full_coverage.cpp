#include "algorithms/full_coverage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "algorithms/scc.h"
#include "core/draw_kernels.h"
#include "models/diffusion.h"
#include "models/lazy_diffusion.h"
#include "models/sample_runner.h"

namespace quenor {

namespace {

// Which nodes some record enters; only zero versus non-zero in-degree
// matters, so a flag per node stands in for the counter.
int count_unentered(const graph_store& g, std::vector<uint8_t>& entered) {
    const int n = g.size;
    entered.assign((size_t)n, 0);
    const uint32_t m = g.off[(size_t)n];
    for (uint32_t e = 0; e < m; ++e) entered[g.target[e]] = 1;
    int cnt = 0;
    for (int i = 0; i < n; ++i) cnt += entered[(size_t)i] == 0;
    return cnt;
}

// One worker's in-degree flags and the keep bits of its sample.
struct coverage_scratch {
    std::vector<uint8_t> entered;
    std::vector<uint64_t> keep_bits;
    std::vector<uint32_t> draws;  // a lazy sample's numbers, a batch at a time
};

// The accounting entries of one sample as the sampled-graph procedure makes
// them, in its order, from the sizes alone: draw_live_edge_graph (or its lazy
// form), condensed_graph_into (find_components_into with its two passes and the
// transposition, component_edges_into, the component graph),
// count_zero_in_degree, and the credits of the sample and of the
// component graph. Each call below is the one those functions make, with the
// figures they compute: the sample has n vertices and `kept` records, its
// transposition the same, the pair set room for `kept` pairs, the component
// graph c.components vertices and c.component_edges records.
void account_sample(accounting& acct, uint32_t n, uint64_t kept, const kept_condensation& c) {
    const uint32_t q = c.components;
    const uint64_t k = c.component_edges;
    // The sample.
    acct.charge(24u * n + 12u);
    acct.charge_repeat(12, kept);
    acct.peak_check();
    // The labelling, the first pass.
    acct.charge(4u * n + 12u);
    acct.peak_check();
    acct.charge(8u * n);
    acct.peak_check();
    acct.credit(4u * n);
    // The transposition and the second pass over it.
    acct.charge(24u * n + 12u);
    acct.charge_repeat(12, kept);
    acct.peak_check();
    acct.charge(4u * n);
    acct.peak_check();
    acct.credit(4u * n);
    acct.credit_repeat(12, (uint64_t)n + kept);
    acct.credit(12u * n + 12u);
    acct.credit(4u * n);
    // The pair set (its size is the sample's edge_n) and the component graph.
    acct.charge(8u * (uint32_t)(int)kept + 12u);
    acct.charge(24u * q + 12u);
    acct.charge_repeat(12, k);
    acct.peak_check();
    acct.credit(8u * (uint32_t)(int)kept + 4u * n + 24u);
    // The in-degree count over the component graph.
    acct.charge(4u * q);
    acct.peak_check();
    acct.credit(4u * q);
    // Both graphs released.
    acct.credit_repeat(12, (uint64_t)n + kept);
    acct.credit(12u * n + 12u);
    acct.credit_repeat(12, (uint64_t)q + k);
    acct.credit(12u * q + 12u);
}

}  // namespace

int count_zero_in_degree(run_context& ctx, const graph_store& graph_v) {
    const uint32_t n = (uint32_t)graph_v.size;
    ctx.acct.charge(4u * n);
    ctx.acct.peak_check();
    int cnt = count_unentered(graph_v, ctx.scratch<coverage_scratch>().entered);
    ctx.acct.credit(4u * n);
    return cnt;
}

algorithm_result full_coverage_select(run_context& ctx, const selection_problem& p) {
    const graph_store& g = p.model.graph;
    const int sample_n = p.sample_n, samples = std::max(sample_n, 0);
    // The sampling is Independent Cascade whatever the model: a threshold
    // model's edges are kept with their weights.
    edge_param<uint32_t> own_limits;
    if (!p.model.live_edges()) own_limits = keep_limits_of(g, p.model.values, nullptr);
    const edge_param<uint32_t>& keep = p.model.live_edges() ? p.model.keep : own_limits;
    // Samples are independent: they run on worker threads, each with one
    // sample's keep bits at a time in reused buffers, condensed straight from
    // them (the component graph's sizes and source count are all the answer
    // needs) and accounted as the sampled graph and its component graph
    // would be.
    algorithm_result r;
    std::vector<int> counts((size_t)samples);
    const uint64_t m = g.m();
    const uint32_t n = (uint32_t)std::max(g.size, 0);
    ctx.events().progress_begin("samples", (uint64_t)samples);
    // A sample costs its draw and a depth-first pass over the vertices and
    // kept records, whose order misses the cache.
    const bool lazy = lazy_sampling(p.model);
    const sample_stream_key stream = next_sample_stream(ctx, p.model);
    // The C library stream's block draws compare with a limit per record.
    std::vector<uint32_t> by_record;
    if (!lazy && keep.kind != edge_param<uint32_t>::form::per_edge) {
        by_record.resize(m);
        for (uint64_t e = 0; e < m; ++e) by_record[e] = keep.at(g, e);
    }
    const uint32_t* record_limits = by_record.empty() ? keep.per_edge.data() : by_record.data();
    const work_plan plan{samples, lazy ? 0 : m, 8 * ((uint64_t)n + m), {results_in(counts)}};
    run_work_items(ctx, plan, [&](run_context& task, int k) {
        coverage_scratch& cs = task.scratch<coverage_scratch>();
        if (cs.keep_bits.size() < keep_words(m) + 1) cs.keep_bits.resize(keep_words(m) + 1);
        uint64_t* bits = cs.keep_bits.data();
        const uint64_t kept =
            lazy ? lazy_keep_bits(g, keep, stream, (uint32_t)k, cs.draws, bits) : rng_keep_bits(task.rng, m, record_limits, bits);
        const kept_condensation c = condense_kept(task, g, bits);
        account_sample(task.acct, n, kept, c);
        counts[(size_t)k] = (int)c.sources;
        task.events().progress_step(1);
    });
    ctx.events().progress_end();
    int portion_n = 1;
    float seed_cnt = 0.0f;
    for (int i = 0; i < sample_n; ++i) {
        seed_cnt = seed_cnt + (float)counts[(size_t)i];
        r.per_sample.push_back((float)counts[(size_t)i]);
        if ((int64_t)i >= (int64_t)portion_n * sample_n / 5) {
            ctx.events().stage(stage_event{stage_event::SAMPLE_COVERAGE, portion_n, i});
            ++portion_n;
        }
    }
    // No sample (sample_n 0 or negative) gives 0.
    r.seed_count = sample_n <= 0 ? 0 : (int)std::ceil((double)seed_cnt / (double)sample_n);
    r.target_reached = true;  // every node is covered by construction
    return r;
}

namespace {

// Each worker's keep bits and the condensation's labels and stacks.
uint64_t full_coverage_bytes(const selection_problem& p, int threads) {
    const uint64_t n = (uint64_t)p.model.graph.size, m = p.model.graph.m();
    return (uint64_t)threads * (m / 8 + 4 * m + 24 * n);
}

}  // namespace

algorithm_row full_coverage_row() {
    algorithm_row row = make_row("full-coverage", 7, "\nFull Influence Coverage.\n", "Full coverage",
                                 full_coverage_select);
    row.per_sample_field = "per_sample";
    row.depends_on_target = false;  // every node is covered whatever J is
    row.honours_deadline = false;   // its cover is of reach at any distance
    row.memory_need = full_coverage_bytes;
    return row;
}

}  // namespace quenor
