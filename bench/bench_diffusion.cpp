// Cost of one spread-estimate sample on real graphs, against the floor of
// drawing its random numbers and against building a linked sampled graph per
// sample with fresh scratch arrays.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench_common.h"
#include "core/draw_kernels.h"
#include "models/diffusion.h"

namespace {

const seed_list& one_seed() {
    static seed_list* s = nullptr;
    if (!s) {
        s = new seed_list();
        s->ids.push_back(0);
    }
    return *s;
}

// No seed at all: the sample costs its draws and nothing else (every
// vertex of NetHEPT has out-edges).
const seed_list& no_seed() {
    static seed_list* s = new seed_list();
    return *s;
}

// The floor of an IC sample: generating its m numbers into memory, on the
// fastest path (no argument) or on path range(0) (0 portable, 1 AVX2, 2 AVX-512).
void BM_DrawFloor(benchmark::State& st) {
    const graph_store& g = *nethept(1).graph;
    run_context ctx(1);
    const draw_isa isa = st.range(0) < 0 ? best_draw_isa() : (draw_isa)st.range(0);
    if (!draw_isa_supported(isa)) {
        st.SkipWithError("path not supported here");
        return;
    }
    std::vector<uint32_t> buf(g.m());
    for (auto _ : st) {
        rng_fill(isa, ctx.rng, buf.data(), buf.size());
        benchmark::DoNotOptimize(buf.data());
    }
    st.counters["draws"] = (double)buf.size();
}

// The draws with their keep decisions as bits, on path range(0).
void BM_IcKeepBits(benchmark::State& st) {
    const model_state& model = *nethept(1).state;
    run_context ctx(1);
    const draw_isa isa = st.range(0) < 0 ? best_draw_isa() : (draw_isa)st.range(0);
    if (!draw_isa_supported(isa)) {
        st.SkipWithError("path not supported here");
        return;
    }
    const uint64_t m = model.graph.m();
    std::vector<uint64_t> bits(keep_words(m));
    for (auto _ : st)
        benchmark::DoNotOptimize(rng_keep_bits(isa, ctx.rng, m, model.keep.per_edge.data(), bits.data()));
}

// One-sample estimates: a single sample always runs inline.
void BM_IcSample(benchmark::State& st) {
    const model_state& model = *nethept(1).state;
    run_context ctx(1);
    for (auto _ : st) benchmark::DoNotOptimize(estimate_spread(ctx, model, one_seed(), 1));
}

// A whole exact IC sample that reaches nothing.
void BM_IcSampleEmpty(benchmark::State& st) {
    const model_state& model = *nethept(1).state;
    run_context ctx(1);
    for (auto _ : st) benchmark::DoNotOptimize(estimate_spread(ctx, model, no_seed(), 1));
}

void BM_LtSample(benchmark::State& st) {
    const model_state& model = *nethept(2).state;
    run_context ctx(1);
    for (auto _ : st) benchmark::DoNotOptimize(estimate_spread(ctx, model, one_seed(), 1));
}

// The sample as a linked adjacency structure: one allocation per vertex
// dummy and per kept edge, fresh zeroed traversal arrays, everything freed.
struct lnode {
    int id;
    float weight;
    lnode* next;
};

void BM_IcLinkedSampledGraph(benchmark::State& st) {
    const graph_store& g = *nethept(1).graph;
    const edge_values& values = nethept(1).state->values;
    run_context ctx(1);
    const int n = g.size;
    for (auto _ : st) {
        std::vector<lnode*> head((size_t)n);
        for (int v = 0; v < n; ++v) {
            head[(size_t)v] = (lnode*)std::calloc(1, sizeof(lnode));
            lnode* tail = head[(size_t)v];
            for (uint32_t e = g.off[v]; e < g.off[v + 1]; ++e) {
                float r = rand_f(ctx.rng, 0, 1);
                if (values.at(g, e) >= r) {
                    lnode* x = (lnode*)std::malloc(sizeof(lnode));
                    x->id = (int)g.target[e];
                    x->next = nullptr;
                    tail->next = x;
                    tail = x;
                }
            }
        }
        int* tag = (int*)std::calloc((size_t)n, sizeof(int));
        int* que = (int*)std::calloc((size_t)n, sizeof(int));
        int rear = 0;
        que[rear++] = 0;
        tag[0] = 1;
        for (int sta = 0; sta != rear; ++sta)
            for (lnode* x = head[(size_t)que[sta]]->next; x; x = x->next)
                if (!tag[x->id]) tag[x->id] = 1, que[rear++] = x->id;
        benchmark::DoNotOptimize(rear);
        std::free(tag);
        std::free(que);
        for (int v = 0; v < n; ++v)
            for (lnode* x = head[(size_t)v]; x;) {
                lnode* nx = x->next;
                std::free(x);
                x = nx;
            }
    }
}

// A whole estimate of 1000 samples on range(0) threads.
void BM_IcEstimate1000(benchmark::State& st) {
    const model_state& model = *nethept(1).state;
    run_context ctx((int)st.range(0));
    for (auto _ : st) benchmark::DoNotOptimize(estimate_spread(ctx, model, one_seed(), 1000));
}

void BM_LtEstimate1000(benchmark::State& st) {
    const model_state& model = *nethept(2).state;
    run_context ctx((int)st.range(0));
    for (auto _ : st) benchmark::DoNotOptimize(estimate_spread(ctx, model, one_seed(), 1000));
}

void thread_counts(benchmark::internal::Benchmark* b) {
    for (int t : {1, 2, 4}) b->Arg(t);
    b->Arg(bench_threads());
}

}  // namespace

BENCHMARK(BM_IcEstimate1000)->Apply(thread_counts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LtEstimate1000)->Apply(thread_counts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawFloor)->Arg(-1)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IcKeepBits)->Arg(-1)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IcSampleEmpty)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IcSample)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LtSample)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IcLinkedSampledGraph)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
