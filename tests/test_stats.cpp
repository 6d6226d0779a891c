#include <gtest/gtest.h>

#include "test_util.h"

#include <cmath>
#include <cstdio>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/accounting.h"
#include "models/evaluation.h"

namespace {

// The definition the fast path must reproduce: one rounding per addition.
float naive_add(float v, double delta, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) v = (float)((double)v + delta);
    return v;
}

void reset_stats() { sta_v = {0.0f, 0.0f, 0.0f}; }

}  // namespace

TEST(Accounting, SingleChargesAndCreditsRoundOnceToFloat) {
    struct row {
        float start;
        bool is_charge;
        uint32_t bytes;
        float expect;
    } rows[] = {
        {67108864.0f, true, 12, 67108880.0f},   // 2^26 + 12 is a tie: rounds to even, +16
        {67108880.0f, false, 12, 67108864.0f},  // and back to 2^26
        {16777215.0f, true, 1, 16777216.0f},    // below 2^24 every integer is exact
        {16777216.0f, true, 1, 16777216.0f},    // 2^24 + 1: tie, stays on the even value
        {16777216.0f, true, 3, 16777220.0f},    // 2^24 + 3: tie, up to the even value
        {0.0f, true, 4294967295u, 4294967296.0f},  // the count is unsigned, not -1
        {0.0f, false, 4294967295u, -4294967296.0f},
        {5.0f, false, 12, -7.0f},  // no clamping at zero
    };
    for (const row& r : rows) {
        reset_stats();
        sta_v.memory_v = r.start;
        if (r.is_charge) charge(r.bytes); else credit(r.bytes);
        EXPECT_EQ(sta_v.memory_v, r.expect) << r.start << (r.is_charge ? " + " : " - ") << r.bytes;
        EXPECT_EQ(sta_v.memory_max, 0.0f) << "a charge alone never moves the peak";
    }
}

TEST(Accounting, PeakCheckIsStrict) {
    struct row {
        float counter, peak, expect;
    } rows[] = {
        {108.0f, 84.0f, 108.0f},
        {84.0f, 108.0f, 108.0f},
        {108.0f, 108.0f, 108.0f},
        {-12.0f, 0.0f, 0.0f},
    };
    for (const row& r : rows) {
        sta_v = {0.0f, r.peak, r.counter};
        peak_check();
        EXPECT_EQ(sta_v.memory_max, r.expect) << r.counter << " vs " << r.peak;
    }
    // Equal values compare equal even when their bits differ: a "greater or
    // equal" test would copy the negative zero over the peak.
    sta_v = {0.0f, 0.0f, -0.0f};
    peak_check();
    EXPECT_FALSE(std::signbit(sta_v.memory_max));
}

// Regression rows: each one crosses a power of two where the rounding step
// changes (found with the randomised comparison below).
TEST(Accounting, RepeatedAddAcrossAPowerOfTwo) {
    // Two equal probe steps are a steady step only when they lie in one
    // binade: from the binade below, +8 runs past 2^27 (which absorbs it) or
    // +24 keeps going where the new binade steps by 16 and 32.
    struct row {
        float start;
        double delta;
        uint64_t count;
    } rows[] = {
        {134217448.0f, 8, 1335},    // stops at 2^27; the fast path gives 134228128
        {134217696.0f, 24, 1000},   // 2^27 - 32
        {67108824.0f, 12, 4275},    // charge_repeat(12, ...) over 2^26
        {-134217680.0f, -8, 1511},  // the same below zero
        {67108864.0f, 12, 1},       // the single tie of the 2^26 example
        {67108880.0f, -12, 1},
        {134217760.0f, -8, 5000},   // shrinking through 2^27 (no fault known)
    };
    for (const row& r : rows) {
        EXPECT_EQ(repeated_add(r.start, r.delta, r.count), naive_add(r.start, r.delta, r.count))
            << std::setprecision(1) << std::fixed << "start " << r.start << " delta " << r.delta
            << " count " << r.count;
    }
}

// The fast path against the loop over many random starts: near every power of
// two from 2^24 to 2^31 (the rounding step doubles there), anywhere between,
// below 2^24, negative, with counts up to millions.
TEST(Accounting, RepeatedAddEqualsTheLoopOfSingleAdditions) {
    std::mt19937_64 rng(20240611);
    const double deltas[] = {8, 12, 16, 24.0 * 1 + 12, 24.0 * 7 + 12, 24.0 * 1000 + 12, 24.0 * 700000 + 12};
    std::string report;
    int cases = 0, mismatches = 0;
    for (double d : deltas) {
        for (double delta : {d, -d}) {
            int here = 0;
            std::string first;
            for (int t = 0; t < 300; ++t) {
                int e = 24 + (int)(rng() % 8);
                double p = std::ldexp(1.0, e);
                float v;
                switch (rng() % 4) {
                case 0:  // just below the power of two, steps of the finer grid
                    v = (float)(p - (double)(rng() % 4096) * std::ldexp(1.0, e - 24));
                    break;
                case 1:  // just above it, steps of the coarser grid
                    v = (float)(p + (double)(rng() % 4096) * std::ldexp(1.0, e - 23));
                    break;
                case 2:  // anywhere in the binade
                    v = (float)(p * (1.0 + (double)(rng() % 1000000) / 1e6));
                    break;
                default:  // small exact integers
                    v = (float)(rng() % (1u << 24));
                }
                if (rng() % 3 == 0) v = -v;
                uint64_t count = rng() % 50 == 0 ? rng() % 3000000 : rng() % 20000;
                float fast = repeated_add(v, delta, count);
                float slow = naive_add(v, delta, count);
                ++cases;
                if (fast != slow && here++ == 0) {
                    std::ostringstream s;
                    s.precision(1);
                    s << std::fixed << "start " << v << " count " << count << ": fast " << fast << ", loop " << slow;
                    first = s.str();
                }
            }
            mismatches += here;
            if (here) report += "delta " + std::to_string((long long)delta) + ": " + std::to_string(here) +
                                " mismatches, e.g. " + first + "\n";
        }
    }
    EXPECT_EQ(mismatches, 0) << "of " << cases << " cases:\n" << report;
}

TEST(Accounting, ChargeRepeatAndCreditRepeatMoveOnlyTheCounter) {
    struct row {
        float start;
        uint32_t bytes;
        uint64_t count;
        bool is_charge;
    } rows[] = {
        {0.0f, 12, 0, true},
        {16777000.0f, 12, 100000, true},
        {67108864.0f, 12, 1, true},
        {100000000.0f, 12, 1000000, false},
        {40.0f, 8, 3, false},
        {-5.0f, 16, 250000, false},
    };
    for (const row& r : rows) {
        sta_v = {0.0f, 7.0f, r.start};
        if (r.is_charge) charge_repeat(r.bytes, r.count); else credit_repeat(r.bytes, r.count);
        float fast = sta_v.memory_v;
        sta_v = {0.0f, 7.0f, r.start};
        for (uint64_t i = 0; i < r.count; ++i) {
            if (r.is_charge) charge(r.bytes); else credit(r.bytes);
        }
        EXPECT_EQ(fast, sta_v.memory_v) << r.start << " " << r.bytes << " x " << r.count;
        EXPECT_EQ(sta_v.memory_max, 7.0f);
    }
}

TEST(CpuTime, DifferenceOfSecondsAndMicroseconds) {
    struct row {
        long s0, us0, s1, us1;
        const char* printed;
    } rows[] = {
        {0, 900000, 1, 100000, "0.200000"},  // negative microsecond difference
        {3, 250000, 3, 250000, "0.000000"},  // within one tick of the clock
        {0, 0, 12, 999999, "12.999999"},
    };
    for (const row& r : rows) {
        rusage a{}, b{};
        a.ru_utime.tv_sec = r.s0;
        a.ru_utime.tv_usec = r.us0;
        b.ru_utime.tv_sec = r.s1;
        b.ru_utime.tv_usec = r.us1;
        // The system times go to the other output only.
        a.ru_stime.tv_sec = 5;
        b.ru_stime.tv_sec = 7;
        b.ru_stime.tv_usec = 500000;
        float user = -1, sys = -1;
        usage_seconds(&a, &b, &user, &sys);
        double expect = (double)(r.s1 - r.s0) + (double)(r.us1 - r.us0) * 1e-6;
        EXPECT_EQ(user, (float)expect);
        EXPECT_EQ(sys, 2.5f);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%f", (double)user);
        EXPECT_STREQ(buf, r.printed);
    }
}

// Student's t quantiles against the tables, from one degree of freedom (the
// Cauchy's, in closed form) to many, where they meet the normal's.
TEST(Quantiles, StudentTAgainstTheTables) {
    const std::pair<int, double> table[] = {{1, 12.7062047362}, {2, 4.30265272975}, {3, 3.18244630528},
                                            {5, 2.57058183564}, {19, 2.09302405441}, {29, 2.04522964213},
                                            {100, 1.98397151852}, {5000, 1.96043855169}};
    for (const auto& [nu, t] : table) EXPECT_NEAR(student_t_quantile(0.975, nu), t, 1e-8 * t) << nu;
    EXPECT_NEAR(student_t_quantile(0.025, 29), -2.04522964213, 1e-8);
    EXPECT_NEAR(student_t_quantile(0.95, 10), 1.81246112281, 1e-8);
    EXPECT_NEAR(student_t_quantile(0.975, 1000000), normal_quantile(0.975), 1e-5);
}
