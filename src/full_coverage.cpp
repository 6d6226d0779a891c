#include "full_coverage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "diffusion.h"
#include "progress.h"
#include "sample_runner.h"
#include "scc.h"
#include "stats.h"

namespace {

// Which nodes some record enters; only zero versus non-zero in-degree
// matters, so a flag per node stands in for the counter.
int count_unentered(const graph_t* g, std::vector<uint8_t>& entered) {
    const int n = g->size;
    entered.assign((size_t)n, 0);
    const uint32_t m = g->off[(size_t)n];
    for (uint32_t e = 0; e < m; ++e) entered[(size_t)g->edges[e].id] = 1;
    int cnt = 0;
    for (int i = 0; i < n; ++i) cnt += entered[(size_t)i] == 0;
    return cnt;
}

std::vector<uint8_t>& entered_scratch() {
    static thread_local std::vector<uint8_t> entered;
    return entered;
}

}  // namespace

int count_node_zero_in_degree(graph_t* graph_v) {
    const uint32_t n = (uint32_t)graph_v->size;
    charge(4u * n);
    peak_check();
    int cnt = count_unentered(graph_v, entered_scratch());
    credit(4u * n);
    return cnt;
}

int full_influence_spread_cover(graph_t* graph_v, int sample_n) {
    int portion_n = 1;
    float seed_cnt = 0.0f;
    // Samples are independent: they run on worker threads, each with one
    // sample and one component graph at a time in reused buffers, credited
    // in full before its next sample.
    std::vector<int> counts((size_t)std::max(sample_n, 0));
    const uint64_t m = graph_v->edges.size();
    ic_keep_limits(graph_v);
    progress_begin("samples", (uint64_t)std::max(sample_n, 0));
    run_samples_exactly(sample_n, m, (uint64_t)graph_v->size + m, [&](int k) {
        static thread_local graph_t g_deter_v, g_deter_v1;
        graph_sampling_IC_into(graph_v, &g_deter_v);
        gen_graph_scc_into(&g_deter_v, &g_deter_v1);
        counts[(size_t)k] = count_node_zero_in_degree(&g_deter_v1);
        graph_credit(&g_deter_v);
        graph_credit(&g_deter_v1);
        progress_step();
    });
    progress_end();
    for (int i = 0; i < sample_n; ++i) {
        seed_cnt = seed_cnt + (float)counts[(size_t)i];
        if ((int64_t)i >= (int64_t)portion_n * sample_n / 5) {
            std::printf("Sampling Stage #%i.\n", portion_n);
            ++portion_n;
        }
    }
    // No sample (sample_n 0 or negative) gives 0.
    if (sample_n <= 0) return 0;
    return (int)std::ceil((double)seed_cnt / (double)sample_n);
}

int full_coverage_dispatch(graph_t* graph_v, int, int sample_n, int) {
    return full_influence_spread_cover(graph_v, sample_n);
}
