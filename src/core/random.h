// The C library's additive lagged-Fibonacci generator (rand() of glibc), as
// an explicit state object, and rand_f / rand_i on top.
#pragma once
#include <cstdint>

namespace quenor {

// r[i] = r[i-31] + r[i-3] (mod 2^32); a draw is r >> 1. `hist` holds the
// last 31 values of r, oldest first.
struct rng_t {
    uint32_t hist[31];
};

// The generator after srand(seed) (seed 0 acts as 1, as in the C library).
rng_t rng_seeded(uint32_t seed);
// The generator in its default (unseeded) state: the same as srand(1).
inline rng_t rng_default() { return rng_seeded(1); }

inline uint32_t rng_next_raw(rng_t& g) {
    uint32_t v = g.hist[0] + g.hist[28];
    for (int i = 0; i < 30; ++i) g.hist[i] = g.hist[i + 1];
    g.hist[30] = v;
    return v;
}

// One draw in 0..2147483647, as rand() returns it.
inline int rng_next(rng_t& g) { return (int)(rng_next_raw(g) >> 1); }

// Runs the next `k` draws through sink(i, draw), i = 0..k-1, in order.
// The recurrence r[i] = r[i-31] + r[i-3] runs as three interleaved chains
// held in registers, over a window of the last 31 values.
template <typename Sink>
inline void rng_generate(rng_t& g, uint64_t k, Sink sink) {
    constexpr uint64_t CHUNK = 3 * 1024;
    uint32_t buf[31 + CHUNK];
    for (int i = 0; i < 31; ++i) buf[i] = g.hist[i];
    uint64_t done = 0;
    while (done < k) {
        uint64_t c = k - done < CHUNK ? k - done : CHUNK;
        uint32_t a = buf[28], b = buf[29], d = buf[30];
        uint64_t i = 0;
        for (; i + 3 <= c; i += 3) {
            a += buf[i];
            b += buf[i + 1];
            d += buf[i + 2];
            buf[i + 31] = a;
            buf[i + 32] = b;
            buf[i + 33] = d;
            sink(done + i, a >> 1);
            sink(done + i + 1, b >> 1);
            sink(done + i + 2, d >> 1);
        }
        for (; i < c; ++i) {
            uint32_t v = buf[i] + buf[i + 28];
            buf[i + 31] = v;
            sink(done + i, v >> 1);
        }
        for (int j = 0; j < 31; ++j) buf[j] = buf[c + (uint64_t)j];
        done += c;
    }
    for (int i = 0; i < 31; ++i) g.hist[i] = buf[i];
}

// The next `k` draws into out[0..k) (values as rand() returns them), on the
// fastest vector path of the machine (core/draw_kernels.h).
void rng_fill(rng_t& g, uint32_t* out, uint64_t k);

// Advances the generator by `k` draws without producing them, one by one.
void rng_skip(rng_t& g, uint64_t k);

// Advances the generator by `k` draws in O(log k) steps: the recurrence is
// linear over the integers mod 2^32, so k steps are a product with the k-th
// power of its 31x31 step matrix.
void rng_jump(rng_t& g, uint64_t k);

// A uniform single-precision number in [min_v, max_v] from one draw; 0
// without drawing when the range is reversed.
float rand_f(rng_t& g, float min_v, float max_v);
// A uniform integer in [min_v, max_v] from one draw (none when the range
// holds one value). A reversed range draws nothing, returns 0 and sets
// *illegal when given.
int rand_i(rng_t& g, int min_v, int max_v, bool* illegal = nullptr);

// rand_f(0, 1) for a given draw.
inline float draw_to_unit(uint32_t draw) { return (float)((double)draw / 2147483648.0); }

// The number of draws x with draw_to_unit(x) <= w: an edge of weight w is kept
// by a draw x exactly when x < keep_limit(w).
uint32_t keep_limit(float w);

}  // namespace quenor
