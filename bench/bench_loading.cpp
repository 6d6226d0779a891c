// Reading the integers of the largest graph data file: the project's token
// reader against fscanf("%i"), and a whole graph load.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "bench_common.h"
#include "core/token_reader.h"

namespace {

const std::string& largest() {
    static const std::string path = data_file("soc-slashdot0902");
    return path;
}

void BM_TokenReader(benchmark::State& st) {
    for (auto _ : st) {
        token_reader tr;
        if (!tr_open(tr, largest())) st.SkipWithError("missing data file");
        long long sum = 0;
        int v;
        while (tr_int(tr, v) == TOK_OK) sum += v;
        benchmark::DoNotOptimize(sum);
    }
}

void BM_FscanfI(benchmark::State& st) {
    for (auto _ : st) {
        std::FILE* f = std::fopen(largest().c_str(), "r");
        if (!f) st.SkipWithError("missing data file");
        long long sum = 0;
        int v;
        while (std::fscanf(f, "%i", &v) == 1) sum += v;
        std::fclose(f);
        benchmark::DoNotOptimize(sum);
    }
}

void BM_ConstructGraph(benchmark::State& st) {
    run_context ctx(1);
    for (auto _ : st) {
        const problem p = load_classic(ctx, largest(), (int)st.range(0));
        if (!p.graph) {
            st.SkipWithError("missing data file");
            break;
        }
        benchmark::DoNotOptimize(p.graph);
        graph_credit(ctx.acct, *p.graph);
    }
}

}  // namespace

BENCHMARK(BM_TokenReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FscanfI)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConstructGraph)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
