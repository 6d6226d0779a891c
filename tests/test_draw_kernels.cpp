// The vector draw paths against the one-at-a-time recurrence: the same
// numbers, the same keep decisions, the same generator state afterwards.
#include <gtest/gtest.h>

#include <vector>

#include "core/draw_kernels.h"
#include "core/random.h"

using namespace quenor;

namespace {

std::vector<draw_isa> supported_paths() {
    std::vector<draw_isa> paths;
    for (draw_isa isa : {draw_isa::portable, draw_isa::avx2, draw_isa::avx512})
        if (draw_isa_supported(isa)) paths.push_back(isa);
    return paths;
}

// Lengths around the 8- and 16-lane steps, the 64-bit words and the chunks.
const uint64_t LENGTHS[] = {0, 1, 3, 7, 8, 9, 15, 16, 17, 31, 47, 63, 64, 65, 127, 128, 129,
                            2047, 2048, 2049, 2111, 2112, 2113, 3 * 2048 + 70, 10007};

// Limits mixing the extremes (never, only draw 0, all but the top draw,
// always) with arbitrary ones.
std::vector<uint32_t> mixed_limits(uint64_t m, rng_t& src) {
    const uint32_t extremes[] = {0u, 1u, 2147483647u, 2147483648u};
    std::vector<uint32_t> lim(m);
    for (uint64_t e = 0; e < m; ++e) {
        uint32_t r = (uint32_t)rng_next(src);
        lim[e] = r % 3 == 0 ? extremes[(r >> 2) % 4] : (uint32_t)rng_next(src);
    }
    return lim;
}

// Generator states to start from: the default, part-way through a block,
// and 31 arbitrary values (every tuple is a state of the recurrence).
std::vector<rng_t> start_states() {
    std::vector<rng_t> states{rng_default()};
    rng_t midway = rng_seeded(77);
    rng_skip(midway, 5);
    states.push_back(midway);
    rng_t any;
    for (int j = 0; j < 31; ++j) any.hist[j] = 0x9e3779b9u * (uint32_t)(j + 1) ^ 0xdeadbeefu;
    states.push_back(any);
    return states;
}

}  // namespace

TEST(DrawKernels, KeepBitsMatchTheRecurrenceOnEveryPath) {
    rng_t src = rng_seeded(2024);
    for (draw_isa isa : supported_paths())
        for (const rng_t& start : start_states())
            for (uint64_t m : LENGTHS) {
                SCOPED_TRACE(testing::Message() << "path " << (int)isa << ", m " << m);
                std::vector<uint32_t> lim = mixed_limits(m, src);
                rng_t ref = start, got = start;
                std::vector<uint64_t> want(keep_words(m), 0);
                uint64_t want_kept = 0;
                rng_generate(ref, m, [&](uint64_t e, uint32_t draw) {
                    if (draw < lim[e]) want[e / 64] |= 1ull << (e % 64), ++want_kept;
                });
                std::vector<uint64_t> bits(keep_words(m) + 1, ~0ull);  // one guard word
                EXPECT_EQ(rng_keep_bits(isa, got, m, lim.data(), bits.data()), want_kept);
                for (uint64_t w = 0; w < keep_words(m); ++w) ASSERT_EQ(bits[w], want[w]) << "word " << w;
                EXPECT_EQ(bits.back(), ~0ull) << "wrote past the block";
                for (int i = 0; i < 40; ++i) ASSERT_EQ(rng_next(got), rng_next(ref));
            }
}

TEST(DrawKernels, FillMatchesTheRecurrenceOnEveryPath) {
    for (draw_isa isa : supported_paths())
        for (const rng_t& start : start_states())
            for (uint64_t k : LENGTHS) {
                SCOPED_TRACE(testing::Message() << "path " << (int)isa << ", k " << k);
                rng_t ref = start, got = start;
                std::vector<uint32_t> out(k + 1, 7u);
                rng_fill(isa, got, out.data(), k);
                for (uint64_t i = 0; i < k; ++i) ASSERT_EQ((int)out[i], rng_next(ref)) << "draw " << i;
                EXPECT_EQ(out[k], 7u);
                for (int i = 0; i < 40; ++i) ASSERT_EQ(rng_next(got), rng_next(ref));
            }
}

TEST(DrawKernels, TheBestPathIsSupported) { EXPECT_TRUE(draw_isa_supported(best_draw_isa())); }
