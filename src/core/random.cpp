#include "core/random.h"

#include <cstring>
#include <vector>

namespace quenor {

rng_t rng_seeded(uint32_t seed) {
    // srandom_r: a Lehmer sequence fills the 31 words, computed with the C
    // library's 32-bit Schrage steps, then 310 draws are discarded.
    int32_t r[344];
    int32_t word = (int32_t)(seed == 0 ? 1u : seed);
    r[0] = word;
    for (int i = 1; i < 31; ++i) {
        int32_t hi = word / 127773, lo = word % 127773;
        word = 16807 * lo - 2836 * hi;
        if (word < 0) word += 2147483647;
        r[i] = word;
    }
    for (int i = 31; i < 34; ++i) r[i] = r[i - 31];
    for (int i = 34; i < 344; ++i) r[i] = (int32_t)((uint32_t)r[i - 31] + (uint32_t)r[i - 3]);
    rng_t g;
    std::memcpy(g.hist, r + 344 - 31, sizeof g.hist);
    return g;
}

void rng_skip(rng_t& g, uint64_t k) {
    rng_generate(g, k, [](uint64_t, uint32_t) {});
}

namespace {

struct step_matrix {
    uint32_t a[31][31];
};

step_matrix multiply(const step_matrix& x, const step_matrix& y) {
    step_matrix r;
    for (int i = 0; i < 31; ++i)
        for (int j = 0; j < 31; ++j) {
            uint32_t s = 0;
            for (int k = 0; k < 31; ++k) s += x.a[i][k] * y.a[k][j];
            r.a[i][j] = s;
        }
    return r;
}

// powers[j] = A^(2^j), where hist' = A hist is one step of the recurrence.
const std::vector<step_matrix>& step_powers() {
    static const std::vector<step_matrix> powers = [] {
        step_matrix a{};
        for (int i = 0; i < 30; ++i) a.a[i][i + 1] = 1;
        a.a[30][0] = 1;
        a.a[30][28] = 1;
        std::vector<step_matrix> p{a};
        for (int j = 1; j < 64; ++j) p.push_back(multiply(p.back(), p.back()));
        return p;
    }();
    return powers;
}

}  // namespace

void rng_jump(rng_t& g, uint64_t k) {
    if (k < 8192) {
        rng_skip(g, k);
        return;
    }
    const std::vector<step_matrix>& powers = step_powers();
    for (int j = 0; k; ++j, k >>= 1) {
        if (!(k & 1)) continue;
        uint32_t v[31];
        for (int i = 0; i < 31; ++i) {
            uint32_t s = 0;
            for (int c = 0; c < 31; ++c) s += powers[(size_t)j].a[i][c] * g.hist[c];
            v[i] = s;
        }
        std::memcpy(g.hist, v, sizeof v);
    }
}

float rand_f(rng_t& g, float min_v, float max_v) {
    if (min_v > max_v) return 0;
    float rand_v = draw_to_unit((uint32_t)rng_next(g));
    return (float)(((double)max_v - (double)min_v) * (double)rand_v + (double)min_v);
}

int rand_i(rng_t& g, int min_v, int max_v, bool* illegal) {
    if (max_v < min_v) {
        if (illegal) *illegal = true;
        return 0;
    }
    if (max_v == min_v) return min_v;
    uint32_t r = (uint32_t)rng_next(g);
    uint32_t span = (uint32_t)((int64_t)max_v - (int64_t)min_v + 1);
    return (int)((int64_t)min_v + (int64_t)(span == 0 ? r : r % span));
}

uint32_t keep_limit(float w) {
    // draw_to_unit is non-decreasing, so the kept draws form a prefix.
    if (!(draw_to_unit(0) <= w)) return 0;
    uint32_t lo = 0, hi = 2147483647u;  // lo is kept
    if (draw_to_unit(hi) <= w) return 2147483648u;
    while (hi - lo > 1) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (draw_to_unit(mid) <= w) lo = mid; else hi = mid;
    }
    return lo + 1;
}

}  // namespace quenor
