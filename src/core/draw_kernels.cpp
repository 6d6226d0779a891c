#include "core/draw_kernels.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quenor {

namespace {

constexpr uint64_t CHUNK = 2048;  // a multiple of 64: chunks start at a fresh word of bits

// Without vectors: the recurrence's three interleaved register chains.
uint64_t portable_path(rng_t& g, uint64_t m, const uint32_t* lim, uint64_t* bits, uint32_t* out) {
    if (out) {
        rng_generate(g, m, [out](uint64_t i, uint32_t draw) { out[i] = draw; });
        return 0;
    }
    // A chunk of draws at a time, then its bits from the buffer.
    uint32_t buf[CHUNK];
    uint64_t kept = 0;
    for (uint64_t done = 0; done < m;) {
        const uint64_t c = m - done < CHUNK ? m - done : CHUNK;
        rng_generate(g, c, [&buf](uint64_t i, uint32_t draw) { buf[i] = draw; });
        for (uint64_t b = 0; b < c; b += 64) {
            const uint64_t len = c - b < 64 ? c - b : 64;
            uint8_t keep[64] = {};
            for (uint64_t j = 0; j < len; ++j) keep[j] = buf[b + j] < lim[done + b + j];
            uint64_t word = 0;
            for (int q = 0; q < 8; ++q) {  // the low bits of 8 bytes into one byte
                uint64_t x = 0;
                for (int i = 0; i < 8; ++i) x |= (uint64_t)keep[8 * q + i] << (8 * i);
                word |= ((x * 0x0102040810204080ull) >> 56) << (8 * q);
            }
            bits[(done + b) / 64] = word;
            kept += (uint64_t)__builtin_popcountll(word);
        }
        done += c;
    }
    return kept;
}

#if defined(__x86_64__)

// The recurrence r[i] = r[i-31] + r[i-3], with r[i-3] and then r[i-6], ...
// substituted by the recurrence itself, reads only values at least 8 back:
//   r[i] = r[i-9] + r[i-31] + r[i-34] + r[i-37],
// or at least 16 back:
//   r[i] = r[i-18] + r[i-31] + r[i-34] + r[i-37] + r[i-40] + r[i-43] + r[i-46],
// so 8 or 16 consecutive values come out of one vector sum.
//
// A block runs through a window: the HIST values before the current chunk,
// then the chunk's values.
constexpr int HIST = 48;

struct window {
    alignas(64) uint32_t r[HIST + CHUNK];
};

// The generator's 31 values, and the 17 before them: a value 31 back is
// r[i-31] = r[i] - r[i-3] (mod 2^32).
void window_open(const rng_t& g, window& w) {
    for (int j = 0; j < 31; ++j) w.r[HIST - 31 + j] = g.hist[j];
    for (int k = HIST - 32; k >= 0; --k) w.r[k] = w.r[k + 31] - w.r[k + 28];
}

// Moves the last HIST values of a chunk of c in front of the next one.
void window_slide(window& w, uint64_t c) { std::memmove(w.r, w.r + c, sizeof(uint32_t) * HIST); }

void window_close(const window& w, rng_t& g) {
    for (int j = 0; j < 31; ++j) g.hist[j] = w.r[HIST - 31 + j];
}

// Values [from, to) of the chunk one at a time; in keep mode their bits
// (positions from .. to-1 of the chunk) are returned, shifted to from % 64.
uint64_t scalar_span(window& w, uint64_t from, uint64_t to, const uint32_t* lim, uint32_t* out) {
    uint32_t* r = w.r + HIST;
    uint64_t word = 0;
    for (uint64_t i = from; i < to; ++i) {
        uint32_t* p = r + i;
        uint32_t v = p[-31] + p[-3];
        *p = v;
        if (out) out[i] = v >> 1;
        else word |= (uint64_t)((v >> 1) < lim[i]) << (i & 63);
    }
    return word;
}

// The chunk loop of the vector paths: block(w, full, lim, out, bits) makes
// the first `full` values of a chunk (a multiple of 64) and their bits or
// draws; the rest of a chunk goes one value at a time.
template <typename Block>
uint64_t run_chunks(rng_t& g, uint64_t m, const uint32_t* lim, uint64_t* bits, uint32_t* out, Block block) {
    window w;
    window_open(g, w);
    uint64_t kept = 0;
    for (uint64_t done = 0; done < m;) {
        const uint64_t c = m - done < CHUNK ? m - done : CHUNK;
        const uint64_t full = c & ~(uint64_t)63;
        kept += block(w, full, lim ? lim + done : nullptr, out ? out + done : nullptr, bits ? bits + done / 64 : nullptr);
        if (full < c) {
            uint64_t word = scalar_span(w, full, c, lim ? lim + done : nullptr, out ? out + done : nullptr);
            if (bits) {
                bits[(done + full) / 64] = word;
                kept += (uint64_t)__builtin_popcountll(word);
            }
        }
        window_slide(w, c);
        done += c;
    }
    window_close(w, g);
    return kept;
}

// AVX2, 8 values a step: r[i-9] from the two previous steps' registers,
// the older terms loaded from the window.
__attribute__((target("avx2,popcnt"))) inline __m256i avx2_lag9(__m256i prev, __m256i prev2) {
    // [prev2[7], prev[0..6]]
    __m256i mid = _mm256_permute2x128_si256(prev2, prev, 0x21);
    return _mm256_alignr_epi8(prev, mid, 12);
}

__attribute__((target("avx2,popcnt"))) uint64_t avx2_block(window& w, uint64_t full, const uint32_t* lim,
                                                          uint32_t* out, uint64_t* bits) {
    uint32_t* r = w.r + HIST;
    __m256i a = _mm256_load_si256((const __m256i*)(r - 8)), b = _mm256_load_si256((const __m256i*)(r - 16));
    const __m256i one = _mm256_set1_epi32(1);
    uint64_t kept = 0;
    for (uint64_t base = 0; base < full; base += 64) {
        uint64_t word = 0;
        for (int s = 0; s < 8; ++s) {
            const uint64_t i = base + 8 * (uint64_t)s;
            const uint32_t* p = r + i;
            __m256i old = _mm256_add_epi32(_mm256_loadu_si256((const __m256i*)(p - 31)),
                                           _mm256_add_epi32(_mm256_loadu_si256((const __m256i*)(p - 34)),
                                                            _mm256_loadu_si256((const __m256i*)(p - 37))));
            __m256i v = _mm256_add_epi32(old, avx2_lag9(a, b));
            _mm256_store_si256((__m256i*)(r + i), v);
            b = a;
            a = v;
            __m256i d = _mm256_srli_epi32(v, 1);
            if (out) {
                _mm256_storeu_si256((__m256i*)(out + i), d);
                continue;
            }
            // d < L  <=>  (int32)(L - 1) >= d: d is below 2^31, and L = 0 gives -1.
            __m256i lm1 = _mm256_sub_epi32(_mm256_loadu_si256((const __m256i*)(lim + i)), one);
            uint32_t drop = (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(d, lm1)));
            word |= (uint64_t)(~drop & 0xffu) << (8 * s);
        }
        if (bits) {
            bits[base / 64] = word;
            kept += (uint64_t)_mm_popcnt_u64(word);
        }
    }
    return kept;
}

// The unmasked forms of these two leave the lanes "undefined", which GCC 12
// reports as maybe uninitialised; the all-lanes masked forms are the same
// instructions.
constexpr __mmask16 ALL16 = 0xffff;
#define align16(hi, lo, k) _mm512_maskz_alignr_epi32(ALL16, hi, lo, k)

// AVX-512, 16 values a step, every term an alignment of the last three
// steps' registers.
__attribute__((target("avx512f,avx512bw,popcnt"))) uint64_t avx512_block(window& w, uint64_t full,
                                                                        const uint32_t* lim, uint32_t* out,
                                                                        uint64_t* bits) {
    uint32_t* r = w.r + HIST;
    __m512i a = _mm512_load_si512(r - 16), b = _mm512_load_si512(r - 32), c = _mm512_load_si512(r - 48);
    uint64_t kept = 0;
    for (uint64_t base = 0; base < full; base += 64) {
        uint64_t word = 0;
        for (int s = 0; s < 4; ++s) {
            const uint64_t i = base + 16 * (uint64_t)s;
            // Lags 34..46 read only the older steps b and c, off the critical path.
            __m512i old = _mm512_add_epi32(
                _mm512_add_epi32(align16(b, c, 14), align16(b, c, 11)),
                _mm512_add_epi32(align16(b, c, 8),
                                 _mm512_add_epi32(align16(b, c, 5), align16(b, c, 2))));
            __m512i recent = _mm512_add_epi32(align16(a, b, 14), align16(a, b, 1));
            __m512i v = _mm512_add_epi32(old, recent);
            _mm512_store_si512(r + i, v);
            c = b;
            b = a;
            a = v;
            __m512i d = _mm512_maskz_srli_epi32(ALL16, v, 1);
            if (out) {
                _mm512_storeu_si512(out + i, d);
                continue;
            }
            __mmask16 keep = _mm512_cmplt_epu32_mask(d, _mm512_loadu_si512(lim + i));
            word |= (uint64_t)keep << (16 * s);
        }
        if (bits) {
            bits[base / 64] = word;
            kept += (uint64_t)_mm_popcnt_u64(word);
        }
    }
    return kept;
}

#undef align16

#endif

uint64_t run_path(draw_isa isa, rng_t& g, uint64_t m, const uint32_t* lim, uint64_t* bits, uint32_t* out) {
#if defined(__x86_64__)
    if (isa == draw_isa::avx512) return run_chunks(g, m, lim, bits, out, avx512_block);
    if (isa == draw_isa::avx2) return run_chunks(g, m, lim, bits, out, avx2_block);
#endif
    (void)isa;
    return portable_path(g, m, lim, bits, out);
}

}  // namespace

bool draw_isa_supported(draw_isa isa) {
    switch (isa) {
        case draw_isa::portable:
            return true;
#if defined(__x86_64__)
        case draw_isa::avx2:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
        case draw_isa::avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("popcnt");
#endif
        default:
            return false;
    }
}

draw_isa best_draw_isa() {
    static const draw_isa best = draw_isa_supported(draw_isa::avx512) ? draw_isa::avx512
                                 : draw_isa_supported(draw_isa::avx2) ? draw_isa::avx2
                                                                      : draw_isa::portable;
    return best;
}

uint64_t rng_keep_bits(draw_isa isa, rng_t& g, uint64_t m, const uint32_t* lim, uint64_t* bits) {
    return run_path(isa, g, m, lim, bits, nullptr);
}

uint64_t rng_keep_bits(rng_t& g, uint64_t m, const uint32_t* lim, uint64_t* bits) {
    return run_path(best_draw_isa(), g, m, lim, bits, nullptr);
}

void rng_fill(draw_isa isa, rng_t& g, uint32_t* out, uint64_t k) { run_path(isa, g, k, nullptr, nullptr, out); }

void rng_fill(rng_t& g, uint32_t* out, uint64_t k) { run_path(best_draw_isa(), g, k, nullptr, nullptr, out); }

}  // namespace quenor
