// Fuzzes the graph data file loader through Quenor 1's load (load_problem
// with the configuration's model number and counts). The first four
// bytes choose the run configuration relative to the file's own header
// (node_n equal, larger or smaller; edge_n equal, fewer or more; the model);
// the rest is the graph data file. A graph that loads must satisfy the
// store's invariants and the nominal accounting; a small one is also handed
// to one of the seven algorithms, which must balance its accounting.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "algorithms/algorithm_registry.h"
#include "core/accounting.h"
#include "core/graph.h"
#include "core/run_context.h"
#include "core/token_reader.h"
#include "fuzz_common.h"
#include "io/config.h"
#include "models/model.h"
#include "models/model_registry.h"
#include "models/problem.h"

using namespace quenor;

namespace {

// The first two tokens as "%i" integers (0 when absent or malformed).
void header_of(const uint8_t* data, size_t size, long long& n, long long& m) {
    long long* out[] = {&n, &m};
    n = m = 0;
    size_t i = 0;
    for (long long* o : out) {
        while (i < size && fuzz_space(data[i])) ++i;
        size_t b = i;
        while (i < size && !fuzz_space(data[i])) ++i;
        int v;
        if (i > b && parse_int_token((const char*)data + b, (const char*)data + i, v) == TOK_OK) *o = v;
    }
}

const float IC_LEVELS[] = {0.1f, 0.25f, 0.5f, 0.75f};

void check_graph(const graph_store* g, const edge_values& values, long long header_n, const config_t& cfg,
                 int model) {
    const int n = g->size;
    FUZZ_CHECK(n == header_n && n <= cfg.node_n);
    FUZZ_CHECK(g->off.size() == (size_t)n + 1);
    FUZZ_CHECK(g->off[0] == 0 && g->off[(size_t)n] == (uint32_t)cfg.edge_n);
    FUZZ_CHECK(g->m() == (uint64_t)cfg.edge_n);
    std::vector<uint32_t> in_deg((size_t)n, 0);
    for (int v = 0; v < n; ++v) FUZZ_CHECK(g->off[(size_t)v] <= g->off[(size_t)v + 1]);
    for (uint32_t t : g->target) {
        FUZZ_CHECK(t < (uint32_t)n);
        ++in_deg[t];
    }
    // The loaded graph's in-degrees are those of its edges.
    FUZZ_CHECK(g->in_off.size() == (size_t)n + 1);
    for (int v = 0; v < n; ++v) FUZZ_CHECK(g->in_degree((uint32_t)v) == in_deg[(size_t)v]);
    for (uint64_t e = 0; e < g->m(); ++e) {
        const float w = values.at(*g, e);
        if (model == 1) {
            bool level = false;
            for (float l : IC_LEVELS) level |= w == l;
            FUZZ_CHECK(level);
        } else if (model == 2) {
            FUZZ_CHECK(w == (float)(1.0 / (double)in_deg[g->target[e]]));
        } else {
            FUZZ_CHECK(w == 0.0f);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint8_t c0 = data[0], c1 = data[1], c2 = data[2], c3 = data[3];
    data += 4;
    size -= 4;
    long long hn, hm;
    header_of(data, size, hn, hm);
    // Large graphs only cost memory; the loader's logic is the same.
    if (hn > 4096 || hn < -1) return 0;
    if (hm > 100000 || hm < -1) hm = 100000;

    config_t cfg{};
    cfg.g_file = "g.txt";
    const long long nn[] = {hn, hn, hn + 1 + c3 % 8, hn - 1 - c3 % 2, (long long)c3 * 17};
    const long long mm[] = {hm, hm, hm - 1 - c3 % 3, hm + 1 + c3 % 4, (long long)c3 * 5};
    cfg.node_n = (int)std::max(0LL, nn[c0 % 5]);
    cfg.edge_n = (int)std::max(0LL, mm[c1 % 5]);
    const int models[] = {1, 2, 1, 2, 0, 3, -1};
    const int model = models[c2 % 7];
    cfg.model = model;
    fuzz_write("g.txt", data, size);

    // A fresh run per input: default generator, zeroed statistics.
    run_context ctx(1);
    problem_inputs in;
    in.graph_path = cfg.g_file;
    in.classic = true;
    in.classic_model = model;
    in.declared_nodes = cfg.node_n;
    in.declared_edges = cfg.edge_n;
    problem p;
    try {
        p = load_problem(ctx, in);
    } catch (const quenor::error& e) {
        fuzz_rejection(e);
        return 0;
    }
    const graph_store* g = p.graph;
    check_graph(g, p.values(), hn, cfg, model);
    const int n = g->size;
    // Loaded: 24 per configured vertex + 12, and 12 per edge.
    FUZZ_CHECK(ctx.stats.memory_v == (float)(24LL * cfg.node_n + 12 + 12LL * cfg.edge_n));

    // Small graphs go on to an algorithm: brute force only on a handful of
    // vertices, since it may try every seed set.
    const int alg = 1 + (c3 >> 1) % 7;
    if (n <= 24 && cfg.edge_n <= 96 && (alg != 6 || n <= 6)) {
        const int J = (int)(c1 >> 3) % (n + 3) - 1;
        const int sample_n = 1 + (c2 >> 3) % 3;
        const algorithm_row* row = builtin_algorithms().find(alg);
        FUZZ_CHECK(row != nullptr);
        FUZZ_CHECK(&p.state->diffusion == builtin_models().find(classic_model(model).model));
        const float before = ctx.stats.memory_v;
        const algorithm_result r = row->run(ctx, selection_problem{*p.state, J, sample_n});
        FUZZ_CHECK(ctx.stats.memory_v == before);
        FUZZ_CHECK(r.seed_count >= 0 && r.seed_count <= std::max(n, 0) + 1);
    }
    graph_credit(ctx.acct, *g);
    p = problem();
    // What the release cannot see: the records of vertices beyond the header.
    FUZZ_CHECK(ctx.stats.memory_v == (float)(24LL * (cfg.node_n - n)));
    return 0;
}
