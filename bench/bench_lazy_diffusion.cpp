// Lazy IC samples on NetHEPT-simple with every edge p = 0.1, against the
// plain forward simulator (forward_simulator.h), per sample, at one thread:
// from node 0 (spread about 128), node 7 (about 16) and the 50 nodes of
// highest out-degree (about 800).
#include <benchmark/benchmark.h>

#include "bench_common.h"
#include "models/model_registry.h"
#include "forward_simulator.h"
#include "models/diffusion.h"
#include "models/lazy_diffusion.h"

namespace {

const std::string& simple_path() {
    static const std::string p = data_dir() + "/nethept/nethept-simple.txt";
    return p;
}

const loaded_model& nethept_uniform() {
    static loaded_model m;
    if (!m.graph) m = load_research(simple_path(), "ic", "uniform:0.1");
    return m;
}

const plain::csr_graph& plain_graph() {
    static const plain::csr_graph g = plain::read_graph(simple_path());
    return g;
}

// Setting 0: node 0; 1: node 7; 2: the 50 nodes of highest out-degree.
std::vector<int> seeds_of(int setting) {
    if (setting == 0) return {0};
    if (setting == 1) return {7};
    return plain::top_out_degree(plain_graph(), 50);
}

constexpr int SAMPLES = 1000;

void BM_PlainForwardSimulator(benchmark::State& st) {
    if (plain_graph().n == 0) return st.SkipWithError("NetHEPT-simple is missing");
    const std::vector<int> seeds = seeds_of((int)st.range(0));
    plain::simulator sim(plain_graph(), 0.1);
    std::srand(1);
    uint64_t total = 0;
    for (auto _ : st)
        for (int k = 0; k < SAMPLES; ++k) total += (uint64_t)sim.run(seeds);
    st.counters["spread"] = (double)total / ((double)st.iterations() * SAMPLES);
    st.counters["us_per_sample"] = benchmark::Counter((double)SAMPLES * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                                             benchmark::Counter::kInvert);
}

// The lazy kernel alone, sample after sample of one estimate.
void BM_LazyIcKernel(benchmark::State& st) {
    const loaded_model& m = nethept_uniform();
    if (!m.graph) return st.SkipWithError("NetHEPT-simple is missing");
    seed_list seeds;
    seeds.ids = seeds_of((int)st.range(0));
    run_context ctx(1);
    const sample_stream_key s(1, 0);
    uint64_t total = 0, kept = 0;
    uint32_t k = 0;
    for (auto _ : st)
        for (int i = 0; i < SAMPLES; ++i) total += (uint64_t)lazy_ic_reach(ctx, *m.state, s, k++, seeds, &kept);
    st.counters["spread"] = (double)total / ((double)st.iterations() * SAMPLES);
    st.counters["us_per_sample"] = benchmark::Counter((double)SAMPLES * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                                             benchmark::Counter::kInvert);
}

// A whole estimate of 1000 samples as quenor-evaluate makes it, one thread.
void BM_LazyIcEstimate(benchmark::State& st) {
    const loaded_model& m = nethept_uniform();
    if (!m.graph) return st.SkipWithError("NetHEPT-simple is missing");
    seed_list seeds;
    seeds.ids = seeds_of((int)st.range(0));
    run_context ctx(1);
    std::vector<int> counts;
    for (auto _ : st) {
        sample_spreads(ctx, *m.state, seeds, SAMPLES, counts);
        benchmark::DoNotOptimize(counts.data());
    }
    st.counters["us_per_sample"] = benchmark::Counter((double)SAMPLES * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                                             benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_PlainForwardSimulator)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LazyIcKernel)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LazyIcEstimate)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
