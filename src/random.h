// The C library's additive lagged-Fibonacci generator (rand() of glibc,
// never seeded), as an explicit state object, and rand_f / rand_i on top.
#pragma once
#include <cstdint>

// r[i] = r[i-31] + r[i-3] (mod 2^32); a draw is r >> 1. `hist` holds the
// last 31 values of r, oldest first.
struct rng_t {
    uint32_t hist[31];
};

// The generator in its default (unseeded) state.
rng_t rng_default();

// The one generator of the process; every draw of the system comes from it.
extern rng_t g_rng;

inline uint32_t rng_next_raw(rng_t& g) {
    uint32_t v = g.hist[0] + g.hist[28];
    for (int i = 0; i < 30; ++i) g.hist[i] = g.hist[i + 1];
    g.hist[30] = v;
    return v;
}

// One draw in 0..2147483647, as rand() returns it.
inline int rng_next(rng_t& g) { return (int)(rng_next_raw(g) >> 1); }

// The next `k` draws into out[0..k) (values as rand() returns them).
void rng_fill(rng_t& g, uint32_t* out, uint64_t k);

// Advances the generator by `k` draws without producing them.
void rng_skip(rng_t& g, uint64_t k);

float rand_f(float min_v, float max_v);
int rand_i(int min_v, int max_v);

// rand_f(0, 1) for a given draw.
inline float draw_to_unit(uint32_t draw) { return (float)((double)draw / 2147483648.0); }

// The number of draws x with draw_to_unit(x) <= w: an edge of weight w is kept
// by a draw x exactly when x < keep_limit(w).
uint32_t keep_limit(float w);
