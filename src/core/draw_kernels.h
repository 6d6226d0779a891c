// Block draws of the generator at machine speed: the numbers of a block
// written out, or turned straight into one keep bit per edge. Vector paths
// (AVX2, AVX-512) are picked at run time and give exactly the numbers the
// scalar recurrence gives.
#pragma once
#include <cstdint>

#include "core/random.h"

namespace quenor {

enum class draw_isa { portable, avx2, avx512 };

// Whether this machine (and this build) can run a path.
bool draw_isa_supported(draw_isa isa);
// The fastest path this machine supports.
draw_isa best_draw_isa();

// The words of keep bits that a block of m edges needs.
inline uint64_t keep_words(uint64_t m) { return (m + 63) / 64; }

// The next m draws, x_0 .. x_{m-1}, as keep bits: bit e of the block (bit
// e % 64 of bits[e / 64]) is set when x_e < lim[e]. Writes keep_words(m)
// words, the unused high bits of the last one clear, and returns how many
// bits are set.
uint64_t rng_keep_bits(rng_t& g, uint64_t m, const uint32_t* lim, uint64_t* bits);
uint64_t rng_keep_bits(draw_isa isa, rng_t& g, uint64_t m, const uint32_t* lim, uint64_t* bits);

// rng_fill on a given path.
void rng_fill(draw_isa isa, rng_t& g, uint32_t* out, uint64_t k);

}  // namespace quenor
