// Algorithm 2 on NetHEPT under both models, with its parts: drawing an IC
// instance, the first heap fill (all reach sizes at once against one search
// per node), and the LT spread evaluations that the LT instance greedy
// repeats for every candidate.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_common.h"
#include "models/diffusion.h"
#include "algorithms/greedy_per_sample.h"

namespace {

void BM_Alg2(benchmark::State& st) {
    const int model = (int)st.range(0), J = (int)st.range(1), sample_n = (int)st.range(2);
    const model_state& m = *nethept(model).state;
    run_context ctx(bench_threads());  // no event sink: the stage events go nowhere
    int seeds = 0;
    for (auto _ : st) seeds = instance_greedy_select(ctx, selection_problem{m, J, sample_n}).seed_count;
    st.counters["seeds"] = seeds;
}

// One IC instance drawn into reused buffers and released: the floor of an
// IC iteration.
void BM_IcInstanceDraw(benchmark::State& st) {
    const loaded_model& lm = nethept(1);
    run_context ctx(1);
    graph_store sample;
    for (auto _ : st) {
        draw_live_edge_graph(ctx, *lm.graph, lm.state->keep, sample);
        graph_credit(ctx.acct, sample);
    }
    st.counters["kept_edges"] = (double)sample.m();
}

// The first IC instance from the generator's default state.
const graph_store& fixed_ic_instance() {
    static graph_store* s = nullptr;
    if (!s) {
        const loaded_model& lm = nethept(1);
        run_context ctx(1);
        s = new graph_store();
        draw_live_edge_graph(ctx, *lm.graph, lm.state->keep, *s);
    }
    return *s;
}

// The thresholds of the first LT sample from the generator's default state.
const std::vector<float>& fixed_lt_thresholds() {
    static const std::vector<float> thr = [] {
        std::vector<float> t((size_t)nethept(2).graph->size);
        run_context ctx(1);
        draw_thresholds(ctx, (int)t.size(), t.data());
        return t;
    }();
    return thr;
}

// The first heap fill of an IC instance: all reach sizes at once...
void BM_FirstFillAllAtOnce(benchmark::State& st) {
    const graph_store& s = fixed_ic_instance();
    run_context ctx(1);
    std::vector<int> reach;
    for (auto _ : st) {
        reach_sizes(ctx, s, reach);
        benchmark::DoNotOptimize(reach.data());
    }
}

// ...against one unmarked gain search per node.
void BM_FirstFillPerNodeSearch(benchmark::State& st) {
    const graph_store& s = fixed_ic_instance();
    run_context ctx(1);
    std::vector<int> none((size_t)s.size, 0);
    for (auto _ : st)
        for (int v = 0; v < s.size; ++v)
            benchmark::DoNotOptimize(reach_gain(ctx, s, none.data(), v));
}

// One LT instance greedy on fixed thresholds, J = range(0).
void BM_LtInstanceGreedy(benchmark::State& st) {
    const graph_store& g = *nethept(2).graph;
    const std::vector<float>& thr = fixed_lt_thresholds();
    run_context ctx(bench_threads());
    float seeds = 0;
    const edge_param<float>& w = nethept(2).state->weight;
    for (auto _ : st) seeds = instance_greedy_lt(ctx, g, w, thr.data(), (int)st.range(0));
    st.counters["seeds"] = seeds;
}

// The seeds that the LT instance greedy accepts for J on the thresholds of
// the first sample.
std::vector<int> lt_greedy_seeds(run_context& ctx, const graph_store& g, const edge_param<float>& w, const float* thr,
                                 float J) {
    const int n = g.size;
    std::vector<int> tag((size_t)n, 0);
    seed_list* seeds = new seed_list();
    float inf = 0;
    while (inf < J) {
        float best_gain = 0;
        int best = 0;
        for (int i = 0; i < n; ++i) {
            if (tag[(size_t)i]) continue;
            seeds->ids.push_back(i);
            float d = threshold_spread(ctx, g, w, thr, *seeds) - inf;
            seeds->ids.pop_back();
            float gain = d > 0 ? d : 1.0f;
            if (gain > best_gain) best_gain = gain, best = i;
        }
        seeds->ids.push_back(best);
        tag[(size_t)best] = 1;
        inf += best_gain;
    }
    std::vector<int> ids = seeds->ids;
    delete seeds;
    return ids;
}

// One LT spread evaluation: range(0) = 0 from a single seed that activates
// nothing else (the fixed cost of a call), 1 from the J = 400 seeds plus one
// candidate (a call of the greedy's later steps).
void BM_LtSpreadCall(benchmark::State& st) {
    const graph_store& g = *nethept(2).graph;
    const float* thr = fixed_lt_thresholds().data();
    const edge_param<float>& w = nethept(2).state->weight;
    run_context ctx(1);
    static std::vector<int> later = lt_greedy_seeds(ctx, g, w, thr, 400.0f);
    seed_list* seeds = new seed_list();
    if (st.range(0) == 0) {
        int sink = 0;  // smallest out-degree
        for (int v = 1; v < g.size; ++v)
            if (g.off[v + 1] - g.off[v] < g.off[sink + 1] - g.off[sink]) sink = v;
        seeds->ids.push_back(sink);
    } else {
        std::vector<char> in((size_t)g.size, 0);
        for (int v : later) seeds->ids.push_back(v), in[(size_t)v] = 1;
        int extra = 0;
        while (in[(size_t)extra]) ++extra;
        seeds->ids.push_back(extra);
    }
    float spread = 0;
    for (auto _ : st) spread = threshold_spread(ctx, g, w, thr, *seeds);
    st.counters["seeds"] = seeds->size();
    st.counters["spread"] = spread;
    delete seeds;
}

}  // namespace

BENCHMARK(BM_Alg2)->Args({1, 50, 10})->Args({1, 15233, 10})->Args({2, 50, 10})->Args({2, 200, 10})
    ->Args({2, 400, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IcInstanceDraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstFillAllAtOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFillPerNodeSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LtInstanceGreedy)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LtSpreadCall)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
