// Cost of the centrality values of every node on NetHEPT (n breadth-first
// visits of the whole graph): reused scratch arrays on all threads and on one
// thread, against one visit per call with freshly zeroed arrays.
#include <benchmark/benchmark.h>

#include "bench_common.h"
#include "algorithms/heuristics.h"

namespace {

void BM_CentralityGraph(benchmark::State& st) {
    const graph_store& g = *nethept(1).graph;
    run_context ctx(bench_threads());
    for (auto _ : st) benchmark::DoNotOptimize(centralities(ctx, g).data());
    st.counters["nodes"] = g.size;
}

void BM_CentralityGraphOneThread(benchmark::State& st) {
    const graph_store& g = *nethept(1).graph;
    run_context ctx(1);
    for (auto _ : st) benchmark::DoNotOptimize(centralities(ctx, g).data());
}

// One accounted visit per node, each with its own zeroed arrays.
void BM_CentralityPerNodeCalls(benchmark::State& st) {
    const graph_store& g = *nethept(1).graph;
    run_context ctx(1);
    for (auto _ : st) {
        float sum = 0.0f;
        for (int i = 0; i < g.size; ++i) sum += vertex_centrality(ctx, g, i);
        benchmark::DoNotOptimize(sum);
    }
}

// Algorithm 5 end to end with a small target: the values, the heap and a
// few estimates.
void BM_CentralitySelection(benchmark::State& st) {
    const model_state& model = *nethept(1).state;
    run_context ctx(bench_threads());
    int seeds = 0;
    for (auto _ : st) seeds = centrality_select(ctx, selection_problem{model, 50, 10}).seed_count;
    st.counters["seeds"] = seeds;
}

}  // namespace

BENCHMARK(BM_CentralityGraph)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CentralityGraphOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CentralityPerNodeCalls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CentralitySelection)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
