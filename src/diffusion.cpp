#include "diffusion.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "parallel.h"
#include "random.h"
#include "stats.h"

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

workspace& scratch() {
    static thread_local workspace ws;
    return ws;
}

// Prepares the scratch for one traversal of g and queues the seeds, marked
// active, in list order. Returns the queue's length.
int start_traversal(const graph_t* g, const s_list_t* seeds, workspace& ws) {
    ws.prepare((std::size_t)g->size);
    int rear = 0;
    for (int k = 0; k < seeds->size; ++k) {
        int s = seeds->ids[(std::size_t)k];
        ws.queue[(std::size_t)rear++] = s;
        ws.marked[(std::size_t)s] = ws.gen;
    }
    return rear;
}

// Breadth-first reach of the seeds over every edge of a deterministic graph.
int reach_count(const graph_t* g, const s_list_t* seeds, workspace& ws) {
    int rear = start_traversal(g, seeds, ws);
    const uint32_t gen = ws.gen;
    uint32_t* marked = ws.marked.data();
    int* queue = ws.queue.data();
    const uint32_t* off = g->off.data();
    const g_node_t* edges = g->edges.data();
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
int live_reach_count(const graph_t* g, const s_list_t* seeds, workspace& ws) {
    int rear = start_traversal(g, seeds, ws);
    const uint32_t gen = ws.gen;
    uint32_t* marked = ws.marked.data();
    int* queue = ws.queue.data();
    const uint8_t* live = ws.live.data();
    const uint32_t* off = g->off.data();
    const g_node_t* edges = g->edges.data();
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
int threshold_count(const graph_t* g, const s_list_t* seeds, workspace& ws, Thr thr) {
    int rear = start_traversal(g, seeds, ws);
    const uint32_t gen = ws.gen;
    uint32_t* marked = ws.marked.data();
    uint32_t* acc_gen = ws.acc_gen.data();
    float* acc = ws.acc.data();
    int* queue = ws.queue.data();
    const uint32_t* off = g->off.data();
    const g_node_t* edges = g->edges.data();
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
// order) and returns how many edges it keeps.
uint64_t draw_ic_sample(graph_t* g, workspace& ws, rng_t& rng) {
    const std::size_t m = g->edges.size();
    const uint32_t* lim = g->keep_lim.data();
    if (ws.draws.size() < m) ws.draws.resize(m);
    if (ws.live.size() < m) ws.live.resize(m);
    uint8_t* live = ws.live.data();
    rng_generate(rng, m, [live, lim](uint64_t e, uint32_t draw) { live[e] = draw < lim[e]; });
    uint64_t kept = 0;
    for (std::size_t e = 0; e < m; ++e) kept += live[e];
    return kept;
}

// The nominal accounting of one estimate iteration over a sample that keeps
// `kept` edges: the sample's charges and peak check, the traversal's charge,
// peak check and credit, and the sample's release.
void account_ic_iteration(uint32_t n, uint64_t kept) {
    charge(24u * n + 12u);
    charge_repeat(12, kept);
    peak_check();
    charge(8u * n);
    peak_check();
    credit(8u * n);
    credit_repeat(12, (uint64_t)n + kept);
    credit(12u * n + 12u);
}

void account_lt_iteration(uint32_t n) {
    charge(12u * n);
    peak_check();
    credit(12u * n);
}

struct sample_outcome {
    int count;      // vertices reached
    uint64_t kept;  // IC: edges the sample keeps
};

// Runs samples 0..sample_n-1 of an estimate, sample k on the generator
// advanced by k * draws_per_sample from the current state, and leaves the
// generator after the last sample. Samples run in parallel when the work is
// large enough; the outcomes are indexed by sample so that callers combine
// them in sample order.
template <typename Sample>
std::vector<sample_outcome>& run_samples(int sample_n, uint64_t draws_per_sample, uint64_t work_per_sample,
                                         Sample sample) {
    static thread_local std::vector<sample_outcome> outcomes;
    std::vector<sample_outcome>& out = outcomes;  // the caller's, also inside workers
    if (sample_n <= 0) return out;
    if (out.size() < (std::size_t)sample_n) out.resize((std::size_t)sample_n);
    rng_t* caller = &active_rng();  // workers must advance the caller's generator
    const rng_t start = *caller;
    int chunks = 1;
    const uint64_t min_chunk_work = 1u << 17;  // below this a thread costs more than it saves
    if (!in_parallel_loop() && (uint64_t)sample_n * work_per_sample >= 2 * min_chunk_work) {
        uint64_t by_work = (uint64_t)sample_n * work_per_sample / min_chunk_work;
        chunks = (int)std::min<uint64_t>({(uint64_t)sample_n, 4 * (uint64_t)worker_count(), by_work});
    }
    parallel_for(chunks, [&](int c) {
        int a = (int)((int64_t)sample_n * c / chunks), b = (int)((int64_t)sample_n * (c + 1) / chunks);
        rng_t rng = start;
        rng_jump(rng, (uint64_t)a * draws_per_sample);
        for (int k = a; k < b; ++k) sample(rng, k, out[(std::size_t)k]);
        if (b == sample_n) *caller = rng;
    });
    return out;
}

}  // namespace

void graph_sampling_IC_into(graph_t* g_prob_v, graph_t* sample) {
    const int n = g_prob_v->size;
    workspace& ws = scratch();
    ic_keep_limits(g_prob_v);
    draw_ic_sample(g_prob_v, ws, active_rng());
    const uint8_t* live = ws.live.data();
    sample->size = n;
    sample->head_v.assign((std::size_t)n, g_head_t{0.0f, 0});
    sample->off.resize((std::size_t)n + 1);
    sample->edges.clear();
    sample->keep_lim.clear();
    charge(24u * (uint32_t)n + 12u);
    sample->off[0] = 0;
    for (int v = 0; v < n; ++v) {
        for (uint32_t e = g_prob_v->off[v]; e < g_prob_v->off[v + 1]; ++e)
            if (live[e]) sample->edges.push_back(g_node_t{g_prob_v->edges[e].id, 0.0f});
        sample->off[(std::size_t)v + 1] = (uint32_t)sample->edges.size();
    }
    charge_repeat(12, sample->edges.size());
    peak_check();
    sample->edge_n = (int)sample->edges.size();
}

graph_t* graph_sampling_IC(graph_t* g_prob_v) {
    graph_t* sample = new graph_t();
    graph_sampling_IC_into(g_prob_v, sample);
    return sample;
}

float calc_influence_spread_deter_IC(graph_t* g_deter_v, s_list_t* seed_v) {
    const uint32_t n = (uint32_t)g_deter_v->size;
    charge(8u * n);
    peak_check();
    int count = reach_count(g_deter_v, seed_v, scratch());
    credit(8u * n);
    return (float)count;
}

float calc_influence_spread_prob_IC(graph_t* g_prob_v, s_list_t* seed_v, int sample_n) {
    ic_keep_limits(g_prob_v);  // once, before any worker reads them
    const uint64_t m = g_prob_v->edges.size();
    std::vector<sample_outcome>& out = run_samples(sample_n, m, (uint64_t)g_prob_v->size + m,
        [&](rng_t& rng, int, sample_outcome& o) {
            workspace& ws = scratch();
            o.kept = draw_ic_sample(g_prob_v, ws, rng);
            o.count = live_reach_count(g_prob_v, seed_v, ws);
        });
    const uint32_t n = (uint32_t)g_prob_v->size;
    float sum = 0.0f;
    for (int i = 0; i < sample_n; ++i) {
        account_ic_iteration(n, out[(std::size_t)i].kept);
        sum = sum + (float)out[(std::size_t)i].count;
    }
    return sum / (float)sample_n;
}

void graph_sampling_LT(graph_t* g_prob_v) {
    workspace& ws = scratch();
    const std::size_t n = (std::size_t)g_prob_v->size;
    if (ws.draws.size() < n) ws.draws.resize(n);
    rng_fill(active_rng(), ws.draws.data(), n);
    for (std::size_t v = 0; v < n; ++v) g_prob_v->head_v[v].thr = draw_to_unit(ws.draws[v]);
}

float calc_influence_spread_deter_LT(graph_t* g_deter_v, s_list_t* seed_v) {
    const uint32_t n = (uint32_t)g_deter_v->size;
    charge(12u * n);
    peak_check();
    const g_head_t* heads = g_deter_v->head_v.data();
    int count = threshold_count(g_deter_v, seed_v, scratch(), [heads](int v) { return heads[v].thr; });
    credit(12u * n);
    return (float)count;
}

float calc_influence_spread_prob_LT(graph_t* g_prob_v, s_list_t* seed_v, int sample_n) {
    const std::size_t n = (std::size_t)g_prob_v->size;
    std::vector<sample_outcome>& out = run_samples(sample_n, n, n + g_prob_v->edges.size(),
        [&](rng_t& rng, int k, sample_outcome& o) {
            // Thresholds are read straight from the block of draws; only the
            // last sample's are written into the graph.
            workspace& ws = scratch();
            if (ws.draws.size() < n) ws.draws.resize(n);
            uint32_t* d = ws.draws.data();
            rng_generate(rng, n, [d](uint64_t v, uint32_t draw) { d[v] = draw; });
            o.count = threshold_count(g_prob_v, seed_v, ws, [d](int v) { return draw_to_unit(d[v]); });
            // Estimates that run side by side on worker threads leave the
            // thresholds to their caller (see lt_thresholds_at).
            if (k == sample_n - 1 && !in_parallel_loop())
                for (std::size_t v = 0; v < n; ++v) g_prob_v->head_v[v].thr = draw_to_unit(d[v]);
        });
    float sum = 0.0f;
    for (int i = 0; i < sample_n; ++i) {
        float before = sta_v.memory_v;
        account_lt_iteration((uint32_t)n);
        sum = sum + (float)out[(std::size_t)i].count;
        if (sta_v.memory_v == before) {  // every further iteration repeats this one exactly
            for (int j = i + 1; j < sample_n; ++j) sum = sum + (float)out[(std::size_t)j].count;
            break;
        }
    }
    return sum / (float)sample_n;
}

void lt_thresholds_at(graph_t* g_prob_v, rng_t rng) {
    const std::size_t n = (std::size_t)g_prob_v->size;
    rng_generate(rng, n, [g_prob_v](uint64_t v, uint32_t draw) { g_prob_v->head_v[v].thr = draw_to_unit(draw); });
}

float estimate_spread(graph_t* g_prob_v, s_list_t* seed_v, int sample_n, int model_n) {
    return model_n == 1 ? calc_influence_spread_prob_IC(g_prob_v, seed_v, sample_n)
                        : calc_influence_spread_prob_LT(g_prob_v, seed_v, sample_n);
}
