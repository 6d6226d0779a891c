#include "models/diffusion.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "models/lazy_diffusion.h"
#include "models/sample_runner.h"

namespace quenor {

namespace {

// Flat scratch of one spread computation, reused across calls. Vertices are
// marked by generation stamps, so a traversal costs only what it visits.
struct workspace {
    std::vector<uint32_t> draws;    // the current sample's block of draws
    std::vector<uint8_t> live;      // IC: 1 for an edge the current sample keeps
    std::vector<uint32_t> marked;   // == gen: active in this traversal
    std::vector<uint32_t> acc_gen;  // == gen: acc holds this traversal's weight
    std::vector<float> acc;         // LT weight accumulated from active in-neighbours
    std::vector<int> queue;
    uint32_t gen = 0;

    void prepare(std::size_t n) {
        if (marked.size() < n) {
            marked.assign(n, 0);
            acc_gen.assign(n, 0);
            acc.assign(n, 0.0f);
            queue.resize(n + 1);  // the branch-free traversal writes one slot past the last entry
            gen = 0;
        }
        if (++gen == 0) {  // stamps wrapped: clear them once
            std::fill(marked.begin(), marked.end(), 0);
            std::fill(acc_gen.begin(), acc_gen.end(), 0);
            gen = 1;
        }
    }
};

// Prepares the scratch for one traversal of g and queues the seeds, marked
// active, in list order. Returns the queue's length.
int start_traversal(const graph_t& g, const s_list_t& seeds, workspace& ws) {
    ws.prepare((std::size_t)g.size);
    int rear = 0;
    for (int k = 0; k < seeds.size; ++k) {
        int s = seeds.ids[(std::size_t)k];
        ws.queue[(std::size_t)rear++] = s;
        ws.marked[(std::size_t)s] = ws.gen;
    }
    return rear;
}

// Breadth-first reach of the seeds over every edge of a deterministic graph.
int reach_count(const graph_t& g, const s_list_t& seeds, workspace& ws) {
    int rear = start_traversal(g, seeds, ws);
    const uint32_t gen = ws.gen;
    uint32_t* marked = ws.marked.data();
    int* queue = ws.queue.data();
    const uint32_t* off = g.off.data();
    const g_node_t* edges = g.edges.data();
    for (int sta = 0; sta != rear; ++sta) {
        int u = queue[sta];
        for (uint32_t e = off[u], end = off[u + 1]; e < end; ++e) {
            int t = edges[e].id;
            if (marked[t] != gen) {
                marked[t] = gen;
                queue[rear++] = t;
            }
        }
    }
    return rear;
}

// Breadth-first reach over the edges whose live byte is set. Branch-free in
// the inner loop: which edges are live and which targets are new is random,
// so branches would mispredict about half the time.
int live_reach_count(const graph_t& g, const s_list_t& seeds, workspace& ws) {
    int rear = start_traversal(g, seeds, ws);
    const uint32_t gen = ws.gen;
    uint32_t* marked = ws.marked.data();
    int* queue = ws.queue.data();
    const uint8_t* live = ws.live.data();
    const uint32_t* off = g.off.data();
    const g_node_t* edges = g.edges.data();
    for (int sta = 0; sta != rear; ++sta) {
        if (sta + 6 < rear) {  // the edge runs of vertices queued a little ahead
            const uint32_t ahead = off[queue[sta + 6]];
            __builtin_prefetch(edges + ahead);
            __builtin_prefetch(live + ahead);
        }
        int u = queue[sta];
        for (uint32_t e = off[u], end = off[u + 1]; e < end; ++e) {
            int t = edges[e].id;
            uint32_t mt = marked[t];
            uint32_t l = live[e];
            uint32_t fresh = l & (uint32_t)(mt != gen);
            // A live edge marks its target (a no-op when already marked).
            marked[t] = mt ^ ((mt ^ gen) & (0u - l));
            queue[rear] = t;
            rear += (int)fresh;
        }
    }
    return rear;
}

// Threshold propagation from the seeds; thr(v) gives v's threshold.
template <typename Thr>
int threshold_count(const graph_t& g, const s_list_t& seeds, workspace& ws, Thr thr) {
    int rear = start_traversal(g, seeds, ws);
    const uint32_t gen = ws.gen;
    uint32_t* marked = ws.marked.data();
    uint32_t* acc_gen = ws.acc_gen.data();
    float* acc = ws.acc.data();
    int* queue = ws.queue.data();
    const uint32_t* off = g.off.data();
    const g_node_t* edges = g.edges.data();
    for (int sta = 0; sta != rear; ++sta) {
        int u = queue[sta];
        for (uint32_t e = off[u], end = off[u + 1]; e < end; ++e) {
            int t = edges[e].id;
            if (marked[t] == gen) continue;
            float sum = (acc_gen[t] == gen ? acc[t] : 0.0f) + edges[e].weight;
            acc[t] = sum;
            acc_gen[t] = gen;
            if (sum >= thr(t)) {
                marked[t] = gen;
                queue[rear++] = t;
            }
        }
    }
    return rear;
}

// Draws one IC sample's block (one draw per edge record, in vertex and list
// order) into the live bytes and returns how many edges it keeps.
uint64_t draw_ic_sample(std::size_t m, const uint32_t* lim, workspace& ws, rng_t& rng) {
    if (ws.live.size() < m) ws.live.resize(m);
    uint8_t* live = ws.live.data();
    rng_generate(rng, m, [live, lim](uint64_t e, uint32_t draw) { live[e] = draw < lim[e]; });
    uint64_t kept = 0;
    for (std::size_t e = 0; e < m; ++e) kept += live[e];
    return kept;
}

}  // namespace

void account_ic_iteration(accounting& acct, uint32_t n, uint64_t kept) {
    acct.charge(24u * n + 12u);
    acct.charge_repeat(12, kept);
    acct.peak_check();
    acct.charge(8u * n);
    acct.peak_check();
    acct.credit(8u * n);
    acct.credit_repeat(12, (uint64_t)n + kept);
    acct.credit(12u * n + 12u);
}

namespace {

struct sample_outcome {
    int count;      // vertices reached
    uint64_t kept;  // IC: edges the sample keeps
};

// The outcomes of the estimate a worker slot is running, by sample.
struct estimate_outcomes {
    std::vector<sample_outcome> by_sample;
    std::vector<int> counts;
};

}  // namespace

void graph_sampling_IC(run_context& ctx, const graph_t& g, const uint32_t* keep_limit, graph_t& sample) {
    const int n = g.size;
    workspace& ws = ctx.scratch<workspace>();
    draw_ic_sample(g.edges.size(), keep_limit, ws, ctx.rng);
    const uint8_t* live = ws.live.data();
    sample.size = n;
    sample.head_v.assign((std::size_t)n, g_head_t{0.0f, 0});
    sample.off.resize((std::size_t)n + 1);
    sample.edges.clear();
    ctx.acct.charge(24u * (uint32_t)n + 12u);
    sample.off[0] = 0;
    for (int v = 0; v < n; ++v) {
        for (uint32_t e = g.off[v]; e < g.off[v + 1]; ++e)
            if (live[e]) sample.edges.push_back(g_node_t{g.edges[e].id, 0.0f});
        sample.off[(std::size_t)v + 1] = (uint32_t)sample.edges.size();
    }
    ctx.acct.charge_repeat(12, sample.edges.size());
    ctx.acct.peak_check();
    sample.edge_n = (int)sample.edges.size();
}

float calc_influence_spread_deter_IC(run_context& ctx, const graph_t& g_deter, const s_list_t& seeds) {
    const uint32_t n = (uint32_t)g_deter.size;
    ctx.acct.charge(8u * n);
    ctx.acct.peak_check();
    int count = reach_count(g_deter, seeds, ctx.scratch<workspace>());
    ctx.acct.credit(8u * n);
    return (float)count;
}

void graph_sampling_LT(run_context& ctx, int n, float* thr) {
    rng_generate(ctx.rng, (uint64_t)std::max(n, 0), [thr](uint64_t v, uint32_t draw) { thr[v] = draw_to_unit(draw); });
}

float calc_influence_spread_deter_LT(run_context& ctx, const graph_t& g, const float* thr, const s_list_t& seeds) {
    const uint32_t n = (uint32_t)g.size;
    ctx.acct.charge(12u * n);
    ctx.acct.peak_check();
    int count = threshold_count(g, seeds, ctx.scratch<workspace>(), [thr](int v) { return thr[v]; });
    ctx.acct.credit(12u * n);
    return (float)count;
}

void sample_spreads(run_context& ctx, const model_state& model, const s_list_t& seeds, int sample_n,
                    std::vector<int>& counts) {
    if (lazy_sampling(model)) return lazy_sample_spreads(ctx, model, seeds, sample_n, counts);
    const graph_t& g = model.graph;
    const std::size_t n = (std::size_t)g.size, m = g.edges.size();
    const int samples = std::max(sample_n, 0);
    std::vector<sample_outcome>& out = ctx.scratch<estimate_outcomes>().by_sample;
    if (out.size() < (std::size_t)samples) out.resize((std::size_t)samples);
    counts.resize((std::size_t)samples);
    if (model.kind == diffusion_kind::independent_cascade) {
        const uint32_t* lim = model.keep_limit.data();
        run_work_items(ctx, work_plan{samples, m, n + m}, [&](run_context& task, int k) {
            workspace& ws = task.scratch<workspace>();
            sample_outcome& o = out[(std::size_t)k];
            o.kept = draw_ic_sample(m, lim, ws, task.rng);
            o.count = live_reach_count(g, seeds, ws);
        });
        for (int k = 0; k < samples; ++k) {
            account_ic_iteration(ctx.acct, (uint32_t)n, out[(std::size_t)k].kept);
            counts[(std::size_t)k] = out[(std::size_t)k].count;
        }
        return;
    }
    // Thresholds are read straight from the block of draws.
    run_work_items(ctx, work_plan{samples, n, n}, [&](run_context& task, int k) {
        workspace& ws = task.scratch<workspace>();
        if (ws.draws.size() < n) ws.draws.resize(n);
        uint32_t* d = ws.draws.data();
        rng_generate(task.rng, n, [d](uint64_t v, uint32_t draw) { d[v] = draw; });
        out[(std::size_t)k].count = threshold_count(g, seeds, ws, [d](int v) { return draw_to_unit(d[v]); });
    });
    // Each sample's traversal holds its 12·n scratch for its length.
    ctx.acct.charge_pulses(12u * (uint32_t)n, (uint64_t)samples);
    for (int k = 0; k < samples; ++k) counts[(std::size_t)k] = out[(std::size_t)k].count;
}

float estimate_spread(run_context& ctx, const model_state& model, const s_list_t& seeds, int sample_n) {
    std::vector<int>& counts = ctx.scratch<estimate_outcomes>().counts;
    sample_spreads(ctx, model, seeds, sample_n, counts);
    float sum = 0.0f;
    for (int c : counts) sum = sum + (float)c;
    return sum / (float)sample_n;
}

}  // namespace quenor
