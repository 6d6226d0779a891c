// Reverse influence sampling on real graphs under the weighted cascade and
// the in-degree LT weights, and on an R-MAT graph of 5·10^7 edges (2^22 ids,
// a = 0.57, b = c = 0.19) under the weighted cascade: RR sets generated per
// second on 1, 2, 4 and all threads, their bytes, the coverage greedy
// alone, and whole selections against the lazy greedy.
#include <benchmark/benchmark.h>

#include "algorithms/greedy_mc.h"
#include "algorithms/coverage_greedy.h"
#include "algorithms/ris.h"
#include "bench_common.h"
#include "models/model_registry.h"
#include "models/lazy_diffusion.h"
#include "models/rr_sets.h"
#include "rmat_graph.h"

#include <fstream>
#include <string>

namespace {

// The process's resident bytes now and at their peak since the last reset,
// from /proc (0 where it is not readable).
uint64_t status_bytes(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::string(field).size())) * 1024;
    return 0;
}
uint64_t current_resident_bytes() { return status_bytes("VmRSS:"); }
uint64_t peak_resident_bytes() { return status_bytes("VmHWM:"); }
void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A graph data file under the weighted cascade (wc) or the LT weights.
const loaded_model& graph_under(const char* name, const diffusion_model& kind) {
    static std::vector<std::pair<std::string, loaded_model>> cache;
    const std::string key = std::string(name) + "/" + kind.name;
    for (auto& [k, lm] : cache)
        if (k == key) return lm;
    const bool ic = std::string(kind.name) == "ic";
    cache.emplace_back(key, load_research(data_file(name), kind.name, ic ? "wc" : "indegree", true));
    return cache.back().second;
}

// The R-MAT graph, made once.
const loaded_model& rmat_graph() {
    static loaded_model lm;
    static std::unique_ptr<graph_store> g;
    if (!lm.graph) {
        g = rmat::weighted_cascade_rmat(50000000, 22);
        lm.graph = g.get();
        edge_values wc;
        wc.rule = edge_weights::in_degree;
        lm.state.reset(new model_state(*lm.graph, std::move(wc), ic_model()));
        use_counter_stream(*lm.state, 1);
    }
    return lm;
}

void rr_sets_of(benchmark::State& st, const loaded_model& lm, uint64_t count, rr_stream stream = rr_stream::philox) {
    if (!lm.graph) return st.SkipWithError("graph not found");
    const int threads = st.range(0) ? (int)st.range(0) : bench_threads();
    run_context ctx(threads);
    const reverse_graph rev = make_reverse_graph(*lm.state);
    uint64_t bytes = 0;
    for (auto _ : st) {
        rr_collection R;
        generate_rr_sets(ctx, *lm.state, rev, 1, 0, 0, count, R, stream);
        bytes = R.bytes();
        benchmark::DoNotOptimize(R.ids.data());
    }
    st.counters["rr_sets_per_s"] = benchmark::Counter((double)count * (double)st.iterations(), benchmark::Counter::kIsRate);
    st.counters["bytes_per_set"] = (double)bytes / (double)count;
    st.counters["threads"] = threads;
}

void rr_sets(benchmark::State& st, const char* name, const diffusion_model& kind) {
    rr_sets_of(st, graph_under(name, kind), 100000);
}

void BM_RrSetsNetheptWc(benchmark::State& st) { rr_sets(st, "nethept", ic_model()); }
void BM_RrSetsNetheptLt(benchmark::State& st) { rr_sets(st, "nethept", lt_model()); }
void BM_RrSetsSlashdotWc(benchmark::State& st) { rr_sets(st, "soc-slashdot0902", ic_model()); }
void BM_RrSetsSlashdotLt(benchmark::State& st) { rr_sets(st, "soc-slashdot0902", lt_model()); }
void BM_RrSetsRmatWc(benchmark::State& st) { rr_sets_of(st, rmat_graph(), 5000); }

// The same on the light stream, as budget mode and asti draw them.
void BM_LightRrSetsNetheptWc(benchmark::State& st) {
    rr_sets_of(st, graph_under("nethept", ic_model()), 1000000, rr_stream::light);
}
void BM_LightRrSetsNetheptLt(benchmark::State& st) {
    rr_sets_of(st, graph_under("nethept", lt_model()), 1000000, rr_stream::light);
}
void BM_LightRrSetsSlashdotWc(benchmark::State& st) {
    rr_sets_of(st, graph_under("soc-slashdot0902", ic_model()), 1000000, rr_stream::light);
}
void BM_LightRrSetsRmatWc(benchmark::State& st) { rr_sets_of(st, rmat_graph(), 20000, rr_stream::light); }

// A whole ris selection (check and doubling included) on all threads.
void BM_RisNetheptWc(benchmark::State& st) {
    const loaded_model& lm = graph_under("nethept", ic_model());
    if (!lm.graph) return st.SkipWithError("NetHEPT not found");
    run_context ctx(bench_threads());
    int seeds = 0;
    for (auto _ : st) seeds = seed_minimization_ris(ctx, selection_problem{*lm.state, (int)st.range(0), 1}, ris_options{}).result.seed_count;
    st.counters["seeds"] = seeds;
}

// The coverage greedy alone, run until no node covers another set, over
// `range(0)` RR sets of a graph: NetHEPT, whose sets hold most of its
// nodes, and the R-MAT graph, whose few sets hold a sliver of its 2^22.
void coverage_greedy_of(benchmark::State& st, const loaded_model& lm) {
    run_context ctx(bench_threads());
    rr_collection R;
    generate_rr_sets(ctx, *lm.state, make_reverse_graph(*lm.state), 1, 0, 0, (uint64_t)st.range(0), R);
    std::vector<uint64_t> after;
    for (auto _ : st) benchmark::DoNotOptimize(greedy_max_coverage(R, lm.graph->size, UINT64_MAX, after).data());
    st.counters["seeds"] = (double)after.size();
    st.counters["entries"] = (double)R.ids.size();
}
void BM_CoverageGreedyNetheptWc(benchmark::State& st) {
    const loaded_model& lm = graph_under("nethept", ic_model());
    if (!lm.graph) return st.SkipWithError("NetHEPT not found");
    coverage_greedy_of(st, lm);
}
void BM_CoverageGreedyRmatWc(benchmark::State& st) { coverage_greedy_of(st, rmat_graph()); }

// The greedy as budget mode and asti's batches run it: K = range(1) picks,
// the sum of the K largest gains after each for OPIM-C's bound, over
// range(0) RR sets, one greedy kept warm across the iterations.
void coverage_bound_of(benchmark::State& st, const char* graph) {
    const loaded_model& lm = graph_under(graph, ic_model());
    if (!lm.graph) return st.SkipWithError("graph not found");
    run_context ctx(bench_threads());
    rr_collection R;
    generate_rr_sets(ctx, *lm.state, make_reverse_graph(*lm.state), 1, 0, 0, (uint64_t)st.range(0), R);
    coverage_greedy greedy(lm.graph->size);
    std::vector<int> picks;
    std::vector<uint64_t> covered;
    uint64_t bound = 0;
    for (auto _ : st) {
        picks.clear();
        covered.clear();
        greedy.start(R, coverage_greedy::gains::tracked);
        bound = pick_with_upper_bound(greedy, (int)st.range(1), picks, covered);
    }
    st.counters["bound"] = (double)bound;
    st.counters["covered"] = covered.empty() ? 0.0 : (double)covered.back();
}
void BM_CoverageBoundNetheptWc(benchmark::State& st) { coverage_bound_of(st, "nethept"); }
void BM_CoverageBoundSlashdotWc(benchmark::State& st) { coverage_bound_of(st, "soc-slashdot0902"); }

// Seed minimization on the R-MAT graph at J = 1% of n (the reverse graph
// built inside, as a run does), on `range(0)` threads (0: all); its peak
// resident bytes over those of the loaded graph.
void BM_RisRmatWc(benchmark::State& st) {
    const loaded_model& lm = rmat_graph();
    const int threads = st.range(0) ? (int)st.range(0) : bench_threads();
    run_context ctx(threads);
    const int J = lm.graph->size / 100;
    reset_peak_resident();
    const double loaded = (double)current_resident_bytes();
    ris_result r;
    for (auto _ : st) r = seed_minimization_ris(ctx, selection_problem{*lm.state, J, 1}, ris_options{});
    st.counters["seeds"] = r.result.seed_count;
    st.counters["rr_sets"] = (double)(r.selection_rr_sets + r.check_rr_sets);
    st.counters["peak_over_loaded"] = (double)peak_resident_bytes() / loaded;
    st.counters["loaded_bytes"] = loaded;
    st.counters["threads"] = threads;
}

// The reverse graph of the R-MAT graph alone, on `range(0)` threads.
void BM_ReverseGraphRmatWc(benchmark::State& st) {
    const loaded_model& lm = rmat_graph();
    run_context ctx(st.range(0) ? (int)st.range(0) : bench_threads());
    reset_peak_resident();
    const double loaded = (double)current_resident_bytes();
    for (auto _ : st) benchmark::DoNotOptimize(make_reverse_graph(ctx, *lm.state).live.data());
    st.counters["peak_over_loaded"] = (double)peak_resident_bytes() / loaded;
    st.counters["loaded_bytes"] = loaded;
}

// The lazy greedy on the same problem with 200 samples per estimate.
void BM_GreedyNetheptWc(benchmark::State& st) {
    const loaded_model& lm = graph_under("nethept", ic_model());
    if (!lm.graph) return st.SkipWithError("NetHEPT not found");
    run_context ctx(bench_threads());
    int seeds = 0;
    for (auto _ : st) seeds = greedy_mc_select(ctx, selection_problem{*lm.state, (int)st.range(0), 200}).seed_count;
    st.counters["seeds"] = seeds;
}

void thread_counts(benchmark::internal::Benchmark* b) {
    for (int t : {1, 2, 4, 0}) b->Arg(t);
}

}  // namespace

BENCHMARK(BM_RrSetsNetheptWc)->Apply(thread_counts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RrSetsNetheptLt)->Apply(thread_counts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RrSetsSlashdotWc)->Apply(thread_counts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RrSetsSlashdotLt)->Apply(thread_counts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RrSetsRmatWc)->Apply(thread_counts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LightRrSetsNetheptWc)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LightRrSetsNetheptLt)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LightRrSetsSlashdotWc)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LightRrSetsRmatWc)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RisNetheptWc)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RisRmatWc)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CoverageGreedyNetheptWc)->Arg(300000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CoverageGreedyRmatWc)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CoverageBoundNetheptWc)
    ->Args({30000, 100})
    ->Args({300000, 100})
    ->Args({300000, 1000})
    ->Args({30000, 16})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CoverageBoundSlashdotWc)->Args({20000, 100})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReverseGraphRmatWc)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GreedyNetheptWc)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_MAIN();
