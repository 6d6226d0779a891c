#include "models/diffusion.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/draw_kernels.h"
#include "core/errors.h"
#include "core/scratch.h"
#include "models/lazy_diffusion.h"
#include "models/sample_runner.h"
#include "models/threshold_rule.h"

namespace quenor {

namespace {

// Flat scratch of one spread computation, reused across calls, its memory
// mapped only as a traversal writes it. An IC traversal marks vertices in a
// byte map (it stays in the cache, and unlike bits no two vertices share a
// byte, so marking one never waits on marking another), cleared again
// through its queue; a threshold traversal keeps its sums in slots, or for a
// sample of the C library stream in its own block of draws.
struct workspace {
    scratch_buffer<uint32_t> draws;   // the current sample's block of draws
    scratch_buffer<uint64_t> live;    // IC: bit e set for an edge the current sample keeps
    scratch_buffer<uint8_t> visited;  // IC: 1 once v is queued; all 0 between traversals
    scratch_buffer<int> queue;
    scratch_buffer<int> found;        // IC, vector traversal: targets of the live edges out of a wave
    threshold_slots<float> slots;     // threshold models' sums, by instance thresholds
    std::vector<float> sums, thresholds;  // by a sample's own draws

    // The branch-free traversals write one slot past the last entry.
    int* fit_queue(std::size_t n) { return queue.fit(n + 1); }
    uint8_t* fit_visited(std::size_t n) { return visited.fit(n ? n : 1, true); }
};

// Breadth-first reach of the seeds over every edge of a deterministic graph.
int reach_count(const graph_store& g, const seed_list& seeds, workspace& ws) {
    const std::size_t n = (std::size_t)g.size;
    int* queue = ws.fit_queue(n + (std::size_t)std::max(seeds.size(), 0));
    uint8_t* visited = ws.fit_visited(n);
    int rear = queue_seeds(seeds, queue, [visited](int v) { visited[v] = 1; });
    const uint32_t* off = g.off.data();
    const uint32_t* target = g.target.data();
    for (int sta = 0; sta != rear; ++sta) {
        int u = queue[sta];
        for (uint32_t e = off[u], end = off[u + 1]; e < end; ++e) {
            int t = (int)target[e];
            if (!visited[t]) {
                visited[t] = 1;
                queue[rear++] = t;
            }
        }
    }
    for (int k = 0; k < rear; ++k) visited[queue[k]] = 0;
    return rear;
}

// Breadth-first reach over the edges whose live bit is set, for `rounds`
// rounds (a wave of the queue is a round): a vertex's run of edges is a run
// of bits, and only its set bits are visited. Branch-free at each live edge:
// whether its target is new is random, so a branch would often mispredict.
template <typename Target>
int live_reach_count(const graph_store& g, const Target* targets, const uint64_t* live, const seed_list& seeds,
                     uint32_t rounds, workspace& ws) {
    const std::size_t n = (std::size_t)g.size;
    int* queue = ws.fit_queue(n + (std::size_t)std::max(seeds.size(), 0));
    uint8_t* visited = ws.fit_visited(n);
    const uint32_t* off = g.off.data();
    // Every seed is queued, repeats included.
    int rear = queue_seeds(seeds, queue, [visited](int v) { visited[v] = 1; });
    for (int sta = 0, wave_end = 0; sta != rear; ++sta) {
        if (sta == wave_end) {  // the next round's first vertex
            if (rounds-- == 0) break;
            wave_end = rear;
        }
        if (sta + 6 < rear) {  // the edge runs of vertices queued a little ahead
            const uint32_t ahead = off[queue[sta + 6]];
            __builtin_prefetch(targets + ahead);
            __builtin_prefetch(live + ahead / 64);
        }
        const int u = queue[sta];
        const uint32_t begin = off[u], end = off[u + 1];
        if (begin == end) continue;
        const uint32_t last_word = (end - 1) >> 6;
        for (uint32_t w = begin >> 6; w <= last_word; ++w) {
            uint64_t bits = live[w];
            if (w == begin >> 6) bits &= ~0ull << (begin & 63);
            if (w == last_word) bits &= ~0ull >> (63 - ((end - 1) & 63));
            for (; bits; bits &= bits - 1) {
                const int t = (int)targets[(uint64_t)w * 64 + (uint64_t)__builtin_ctzll(bits)];
                queue[rear] = t;
                rear += 1 - (int)visited[t];
                visited[t] = 1;
            }
        }
    }
    for (int k = 0; k < rear; ++k) visited[queue[k]] = 0;
    return rear;
}

#if defined(__x86_64__)

// 16 targets from edge e on, as 32-bit lanes.
__attribute__((target("avx512f,avx512bw"))) inline __m512i load_targets(const uint16_t* t, uint32_t e, __mmask16) {
    // The masked form: the plain one leaves lanes "undefined", which GCC 12 reports.
    return _mm512_maskz_cvtepu16_epi32((__mmask16)0xffff, _mm256_loadu_si256((const __m256i*)(t + e)));
}
// The graph's own targets end at the last edge: lanes past it are not read.
__attribute__((target("avx512f,avx512bw"))) inline __m512i load_targets(const uint32_t* t, uint32_t e, __mmask16 lanes) {
    return _mm512_maskz_loadu_epi32(lanes, t + e);
}

// live_reach_count in waves: every vertex queued so far gives the targets
// of its live edges, 16 edges a step packed by their live bits with no
// branch per edge; then the new ones among them are queued. Only the set
// of reached vertices counts, so the order within a wave is free. Needs a
// word of bits past the block (and 16 readable narrow targets past the last
// edge).
template <typename Target>
__attribute__((target("avx512f,avx512bw,popcnt"))) int live_reach_count_waves(const graph_store& g, const Target* targets,
                                                                             const uint64_t* live_bits,
                                                                             const seed_list& seeds, uint32_t rounds,
                                                                             workspace& ws) {
    const std::size_t n = (std::size_t)g.size;
    int* queue = ws.fit_queue(n + (std::size_t)std::max(seeds.size(), 0));
    uint8_t* visited = ws.fit_visited(n);
    int* found = ws.found.fit(g.m() + 16);
    const unsigned char* live = (const unsigned char*)live_bits;
    const uint32_t* off = g.off.data();
    int rear = queue_seeds(seeds, queue, [visited](int v) { visited[v] = 1; });
    for (int sta = 0; sta != rear && rounds-- != 0;) {
        const int wave_end = rear;
        uint32_t nf = 0;
        for (; sta != wave_end; ++sta) {
            if (sta + 8 < wave_end) __builtin_prefetch(targets + off[queue[sta + 8]]);  // an L2 miss hidden
            const int u = queue[sta];
            const uint32_t begin = off[u], deg = off[u + 1] - begin;
            for (uint32_t k = 0; k < deg; k += 16) {
                const uint32_t e = begin + k, left = deg - k;
                uint64_t bits;
                std::memcpy(&bits, live + e / 8, sizeof bits);
                const uint32_t lanes = left >= 16 ? 0xffffu : (1u << left) - 1;
                const uint32_t mask = (uint32_t)(bits >> (e % 8)) & lanes;
                const __m512i packed =
                    _mm512_maskz_compress_epi32((__mmask16)mask, load_targets(targets, e, (__mmask16)lanes));
                _mm512_storeu_si512(found + nf, packed);
                nf += (uint32_t)_mm_popcnt_u32(mask);
            }
        }
        for (uint32_t i = 0; i < nf; ++i) {
            const int t = found[i];
            queue[rear] = t;
            rear += 1 - (int)visited[t];
            visited[t] = 1;
        }
    }
    for (int k = 0; k < rear; ++k) visited[queue[k]] = 0;
    return rear;
}

#endif

// The reach of the seeds over the live bits, in waves on the AVX-512 path.
template <typename Target>
int live_reach(const graph_store& g, const Target* targets, const uint64_t* live, const seed_list& seeds,
               uint32_t rounds, workspace& ws, draw_isa path) {
#if defined(__x86_64__)
    if (path == draw_isa::avx512) return live_reach_count_waves(g, targets, live, seeds, rounds, ws);
#endif
    (void)path;
    return live_reach_count(g, targets, live, seeds, rounds, ws);
}

// Within the state's deadline.
int live_reach(const model_state& model, const uint64_t* live, const seed_list& seeds, workspace& ws,
               draw_isa path) {
    const uint32_t T = model.deadline;
    return model.narrow_targets.empty() ? live_reach(model.graph, model.graph.target.data(), live, seeds, T, ws, path)
                                        : live_reach(model.graph, model.narrow_targets.data(), live, seeds, T, ws, path);
}

// Draws one IC sample's block (one draw per edge record, in vertex and list
// order) into the live bits and returns how many edges it keeps.
uint64_t draw_ic_sample(std::size_t m, const uint32_t* lim, workspace& ws, rng_t& rng) {
    // One word more than the block: the vector traversal reads 8 bytes at any bit.
    uint64_t* live = ws.live.fit(keep_words(m) + 1);
    live[keep_words(m)] = 0;
    return rng_keep_bits(rng, m, lim, live);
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

// The sample counts of the estimate a worker slot is running.
struct estimate_outcomes {
    std::vector<int> counts;
};

// The keep limit of every edge, which a sample on the C library stream
// reads in one block per sample.
const uint32_t* per_edge_keep_limits(const edge_param<uint32_t>& keep) {
    if (keep.kind != edge_param<uint32_t>::form::per_edge)
        fail("A sample on the C library stream needs a keep limit per edge.\n");
    return keep.per_edge.data();
}

}  // namespace

void draw_live_edge_graph(run_context& ctx, const graph_store& g, const edge_param<uint32_t>& keep, graph_store& sample) {
    workspace& ws = ctx.scratch<workspace>();
    draw_ic_sample(g.m(), per_edge_keep_limits(keep), ws, ctx.rng);
    const uint64_t* live = ws.live.data();
    keep_rows(ctx, g, sample, [live](uint32_t e) { return (live[e / 64] >> (e % 64)) & 1; });
}

float reach_spread(run_context& ctx, const graph_store& g_deter, const seed_list& seeds) {
    const uint32_t n = (uint32_t)g_deter.size;
    ctx.acct.charge(8u * n);
    ctx.acct.peak_check();
    int count = reach_count(g_deter, seeds, ctx.scratch<workspace>());
    ctx.acct.credit(8u * n);
    return (float)count;
}

int live_reach(run_context& ctx, const model_state& model, const uint64_t* live, const seed_list& seeds,
               draw_isa path) {
    return live_reach(model, live, seeds, ctx.scratch<workspace>(), path);
}

void draw_thresholds(run_context& ctx, int n, float* thr) {
    rng_generate(ctx.rng, (uint64_t)std::max(n, 0), [thr](uint64_t v, uint32_t draw) { thr[v] = draw_to_unit(draw); });
}

float threshold_spread(run_context& ctx, const graph_store& g, const edge_param<float>& weight, const float* thr,
                       const seed_list& seeds) {
    const uint32_t n = (uint32_t)g.size;
    ctx.acct.charge(12u * n);
    ctx.acct.peak_check();
    workspace& ws = ctx.scratch<workspace>();
    int* queue = ws.fit_queue((std::size_t)g.size + (std::size_t)std::max(seeds.size(), 0));
    ws.slots.fit((std::size_t)g.size);
    auto marks = marks_over(ws.slots, [thr](int v) { return thr[v]; });
    array_queue q{queue, (std::size_t)queue_seeds(seeds, queue, [&](int v) { ws.slots.activate(v); })};
    with_param(g, weight, [&](auto w) { propagate_thresholds<float>(g, q, 0, NO_DEADLINE, marks, w); });
    const int count = (int)q.size();
    ws.slots.clear();
    ctx.acct.credit(12u * n);
    return (float)count;
}

int ic_sample_reach(run_context& task, const model_state& model, const seed_list& seeds, draw_isa path,
                    uint64_t* kept) {
    workspace& ws = task.scratch<workspace>();
    *kept = draw_ic_sample(model.graph.m(), per_edge_keep_limits(model.keep), ws, task.rng);
    return live_reach(model, ws.live.data(), seeds, ws, path);
}

namespace {

// A threshold sample's state in its own block of draws: a draw (below 2^31)
// until its vertex is touched, then the place of its sum and threshold with
// the top bit set, or ACTIVE. The next sample's draws overwrite it all.
struct draw_marks {
    static constexpr uint32_t TOUCHED = 0x80000000u, ACTIVE = 0xFFFFFFFFu;
    uint32_t* d;
    std::vector<float>& sums;
    std::vector<float>& thresholds;
    bool active(int v) const { return d[v] == ACTIVE; }
    float& sum(int v) {
        if (d[v] < TOUCHED) {
            thresholds.push_back(draw_to_unit(d[v]));
            sums.push_back(0.0f);
            d[v] = TOUCHED | (uint32_t)(sums.size() - 1);
        }
        return sums[d[v] & ~TOUCHED];
    }
    float threshold(int v) const { return thresholds[d[v] & ~TOUCHED]; }
    void activate(int v) { d[v] = ACTIVE; }
};

}  // namespace

int lt_sample_reach(run_context& task, const model_state& model, const seed_list& seeds) {
    const graph_store& g = model.graph;
    const std::size_t n = (std::size_t)g.size;
    workspace& ws = task.scratch<workspace>();
    uint32_t* d = ws.draws.fit(n);
    rng_fill(task.rng, d, n);
    int* queue = ws.fit_queue(n + (std::size_t)std::max(seeds.size(), 0));
    ws.sums.clear();
    ws.thresholds.clear();
    draw_marks marks{d, ws.sums, ws.thresholds};
    array_queue q{queue, (std::size_t)queue_seeds(seeds, queue, [&](int v) { marks.activate(v); })};
    with_param(g, model.weight, [&](auto w) { propagate_thresholds<float>(g, q, 0, model.deadline, marks, w); });
    return (int)q.size();
}

float instance_reach(run_context& ctx, const model_instance& inst, const seed_list& seeds) {
    return inst.by_threshold ? threshold_spread(ctx, *inst.graph, *inst.weight, inst.thresholds, seeds)
                             : reach_spread(ctx, *inst.graph, seeds);
}

void sample_spreads(run_context& ctx, const model_state& model, const seed_list& seeds, int sample_n,
                    std::vector<int>& counts) {
    if (lazy_sampling(model)) return lazy_sample_spreads(ctx, model, seeds, sample_n, counts);
    const diffusion_model& m = model.diffusion;
    model_operation(m, m.sample_spreads, "sampling on the C library stream")(ctx, model, seeds, sample_n, counts);
}

float estimate_spread(run_context& ctx, const model_state& model, const seed_list& seeds, int sample_n) {
    std::vector<int>& counts = ctx.scratch<estimate_outcomes>().counts;
    sample_spreads(ctx, model, seeds, sample_n, counts);
    float sum = 0.0f;
    for (int c : counts) sum = sum + (float)c;
    return sum / (float)sample_n;
}

}  // namespace quenor
