// Algorithm 2 on NetHEPT under both models, with its parts: drawing an IC
// instance, the first heap fill (all reach sizes at once against one search
// per node), and the LT spread evaluations that the LT instance greedy
// repeats for every candidate.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "bench_common.h"
#include "diffusion.h"
#include "greedy_per_sample.h"

namespace {

graph_t* graph_for(int model) {
    static graph_t* g[3] = {nullptr, nullptr, nullptr};
    if (!g[model]) g[model] = load_graph(data_file("nethept"), model);
    return g[model];
}

// Runs algorithm 2 with its stage lines sent to /dev/null.
int run_quiet(graph_t* g, int J, int sample_n, int model) {
    std::fflush(stdout);
    int saved = dup(1), null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    int r = seed_addition_greedy2_lazy(g, J, sample_n, model);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(null_fd);
    return r;
}

void BM_Alg2(benchmark::State& st) {
    const int model = (int)st.range(0), J = (int)st.range(1), sample_n = (int)st.range(2);
    graph_t* g = graph_for(model);
    int seeds = 0;
    for (auto _ : st) seeds = run_quiet(g, J, sample_n, model);
    st.counters["seeds"] = seeds;
}

// One IC instance drawn into reused buffers and released: the floor of an
// IC iteration.
void BM_IcInstanceDraw(benchmark::State& st) {
    graph_t* g = graph_for(1);
    graph_t sample;
    for (auto _ : st) {
        graph_sampling_IC_into(g, &sample);
        graph_credit(&sample);
    }
    st.counters["kept_edges"] = (double)sample.edges.size();
}

graph_t* fixed_ic_instance() {
    static graph_t* s = nullptr;
    if (!s) s = graph_sampling_IC(graph_for(1));
    return s;
}

// The first heap fill of an IC instance: all reach sizes at once...
void BM_FirstFillAllAtOnce(benchmark::State& st) {
    graph_t* s = fixed_ic_instance();
    std::vector<int> reach;
    for (auto _ : st) {
        reach_sizes_on_deter(s, reach);
        benchmark::DoNotOptimize(reach.data());
    }
}

// ...against one unmarked gain search per node.
void BM_FirstFillPerNodeSearch(benchmark::State& st) {
    graph_t* s = fixed_ic_instance();
    std::vector<int> none((size_t)s->size, 0);
    for (auto _ : st)
        for (int v = 0; v < s->size; ++v) benchmark::DoNotOptimize(calc_influence_gain_on_deter_IC(s, none.data(), v));
}

// One LT instance greedy on fixed thresholds, J = range(0).
void BM_LtInstanceGreedy(benchmark::State& st) {
    graph_t* g = graph_for(2);
    g_rng = rng_default();
    graph_sampling_LT(g);
    float seeds = 0;
    for (auto _ : st) seeds = seed_addition_greedy_deter_LT(g, (int)st.range(0));
    st.counters["seeds"] = seeds;
}

// The seeds that the LT instance greedy accepts for J on the thresholds of
// the first sample.
std::vector<int> lt_greedy_seeds(graph_t* g, float J) {
    const int n = g->size;
    std::vector<int> tag((size_t)n, 0);
    s_list_t* seeds = s_list_new();
    float inf = 0;
    while (inf < J) {
        float best_gain = 0;
        int best = 0;
        for (int i = 0; i < n; ++i) {
            if (tag[(size_t)i]) continue;
            s_list_push_back(seeds, i);
            float d = calc_influence_spread_deter_LT(g, seeds) - inf;
            s_list_pop_back(seeds);
            float gain = d > 0 ? d : 1.0f;
            if (gain > best_gain) best_gain = gain, best = i;
        }
        s_list_push_back(seeds, best);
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
    graph_t* g = graph_for(2);
    g_rng = rng_default();
    graph_sampling_LT(g);
    static std::vector<int> later = lt_greedy_seeds(g, 400.0f);
    s_list_t* seeds = s_list_new();
    if (st.range(0) == 0) {
        int sink = 0;  // smallest out-degree
        for (int v = 1; v < g->size; ++v)
            if (g->off[v + 1] - g->off[v] < g->off[sink + 1] - g->off[sink]) sink = v;
        s_list_push_back(seeds, sink);
    } else {
        std::vector<char> in((size_t)g->size, 0);
        for (int v : later) s_list_push_back(seeds, v), in[(size_t)v] = 1;
        int extra = 0;
        while (in[(size_t)extra]) ++extra;
        s_list_push_back(seeds, extra);
    }
    float spread = 0;
    for (auto _ : st) spread = calc_influence_spread_deter_LT(g, seeds);
    st.counters["seeds"] = seeds->size;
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
