// The pool's cost per loop: a loop of one 20-microsecond item per thread,
// started back to back (the workers are still watching) or after 300
// microseconds of serial work (they have gone to sleep), against the 20
// microseconds the loop itself needs.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench_common.h"

namespace {

void busy_for(std::chrono::microseconds d) {
    const auto until = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < until) {
    }
}

void pool_loops(benchmark::State& st, std::chrono::microseconds gap) {
    const int threads = (int)st.range(0);
    run_context ctx(threads);
    ctx.parallel_for(threads, [](int, int) {});  // the workers started
    for (auto _ : st) {
        if (gap.count()) busy_for(gap);
        ctx.parallel_for(threads, [](int, int) { busy_for(std::chrono::microseconds(20)); });
    }
}

void BM_PoolLoopBackToBack(benchmark::State& st) { pool_loops(st, std::chrono::microseconds(0)); }
void BM_PoolLoopAfterSerialWork(benchmark::State& st) { pool_loops(st, std::chrono::microseconds(300)); }

void thread_counts(benchmark::internal::Benchmark* b) {
    for (int t : {2, 4}) b->Arg(t);
    b->Arg(bench_threads());
}

}  // namespace

BENCHMARK(BM_PoolLoopBackToBack)->Apply(thread_counts)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PoolLoopAfterSerialWork)->Apply(thread_counts)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
