// Algorithm 7 on NetHEPT (model 1, 100 samples), against its own parts: the
// IC sample alone and the sample plus condensation, per sample; and 200
// samples on 1 thread and on every core.
#include <benchmark/benchmark.h>

#include "bench_common.h"
#include "models/diffusion.h"
#include "algorithms/full_coverage.h"
#include "algorithms/scc.h"

namespace {

void BM_FullCoverage100(benchmark::State& st) {
    const loaded_model& lm = nethept(1);
    if (!lm.graph) return st.SkipWithError("NetHEPT not found");
    const int sample_n = 100;
    run_context ctx(bench_threads());  // no event sink: the stage events go nowhere
    int result = 0;
    for (auto _ : st) result = full_coverage_select(ctx, selection_problem{*lm.state, 0, sample_n}).seed_count;
    st.counters["seeds"] = result;
    st.counters["per_sample"] = benchmark::Counter((double)st.iterations() * sample_n,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// 200 samples on range(0) threads, in one context kept across iterations.
void BM_FullCoverage200(benchmark::State& st) {
    const loaded_model& lm = nethept(1);
    if (!lm.graph) return st.SkipWithError("NetHEPT not found");
    run_context ctx((int)st.range(0));
    int result = 0;
    for (auto _ : st) result = full_coverage_select(ctx, selection_problem{*lm.state, 0, 200}).seed_count;
    st.counters["seeds"] = result;
}

void BM_SampleOnly(benchmark::State& st) {
    const loaded_model& lm = nethept(1);
    if (!lm.graph) return st.SkipWithError("NetHEPT not found");
    run_context ctx(1);
    graph_store sample;
    for (auto _ : st) {
        draw_live_edge_graph(ctx, *lm.graph, lm.state->keep, sample);
        graph_credit(ctx.acct, sample);
    }
    st.counters["kept_edges"] = (double)sample.edge_n;
}

void BM_SampleAndCondense(benchmark::State& st) {
    const loaded_model& lm = nethept(1);
    if (!lm.graph) return st.SkipWithError("NetHEPT not found");
    run_context ctx(1);
    graph_store sample, comp;
    for (auto _ : st) {
        draw_live_edge_graph(ctx, *lm.graph, lm.state->keep, sample);
        condensed_graph_into(ctx, &sample, &comp);
        graph_credit(ctx.acct, sample);
        graph_credit(ctx.acct, comp);
    }
    st.counters["components"] = (double)comp.size;
}

}  // namespace

BENCHMARK(BM_FullCoverage100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullCoverage200)->Arg(1)->Arg(2)->Arg(bench_threads())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SampleOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SampleAndCondense)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
