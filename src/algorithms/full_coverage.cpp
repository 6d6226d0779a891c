#include "algorithms/full_coverage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "algorithms/scc.h"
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
    for (uint32_t e = 0; e < m; ++e) entered[(size_t)g.edges[e].id] = 1;
    int cnt = 0;
    for (int i = 0; i < n; ++i) cnt += entered[(size_t)i] == 0;
    return cnt;
}

// One worker's sample, its component graph and the in-degree flags.
struct coverage_scratch {
    graph_store g_deter_v, g_deter_v1;
    std::vector<uint8_t> entered;
};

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
    // The sampling is Independent Cascade whatever the model.
    std::vector<uint32_t> own_limits;
    const uint32_t* keep = p.model.keep_limit.data();
    if (p.model.keep_limit.size() != g.edges.size()) {  // a model without live edges
        own_limits = ic_keep_limits(g);
        keep = own_limits.data();
    }
    // Samples are independent: they run on worker threads, each with one
    // sample and one component graph at a time in reused buffers, credited
    // in full before its next sample.
    algorithm_result r;
    std::vector<int> counts((size_t)samples);
    const uint64_t m = g.edges.size();
    ctx.events().progress_begin("samples", (uint64_t)samples);
    // A sample costs its draw, two passes, a transposition and a sort.
    const bool lazy = lazy_sampling(p.model);
    const sample_stream_key stream = next_sample_stream(ctx, p.model);
    const work_plan plan{samples, lazy ? 0 : m, 4 * ((uint64_t)g.size + m), {results_in(counts)}};
    run_work_items(ctx, plan, [&](run_context& task, int k) {
        coverage_scratch& cs = task.scratch<coverage_scratch>();
        if (lazy)
            draw_live_edge_graph_lazy(task, g, keep, stream, (uint32_t)k, cs.g_deter_v);
        else
            draw_live_edge_graph(task, g, keep, cs.g_deter_v);
        condensed_graph_into(task, &cs.g_deter_v, &cs.g_deter_v1);
        counts[(size_t)k] = count_zero_in_degree(task, cs.g_deter_v1);
        graph_credit(task.acct, cs.g_deter_v);
        graph_credit(task.acct, cs.g_deter_v1);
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

}  // namespace quenor
