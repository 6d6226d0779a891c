// Algorithm 7 on NetHEPT (model 1, 100 samples), against its own parts: the
// IC sample alone and the sample plus condensation, per sample.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>

#include "bench_common.h"
#include "diffusion.h"
#include "full_coverage.h"
#include "scc.h"

namespace {

graph_t* nethept() {
    static graph_t* g = load_graph(data_file("nethept"), 1);
    return g;
}

// Runs f with standard output sent to /dev/null (the stage lines).
template <typename F>
void quietly(F f) {
    std::fflush(stdout);
    int saved = dup(1);
    std::FILE* null = std::fopen("/dev/null", "w");
    dup2(fileno(null), 1);
    f();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::fclose(null);
}

void BM_FullCoverage100(benchmark::State& st) {
    graph_t* g = nethept();
    if (!g) return st.SkipWithError("NetHEPT not found");
    const int sample_n = 100;
    int result = 0;
    for (auto _ : st) quietly([&] { result = full_influence_spread_cover(g, sample_n); });
    st.counters["seeds"] = result;
    st.counters["per_sample"] = benchmark::Counter((double)st.iterations() * sample_n,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SampleOnly(benchmark::State& st) {
    graph_t* g = nethept();
    if (!g) return st.SkipWithError("NetHEPT not found");
    graph_t sample;
    for (auto _ : st) {
        graph_sampling_IC_into(g, &sample);
        graph_credit(&sample);
    }
    st.counters["kept_edges"] = (double)sample.edge_n;
}

void BM_SampleAndCondense(benchmark::State& st) {
    graph_t* g = nethept();
    if (!g) return st.SkipWithError("NetHEPT not found");
    graph_t sample, comp;
    for (auto _ : st) {
        graph_sampling_IC_into(g, &sample);
        gen_graph_scc_into(&sample, &comp);
        graph_credit(&sample);
        graph_credit(&comp);
    }
    st.counters["components"] = (double)comp.size;
}

}  // namespace

BENCHMARK(BM_FullCoverage100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SampleAndCondense)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
