#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/random.h"
#include "test_util.h"

TEST(Random, ReproducesTheCLibraryStream) {
    // std::rand() is never seeded in this process, as in the tool.
    rng_t g = rng_default();
    for (int i = 0; i < 3000000; ++i) ASSERT_EQ(rng_next(g), std::rand()) << "draw " << i;
}

TEST(Random, BlockFillAndSkipMatchSingleDraws) {
    rng_t a = rng_default(), b = rng_default(), c = rng_default();
    std::vector<uint32_t> block(10007);
    rng_fill(b, block.data(), block.size());
    for (uint32_t v : block) ASSERT_EQ((int)v, rng_next(a));
    rng_skip(c, 10007);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(rng_next(a), rng_next(c));
}

TEST(Random, UnitValuesAtTheBounds) {
    EXPECT_EQ(draw_to_unit(0), 0.0f);
    EXPECT_EQ(draw_to_unit(1u << 29), 0.25f);
    EXPECT_EQ(draw_to_unit(2147483648u - 64), 1.0f);
    EXPECT_EQ(draw_to_unit(2147483647u), 1.0f);
    EXPECT_LT(draw_to_unit(2147483648u - 65), 1.0f);
}

TEST(Random, ReversedAndSingleRangesDrawNothing) {
    g_rng = rng_default();
    EXPECT_EQ(rand_f(1, 0), 0.0f);
    EXPECT_EQ(rand_i(5, 5), 5);
    std::string err = capture_stderr([] { EXPECT_EQ(rand_i(3, 2), 0); });
    EXPECT_EQ(err, "The range [3, 2] is illegal.\n");
    rng_t fresh = rng_default();
    EXPECT_EQ(rand_i(0, 9), rng_next(fresh) % 10);  // nothing was consumed before
}

TEST(Random, KeepLimitIsTheExactBoundary) {
    for (float w : {0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 1.0f / 3, 1.0f / 12, 1.0f, 2.0f}) {
        uint32_t lim = keep_limit(w);
        if (lim > 0) {
            EXPECT_LE(draw_to_unit(lim - 1), w) << w;
        }
        if (lim < 2147483648u) {
            EXPECT_GT(draw_to_unit(lim), w) << w;
        }
    }
    // Draws up to 2^29 + 32 round to exactly 0.25 in single precision.
    EXPECT_EQ(keep_limit(0.25f), (1u << 29) + 33);
    EXPECT_EQ(keep_limit(1.0f), 2147483648u);
}

TEST(Random, JumpEqualsStepping) {
    rng_t base = rng_default();
    rng_skip(base, 12345);
    for (uint64_t k : {0ull, 1ull, 30ull, 31ull, 8191ull, 8192ull, 100000ull, 1234567ull, 9999991ull}) {
        rng_t a = base, b = base;
        rng_skip(a, k);
        rng_jump(b, k);
        ASSERT_EQ(std::memcmp(a.hist, b.hist, sizeof a.hist), 0) << k;
    }
    // Beyond 2^32: a jump of 2^33 + 5 equals two jumps of 2^32 and five steps,
    // and jumps compose in any split.
    rng_t a = base, b = base;
    rng_jump(a, (1ull << 33) + 5);
    rng_jump(b, 1ull << 32);
    rng_jump(b, 1ull << 32);
    rng_skip(b, 5);
    EXPECT_EQ(std::memcmp(a.hist, b.hist, sizeof a.hist), 0);
    rng_t c = base;
    rng_jump(c, 3000000000ull);
    rng_jump(c, (1ull << 33) + 5 - 3000000000ull);
    EXPECT_EQ(std::memcmp(a.hist, c.hist, sizeof a.hist), 0);
}

// rng_seeded(K) is the C library's stream after srand(K), for seeds of every
// kind: 0 (which acts as 1), small, large and above 2^31.
TEST(Random, SeededStreamsAreTheCLibrarys) {
    for (uint32_t seed : {0u, 1u, 2u, 7u, 12345u, 2147483647u, 2147483653u, 4294967295u}) {
        std::srand(seed);
        rng_t g = rng_seeded(seed);
        for (int i = 0; i < 5000; ++i) ASSERT_EQ(rng_next(g), std::rand()) << seed << " draw " << i;
    }
}
