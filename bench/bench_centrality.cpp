// Cost of the centrality values of every node on NetHEPT (n breadth-first
// visits of the whole graph): reused scratch arrays on all threads and on one
// thread, against one visit per call with freshly zeroed arrays.
#include <benchmark/benchmark.h>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "bench_common.h"
#include "heuristics.h"

namespace {

graph_t* nethept() {
    static graph_t* g = load_graph(data_file("nethept"), 1);
    return g;
}

void BM_CentralityGraph(benchmark::State& st) {
    graph_t* g = nethept();
    for (auto _ : st) benchmark::DoNotOptimize(calc_centrality_graph(g).data());
    st.counters["nodes"] = g->size;
}

void BM_CentralityGraphOneThread(benchmark::State& st) {
    graph_t* g = nethept();
#ifdef _OPENMP
    int saved = omp_get_max_threads();
    omp_set_num_threads(1);
#endif
    for (auto _ : st) benchmark::DoNotOptimize(calc_centrality_graph(g).data());
#ifdef _OPENMP
    omp_set_num_threads(saved);
#endif
}

// One accounted visit per node, each with its own zeroed arrays.
void BM_CentralityPerNodeCalls(benchmark::State& st) {
    graph_t* g = nethept();
    for (auto _ : st) {
        float sum = 0.0f;
        for (int i = 0; i < g->size; ++i) sum += calc_centrality_node(g, i);
        benchmark::DoNotOptimize(sum);
    }
}

// Algorithm 5 end to end with a small target: the values, the heap and a
// few estimates.
void BM_CentralitySelection(benchmark::State& st) {
    graph_t* g = nethept();
    for (auto _ : st) benchmark::DoNotOptimize(centrality_oriented_choose_seed(g, 50, 10, 1));
}

}  // namespace

BENCHMARK(BM_CentralityGraph)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CentralityGraphOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CentralityPerNodeCalls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CentralitySelection)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
