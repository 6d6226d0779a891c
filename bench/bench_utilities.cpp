// Whole-case time of the graph-file utilities on the largest real graph and
// on a synthetic file of a few million edges, against the floor of reading
// the file's integers, and repeated-edge removal against the linked-list
// version that scans the source's list for every edge.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_common.h"
#include "core/run_context.h"
#include "core/token_reader.h"
#include "io/utilities.h"

using namespace quenor;
namespace fs = std::filesystem;

namespace {

std::string slashdot() { return data_dir() + "/soc-slashdot0902/soc-slashdot0902.txt"; }

// A scratch working directory for the control files and outputs.
const fs::path& work_dir() {
    static fs::path dir = [] {
        char tmpl[] = "/tmp/quenor-bench-util-XXXXXX";
        return fs::path(mkdtemp(tmpl));
    }();
    return dir;
}

// 1M nodes, 4M edges, a quarter of them repeats.
std::string synthetic() {
    static std::string path = [] {
        std::string p = (work_dir() / "synthetic.txt").string();
        std::FILE* f = std::fopen(p.c_str(), "w");
        const int n = 1000000, m = 4000000;
        std::mt19937 mt(5);
        std::fprintf(f, "%d %d\n", n, m);
        int last_u = 0, last_v = 0;
        for (int i = 0; i < m; ++i) {
            if (i % 4 == 3) {
                std::fprintf(f, "%d %d\n", last_u, last_v);
                continue;
            }
            last_u = (int)(mt() % n);
            last_v = (int)(mt() % n);
            std::fprintf(f, "%d %d\n", last_u, last_v);
        }
        std::fclose(f);
        return p;
    }();
    return path;
}

void write_text(const fs::path& p, const std::string& s) {
    std::FILE* f = std::fopen(p.c_str(), "w");
    std::fputs(s.c_str(), f);
    std::fclose(f);
}

// Runs a utility in the scratch directory on a one-thread context without
// an event sink (its per-case notes go nowhere), the generator in its
// default state.
void run_in_work_dir(void (*utility)(run_context&)) {
    fs::path old = fs::current_path();
    fs::current_path(work_dir());
    run_context ctx(1);
    utility(ctx);
    fs::current_path(old);
}

const std::string& input_for(int which) {
    static const std::string paths[2] = {slashdot(), synthetic()};
    return paths[which];
}

void BM_ReadIntegersFloor(benchmark::State& st) {
    for (auto _ : st) {
        token_reader tr;
        tr_open(tr, input_for((int)st.range(0)));
        long long sum = 0;
        int v;
        while (tr_int(tr, v) == TOK_OK) sum += v;
        benchmark::DoNotOptimize(sum);
    }
}

void BM_RemoveMultipleEdges(benchmark::State& st) {
    write_text(work_dir() / "remove_multiple_edges_config.txt", "i " + input_for((int)st.range(0)) + " o out2.txt\n");
    for (auto _ : st) run_in_work_dir(dedupe_edge_list);
}

void BM_SampleGraphHalf(benchmark::State& st) {
    const std::string in = input_for((int)st.range(0));
    token_reader tr;
    tr_open(tr, in);
    int n = 0;
    tr_int(tr, n);
    write_text(work_dir() / "sample_graph_config.txt", "n " + std::to_string(n) + " r 0.5 i " + in + " o out3.txt\n");
    for (auto _ : st) run_in_work_dir(write_graph_samples);
}

// Repeated-edge removal with one heap node per kept edge and a scan of the
// source's list for every edge read.
void BM_RemoveLinearScanLinked(benchmark::State& st) {
    struct node {
        int id;
        node* next;
    };
    for (auto _ : st) {
        token_reader tr;
        tr_open(tr, input_for((int)st.range(0)));
        int n = 0, m = 0;
        tr_int(tr, n);
        tr_int(tr, m);
        std::vector<node*> head((size_t)n, nullptr);
        long long kept = 0;
        for (int i = 0; i < m; ++i) {
            int u, v;
            tr_int(tr, u);
            tr_int(tr, v);
            node* p = head[(size_t)u];
            while (p && p->id != v) p = p->next;
            if (!p) head[(size_t)u] = new node{v, head[(size_t)u]}, ++kept;
        }
        std::FILE* f = std::fopen((work_dir() / "out_ref.txt").c_str(), "w");
        std::fprintf(f, "%i  %lli\n", n, kept);
        for (int u = 0; u < n; ++u) {
            for (node* p = head[(size_t)u]; p;) {
                node* q = p->next;
                std::fprintf(f, "%i  %i\n", u, p->id);
                delete p;
                p = q;
            }
        }
        std::fclose(f);
    }
}

}  // namespace

// Argument 0: soc-slashdot0902 (82K nodes, 948K edges); 1: synthetic (1M
// nodes, 4M edges).
BENCHMARK(BM_ReadIntegersFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveMultipleEdges)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleGraphHalf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveLinearScanLinked)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    input_for(1);  // writes the synthetic file before any timing
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(work_dir());
    return 0;
}
