#include "models/lazy_diffusion.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "core/draw_kernels.h"
#include "core/scratch.h"
#include "models/diffusion.h"
#include "models/sample_runner.h"
#include "models/threshold_rule.h"

namespace quenor {

namespace {

// An IC sample draws the blocks of its next queued vertices together, at
// least this many when the queue holds them.
constexpr std::size_t BATCH_BLOCKS = 64;

// Philox4x32-10 of the counters (k, j[i], 0, 1) under the key (k0, k1),
// written as lanes so that the rounds of many blocks run side by side. The
// AVX2 version below gives the same numbers; blocks() picks one at run time.
constexpr std::size_t LANES = 64;

void philox_lanes_portable(uint32_t k0, uint32_t k1, uint32_t k, const uint32_t* j, std::size_t count,
                           uint32_t* out) {
    for (std::size_t base = 0; base < count; base += LANES) {
        const std::size_t c = std::min(LANES, count - base);
        uint32_t x0[LANES], x1[LANES], x2[LANES], x3[LANES];
        for (std::size_t i = 0; i < c; ++i) {
            x0[i] = k;
            x1[i] = j[base + i];
            x2[i] = 0;
            x3[i] = 1;
        }
        uint32_t a = k0, b = k1;
        for (int r = 0; r < 10; ++r) {
            for (std::size_t i = 0; i < c; ++i) {
                const uint64_t p0 = (uint64_t)0xD2511F53u * x0[i];
                const uint64_t p1 = (uint64_t)0xCD9E8D57u * x2[i];
                const uint32_t y0 = (uint32_t)(p1 >> 32) ^ x1[i] ^ a;
                const uint32_t y2 = (uint32_t)(p0 >> 32) ^ x3[i] ^ b;
                x1[i] = (uint32_t)p1;
                x3[i] = (uint32_t)p0;
                x0[i] = y0;
                x2[i] = y2;
            }
            a += 0x9E3779B9u;
            b += 0xBB67AE85u;
        }
        uint32_t* o = out + 4 * base;
        for (std::size_t i = 0; i < c; ++i) {
            o[4 * i] = x0[i] >> 1;
            o[4 * i + 1] = x1[i] >> 1;
            o[4 * i + 2] = x2[i] >> 1;
            o[4 * i + 3] = x3[i] >> 1;
        }
    }
}

#if defined(__x86_64__)
// The AVX2 version: eight blocks a register, S independent registers side
// by side so that one's products overlap another's latency. A 32x32-bit
// product of the even elements, one of the odd ones, their halves blended.
struct philox_setup {
    __m256i key0;        // k0 in every element
    __m256i d0, d1, d3;  // round 2's words that do not depend on j
    uint32_t k0, k1;
};

template <int S>
__attribute__((target("avx2"))) inline void philox_sets(const philox_setup& ps, const uint32_t* jl, uint32_t* lanes) {
    const __m256i m0 = _mm256_set1_epi64x(0xD2511F53), m1 = _mm256_set1_epi64x(0xCD9E8D57);
    __m256i x0[S], x1[S], x2[S], x3[S];
    for (int h = 0; h < S; ++h) {  // round 2; round 1 is folded into ps
        const __m256i y0 = _mm256_xor_si256(_mm256_loadu_si256((const __m256i*)(jl + 8 * h)), ps.key0);
        const __m256i e0 = _mm256_mul_epu32(y0, m0), o0 = _mm256_mul_epu32(_mm256_srli_epi64(y0, 32), m0);
        x0[h] = ps.d0;
        x1[h] = ps.d1;
        x2[h] = _mm256_xor_si256(_mm256_blend_epi32(_mm256_srli_epi64(e0, 32), o0, 0xAA), ps.d3);
        x3[h] = _mm256_blend_epi32(e0, _mm256_slli_epi64(o0, 32), 0xAA);
    }
    uint32_t a = ps.k0 + 2 * 0x9E3779B9u, b = ps.k1 + 2 * 0xBB67AE85u;
    for (int r = 2; r < 10; ++r) {
        const __m256i ka = _mm256_set1_epi32((int)a), kb = _mm256_set1_epi32((int)b);
        for (int h = 0; h < S; ++h) {
            const __m256i e0 = _mm256_mul_epu32(x0[h], m0), o0 = _mm256_mul_epu32(_mm256_srli_epi64(x0[h], 32), m0);
            const __m256i e1 = _mm256_mul_epu32(x2[h], m1), o1 = _mm256_mul_epu32(_mm256_srli_epi64(x2[h], 32), m1);
            const __m256i hi0 = _mm256_blend_epi32(_mm256_srli_epi64(e0, 32), o0, 0xAA);
            const __m256i lo0 = _mm256_blend_epi32(e0, _mm256_slli_epi64(o0, 32), 0xAA);
            const __m256i hi1 = _mm256_blend_epi32(_mm256_srli_epi64(e1, 32), o1, 0xAA);
            const __m256i lo1 = _mm256_blend_epi32(e1, _mm256_slli_epi64(o1, 32), 0xAA);
            x0[h] = _mm256_xor_si256(_mm256_xor_si256(hi1, x1[h]), ka);
            x2[h] = _mm256_xor_si256(_mm256_xor_si256(hi0, x3[h]), kb);
            x1[h] = lo1;
            x3[h] = lo0;
        }
        a += 0x9E3779B9u;
        b += 0xBB67AE85u;
    }
    // Word w of lane i to lanes[4i + w]: a 4x8 transposition per register.
    for (int h = 0; h < S; ++h) {
        const __m256i w0 = _mm256_srli_epi32(x0[h], 1), w1 = _mm256_srli_epi32(x1[h], 1);
        const __m256i w2 = _mm256_srli_epi32(x2[h], 1), w3 = _mm256_srli_epi32(x3[h], 1);
        const __m256i t0 = _mm256_unpacklo_epi32(w0, w1), t1 = _mm256_unpackhi_epi32(w0, w1);
        const __m256i t2 = _mm256_unpacklo_epi32(w2, w3), t3 = _mm256_unpackhi_epi32(w2, w3);
        const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
        const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
        // u0: lanes 0 and 4, u1: 1 and 5, u2: 2 and 6, u3: 3 and 7.
        __m256i* o = (__m256i*)(lanes + 32 * h);
        _mm256_storeu_si256(o + 0, _mm256_permute2x128_si256(u0, u1, 0x20));
        _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(u2, u3, 0x20));
        _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(u0, u1, 0x31));
        _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(u2, u3, 0x31));
    }
}

__attribute__((target("avx2"))) void philox_lanes_avx2(uint32_t k0, uint32_t k1, uint32_t k, const uint32_t* j,
                                                       std::size_t count, uint32_t* out) {
    // Rounds 1 and 2 are mostly the same for every block of sample k: the
    // counter's words other than j are fixed, so only round 2's product of
    // j ^ k0 differs from block to block.
    const uint64_t p0 = (uint64_t)0xD2511F53u * k;
    const uint32_t c2 = (uint32_t)(p0 >> 32) ^ 1u ^ k1, c3 = (uint32_t)p0;
    const uint64_t q1 = (uint64_t)0xCD9E8D57u * c2;
    philox_setup ps;
    ps.key0 = _mm256_set1_epi32((int)k0);
    ps.d0 = _mm256_set1_epi32((int)((uint32_t)(q1 >> 32) ^ (k0 + 0x9E3779B9u)));
    ps.d1 = _mm256_set1_epi32((int)(uint32_t)q1);
    ps.d3 = _mm256_set1_epi32((int)(c3 ^ (k1 + 0xBB67AE85u)));
    ps.k0 = k0;
    ps.k1 = k1;
    for (std::size_t base = 0; base < count; base += 16) {
        const std::size_t c = std::min<std::size_t>(16, count - base);
        uint32_t* o = out + 4 * base;
        if (c == 16) {
            philox_sets<2>(ps, j + base, o);
            continue;
        }
        // A short tail: through a padded copy, so that nothing past count is
        // read or written.
        uint32_t jl[16] = {}, lanes[64];
        std::copy(j + base, j + base + c, jl);
        if (c > 8)
            philox_sets<2>(ps, jl, lanes);
        else
            philox_sets<1>(ps, jl, lanes);
        std::copy(lanes, lanes + 4 * c, o);
    }
}

#endif

// The keep tests of c <= 32 consecutive edges as bits: bit i is set when
// draw d[i] is below the edge's limit (lim[i], or `limit` for every edge).
// Four at a time, unsigned (limits go up to 2^31): biased signed compares.
// With one limit, d may be read up to three numbers past c.
inline uint32_t keep_bits(const uint32_t* d, const uint32_t* lim, uint32_t limit, bool same, uint32_t c) {
#if !defined(__x86_64__)
    uint32_t keep = 0;
    for (uint32_t i = 0; i < c; ++i) keep |= (uint32_t)(d[i] < (same ? limit : lim[i])) << i;
    return keep;
#else
    const __m128i bias = _mm_set1_epi32(INT32_MIN);
    auto four = [&](const uint32_t* x, __m128i l) {
        const __m128i v = _mm_xor_si128(_mm_loadu_si128((const __m128i*)x), bias);
        return (uint32_t)_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(v, l)));
    };
    uint32_t keep = 0;
    if (same) {
        const __m128i l = _mm_xor_si128(_mm_set1_epi32((int)limit), bias);
        for (uint32_t i = 0; i < c; i += 4) keep |= four(d + i, l) << i;
        return c == 32 ? keep : keep & ((1u << c) - 1);
    }
    uint32_t i = 0;
    for (; i + 4 <= c; i += 4) keep |= four(d + i, _mm_xor_si128(_mm_loadu_si128((const __m128i*)(lim + i)), bias)) << i;
    for (; i < c; ++i) keep |= (uint32_t)(d[i] < lim[i]) << i;
    return keep;
#endif
}

}  // namespace

// Flat scratch of one lazy sample, reused across samples, its memory mapped
// only as a sample writes it: under IC a byte a vertex (1 once queued, all 0
// between samples, cleared through the queue), under LT the slots of the
// vertices a sample touches.
struct lazy_workspace {
    scratch_buffer<uint8_t> marked;
    threshold_slots<float> slots;
    scratch_buffer<int> queue;          // IC writes one slot past the last entry
    std::vector<uint32_t> block_ids;    // IC: the blocks of a batch of queued vertices
    std::vector<uint32_t> block_draws;  // IC: their numbers, four a block
};

namespace {

}  // namespace

void sample_stream_key::blocks(uint32_t k, const uint32_t* j, std::size_t count, uint32_t* out) const {
#if defined(__x86_64__)
    // Chosen here rather than by the loader: an ifunc resolver runs before
    // sanitizer runtimes are up.
    static const bool avx2 = draw_isa_supported(draw_isa::avx2);
    if (avx2) return philox_lanes_avx2(key_.v[0], key_.v[1], k, j, count, out);
#endif
    philox_lanes_portable(key_.v[0], key_.v[1], k, j, count, out);
}

void use_counter_stream(model_state& model, uint32_t seed) {
    model.stream = sample_stream::counter;
    model.stream_seed = seed;
}

sample_stream_key next_sample_stream(run_context& ctx, const model_state& model) {
    return sample_stream_key(model.stream_seed, ctx.next_estimate++);
}

namespace {

#if defined(__x86_64__)
// The keep tests of c <= 32 edges whose limits are their targets' (by[t]):
// 16 lanes a step, the limits gathered, unsigned compares.
__attribute__((target("avx512f"))) uint32_t keep_bits_by_target(const uint32_t* d, const uint32_t* target,
                                                                  const uint32_t* by, uint32_t c) {
    uint32_t keep = 0;
    for (uint32_t i = 0; i < c; i += 16) {
        const uint32_t left = c - i;
        const __mmask16 lanes = (__mmask16)(left >= 16 ? 0xffffu : (1u << left) - 1);
        const __m512i t = _mm512_maskz_loadu_epi32(lanes, target + i);
        const __m512i lim = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), lanes, t, by, 4);
        const __m512i x = _mm512_maskz_loadu_epi32(lanes, d + i);
        keep |= (uint32_t)_mm512_mask_cmplt_epu32_mask(lanes, x, lim) << i;
    }
    return keep;
}
#endif

// The keep limits of a sample's edges, and the keep tests of up to 32 of
// them from their numbers d: a limit per edge (the state's own), one per
// target (gathered), or one for every edge.
struct limits_by_edge {
    const uint32_t* lim;
    uint32_t bits(const uint32_t* d, uint32_t e, uint32_t c) const { return keep_bits(d, lim + e, 0, false, c); }
    void prefetch(uint32_t a) const { __builtin_prefetch(lim + a); }
};
struct limits_by_target {
    const uint32_t* by;
    const uint32_t* target;
    bool gather;  // the vector unit's gathers
    uint32_t bits(const uint32_t* d, uint32_t e, uint32_t c) const {
#if defined(__x86_64__)
        if (gather) return keep_bits_by_target(d, target + e, by, c);
#endif
        uint32_t lim[32];
        const uint32_t n = c < 32 ? c : 32;  // c <= 32 always; said so the compiler sees the bound
        for (uint32_t i = 0; i < n; ++i) lim[i] = by[target[e + i]];
        return keep_bits(d, lim, 0, false, n);
    }
    void prefetch(uint32_t) const {}
};
struct one_limit {
    uint32_t limit;
    uint32_t bits(const uint32_t* d, uint32_t, uint32_t c) const { return keep_bits(d, nullptr, limit, true, c); }
    void prefetch(uint32_t) const {}
};

template <typename Limits>
int ic_reach(lazy_workspace& ws, const model_state& model, Limits limits, const sample_stream_key& s, uint32_t k,
             const seed_list& seeds, uint64_t* kept) {
    const graph_store& g = model.graph;
    const std::size_t n = (std::size_t)g.size;
    int* queue = ws.queue.fit(n + 1 + (std::size_t)std::max(seeds.size(), 0));
    uint8_t* marked = ws.marked.fit(n ? n : 1, true);
    int rear = queue_seeds(seeds, queue, [marked](int v) { marked[v] = 1; });
    const uint32_t* off = g.off.data();
    const uint32_t* target = g.target.data();
    uint64_t kept_n = 0;
    // Under a deadline a batch stays within a round (a wave of the queue).
    uint32_t rounds = model.deadline;
    const bool bounded = rounds != NO_DEADLINE;
    int sta = 0, wave_end = 0;
    while (sta != rear) {
        if (bounded && sta == wave_end) {
            if (rounds-- == 0) break;
            wave_end = rear;
        }
        const int last = bounded ? wave_end : rear;
        // The blocks of the next queued vertices' edge runs (one block holds
        // four consecutive edge records), until a batch is full.
        int stop = sta;
        std::size_t nb = 0;
        while (stop != last && nb < BATCH_BLOCKS) {
            if (stop + 8 < last) __builtin_prefetch(off + queue[stop + 8]);
            const int u = queue[stop++];
            const uint32_t a = off[u], b = off[u + 1];
            if (a == b) continue;
            // The run is read once the batch's numbers are drawn.
            __builtin_prefetch(target + a);
            limits.prefetch(a);
            const uint32_t j0 = a >> 2, j1 = (b - 1) >> 2;
            if (ws.block_ids.size() < nb + (j1 - j0 + 1)) ws.block_ids.resize(nb + (j1 - j0 + 1) + BATCH_BLOCKS);
            for (uint32_t j = j0; j <= j1; ++j) ws.block_ids[nb++] = j;
        }
        // Room for the keep tests' reads past the last run.
        if (ws.block_draws.size() < 4 * nb + 4) ws.block_draws.resize(4 * ws.block_ids.size() + 4);
        s.blocks(k, ws.block_ids.data(), nb, ws.block_draws.data());
        // Their edges, in queue order: each examined once.
        const uint32_t* d = ws.block_draws.data();
        for (; sta != stop; ++sta) {
            const int u = queue[sta];
            const uint32_t a = off[u], b = off[u + 1];
            if (a == b) continue;
            const uint32_t* du = d + (a & 3u);  // the number of edge a
            // The keep tests of up to 32 edges as bits, then only the kept
            // edges: which ones are kept is random, so branches on it would
            // mispredict.
            for (uint32_t e = a; e < b; e += 32) {
                const uint32_t c = std::min<uint32_t>(32, b - e);
                uint32_t keep = limits.bits(du + (e - a), e, c);
                for (; keep != 0; keep &= keep - 1) {
                    ++kept_n;
                    const int t = (int)target[e + (uint32_t)__builtin_ctz(keep)];
                    const int fresh = 1 - (int)marked[t];
                    marked[t] = 1;
                    queue[rear] = t;
                    rear += fresh;
                }
            }
            d += 4 * (((b - 1) >> 2) - (a >> 2) + 1);
        }
    }
    for (int q = 0; q < rear; ++q) marked[queue[q]] = 0;
    *kept = kept_n;
    return rear;
}

// Chosen here rather than by the loader: an ifunc resolver runs before
// sanitizer runtimes are up.
const bool AVX512_GATHER = draw_isa_supported(draw_isa::avx512);

int ic_reach(lazy_workspace& ws, const model_state& model, const sample_stream_key& s, uint32_t k,
             const seed_list& seeds, uint64_t* kept) {
    using form = edge_param<uint32_t>::form;
    const edge_param<uint32_t>& p = model.keep;
    const graph_store& g = model.graph;
    if (p.kind == form::per_edge) return ic_reach(ws, model, limits_by_edge{p.per_edge.data()}, s, k, seeds, kept);
    if (p.kind == form::by_in_degree)
        return ic_reach(ws, model, limits_by_target{p.by_target.data(), g.target.data(), AVX512_GATHER}, s, k, seeds,
                        kept);
    return ic_reach(ws, model, one_limit{p.same}, s, k, seeds, kept);
}

}  // namespace

lazy_workspace& lazy_scratch(run_context& ctx) { return ctx.scratch<lazy_workspace>(); }

int lazy_ic_reach(lazy_workspace& ws, const model_state& model, const sample_stream_key& s, uint32_t k,
                  const seed_list& seeds, uint64_t* kept) {
    return ic_reach(ws, model, s, k, seeds, kept);
}

int lazy_ic_reach(run_context& ctx, const model_state& model, const sample_stream_key& s, uint32_t k,
                  const seed_list& seeds, uint64_t* kept) {
    return ic_reach(ctx.scratch<lazy_workspace>(), model, s, k, seeds, kept);
}

int lazy_lt_reach(run_context& ctx, const model_state& model, const sample_stream_key& s, uint32_t k,
                  const seed_list& seeds) {
    const graph_store& g = model.graph;
    const std::size_t n = (std::size_t)g.size;
    lazy_workspace& ws = ctx.scratch<lazy_workspace>();
    int* queue = ws.queue.fit(n + 1 + (std::size_t)std::max(seeds.size(), 0));
    ws.slots.fit(n);
    // A vertex's threshold is drawn at its first touch.
    auto marks = marks_over(ws.slots, [&](int v) { return draw_to_unit(s.draw(k, (uint32_t)v)); });
    array_queue q{queue, (std::size_t)queue_seeds(seeds, queue, [&](int v) { ws.slots.activate(v); })};
    with_param(g, model.weight, [&](auto w) { propagate_thresholds<float>(g, q, 0, model.deadline, marks, w); });
    ws.slots.clear();
    return (int)q.size();
}

void lazy_sample_spreads(run_context& ctx, const model_state& model, const seed_list& seeds, int sample_n,
                         std::vector<int>& counts) {
    const diffusion_model& m = model.diffusion;
    model_operation(m, m.lazy_sample_spreads, "sampling on the counter-based stream")(ctx, model, seeds, sample_n,
                                                                                      counts);
}

void draw_live_edge_graph_lazy(run_context& ctx, const model_state& model, const sample_stream_key& s, uint32_t k,
                               graph_store& sample) {
    const graph_store& g = model.graph;
    with_param(g, model.keep, [&](auto keep) {
        r123::Philox4x32::ctr_type b = s.block(k, 0);
        keep_rows(ctx, g, sample, [&](uint32_t e) {
            if ((e & 3) == 0) b = s.block(k, e >> 2);
            return b.v[e & 3] < keep(e);
        });
    });
}

void draw_thresholds_lazy(const sample_stream_key& s, uint32_t k, int n, float* thr) {
    for (int j = 0; 4 * j < n; ++j) {
        const r123::Philox4x32::ctr_type b = s.block(k, (uint32_t)j);
        for (int i = 0; i < 4 && 4 * j + i < n; ++i) thr[4 * j + i] = draw_to_unit(b.v[i]);
    }
}

uint64_t lazy_keep_bits(const graph_store& g, const edge_param<uint32_t>& keep, const sample_stream_key& s, uint32_t k,
                        std::vector<uint32_t>& draws, uint64_t* bits) {
    constexpr uint32_t BATCH = 64;  // blocks, 4 records each: 4 words of bits
    uint32_t j[BATCH];
    if (draws.size() < 4 * BATCH) draws.resize(4 * BATCH);
    uint32_t* d = draws.data();
    const uint64_t m = g.m(), words = keep_words(m);
    return with_param(g, keep, [&](auto limit) {
        uint64_t kept = 0;
        for (uint64_t w0 = 0; w0 < words; w0 += 4) {
            const uint64_t e0 = w0 * 64, blocks = std::min<uint64_t>(BATCH, (m - e0 + 3) / 4);
            for (uint32_t i = 0; i < blocks; ++i) j[i] = (uint32_t)(e0 / 4) + i;
            s.blocks(k, j, blocks, d);
            const uint64_t last = std::min<uint64_t>(words, w0 + 4);
            for (uint64_t w = w0; w < last; ++w) {
                uint64_t word = 0;
                const uint64_t from = w * 64, to = std::min<uint64_t>(m, from + 64);
                for (uint64_t e = from; e < to; ++e) word |= (uint64_t)(d[e - e0] < limit(e)) << (e - from);
                bits[w] = word;
                kept += (uint64_t)__builtin_popcountll(word);
            }
        }
        return kept;
    });
}

}  // namespace quenor
