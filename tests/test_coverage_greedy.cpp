#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

#include "algorithms/coverage_greedy.h"
#include "core/run_context.h"
#include "models/rr_sets.h"

using namespace quenor;

namespace {

struct collection_shape {
    const char* name;
    int n;     // nodes of the graph
    int pool;  // members drawn from this many nodes spread over 0 .. n-1
    int sets;
    int max_size;
};

rr_collection random_collection(const collection_shape& c, std::mt19937& gen) {
    std::vector<int> pool;
    for (int i = 0; i < c.pool; ++i) pool.push_back((int)(gen() % (unsigned)c.n));
    rr_collection R;
    for (int s = 0; s < c.sets; ++s) {
        const int size = 1 + (int)(gen() % (unsigned)c.max_size);
        std::vector<int> members;
        for (int tries = 0; (int)members.size() < size && tries < 8 * size; ++tries) {
            const int v = pool[gen() % pool.size()];
            if (std::find(members.begin(), members.end(), v) == members.end()) members.push_back(v);
        }
        R.ids.insert(R.ids.end(), members.begin(), members.end());
        R.off.push_back(R.ids.size());
    }
    return R;
}

// Each node's sets not yet covered, counted afresh.
std::vector<uint64_t> recount_gains(const rr_collection& R, const std::vector<char>& covered, int n) {
    std::vector<uint64_t> gain((size_t)n, 0);
    for (uint64_t s = 0; s < R.count(); ++s)
        if (!covered[s])
            for (uint64_t k = R.off[s]; k < R.off[s + 1]; ++k) ++gain[(size_t)R.ids[k]];
    return gain;
}

uint64_t sum_of_largest(std::vector<uint64_t> gain, int k) {
    std::sort(gain.begin(), gain.end(), std::greater<uint64_t>());
    uint64_t sum = 0;
    for (int i = 0; i < k && i < (int)gain.size(); ++i) sum += gain[(size_t)i];
    return sum;
}

// The greedy by recount: at each prefix its coverage and gains, then the
// lowest node of the largest gain, until no node gains.
struct recounted_prefix {
    uint64_t covered;
    std::vector<uint64_t> gain;
    int pick;  // -1 after the last
};
std::vector<recounted_prefix> recounted_greedy(const rr_collection& R, int n) {
    std::vector<char> covered(R.count(), 0);
    std::vector<recounted_prefix> out;
    uint64_t total = 0;
    for (;;) {
        std::vector<uint64_t> gain = recount_gains(R, covered, n);
        const int best = (int)(std::max_element(gain.begin(), gain.end()) - gain.begin());
        const int pick = gain[(size_t)best] > 0 ? best : -1;
        out.push_back({total, gain, pick});
        if (pick < 0) return out;
        for (uint64_t s = 0; s < R.count(); ++s) {
            const auto first = R.ids.begin() + (std::ptrdiff_t)R.off[s], last = R.ids.begin() + (std::ptrdiff_t)R.off[s + 1];
            if (!covered[s] && std::find(first, last, pick) != last) covered[s] = 1, ++total;
        }
    }
}

}  // namespace

// Every pick, every sum of the k largest gains and OPIM-C's bound of the
// greedy against the recount, on collections with many equal counts, the
// same sets repeated, sets that several picks cover, and a few nodes of a
// large graph. One greedy serves every collection in turn, as a worker of
// asti reuses its own.
TEST(CoverageGreedy, PicksGainsAndBoundMatchAFullRecount) {
    const collection_shape shapes[] = {
        {"no sets", 100, 10, 0, 1},
        {"one-node sets of a few nodes: ties", 1000, 12, 200, 1},
        {"the same few sets again and again", 40, 4, 60, 3},
        {"overlapping sets over most of a small graph", 30, 30, 80, 6},
        {"a few nodes of a large graph", 1 << 14, 50, 120, 5},
    };
    const int ks[] = {0, 1, 2, 3, 7, 1000};
    coverage_greedy greedy(1 << 14);
    std::mt19937 gen(11);
    for (const collection_shape& shape : shapes) {
        for (int trial = 0; trial < 10; ++trial) {
            const rr_collection R = random_collection(shape, gen);
            const std::vector<recounted_prefix> want = recounted_greedy(R, shape.n);
            greedy.start(R, coverage_greedy::gains::tracked);
            for (size_t p = 0; p < want.size(); ++p) {
                for (int k : ks)
                    ASSERT_EQ(greedy.best_gain(k), sum_of_largest(want[p].gain, k))
                        << shape.name << " trial " << trial << " prefix " << p << " k " << k;
                ASSERT_EQ(greedy.next(), want[p].pick) << shape.name << " trial " << trial << " prefix " << p;
                if (want[p].pick >= 0) {
                    ASSERT_EQ(greedy.covered(), want[p + 1].covered) << shape.name << " trial " << trial;
                }
            }
            EXPECT_EQ(greedy.next(), -1) << shape.name;
            for (int k : ks) {
                uint64_t bound = UINT64_MAX;
                for (size_t p = 0; p < want.size() && p <= (size_t)k; ++p)
                    bound = std::min(bound, want[p].covered + sum_of_largest(want[p].gain, k));
                std::vector<int> picks;
                std::vector<uint64_t> covered;
                greedy.start(R, coverage_greedy::gains::tracked);
                EXPECT_EQ(pick_with_upper_bound(greedy, k, picks, covered), bound)
                    << shape.name << " trial " << trial << " k " << k;
                ASSERT_EQ(picks.size(), std::min<size_t>((size_t)k, want.size() - 1)) << shape.name;
                for (size_t i = 0; i < picks.size(); ++i) {
                    EXPECT_EQ(picks[i], want[i].pick) << shape.name;
                    EXPECT_EQ(covered[i], want[i + 1].covered) << shape.name;
                }
            }
        }
    }
}

namespace {

// Each node's sets, in increasing order, as R holds them or as an index
// gives them (its parts in turn), with a check that every entry's local id
// names its node.
std::vector<std::vector<uint32_t>> sets_by_node(const rr_collection& R, int n) {
    std::vector<std::vector<uint32_t>> sets((size_t)n);
    for (uint64_t s = 0; s < R.count(); ++s)
        for (uint64_t k = R.off[s]; k < R.off[s + 1]; ++k) sets[(size_t)R.ids[k]].push_back((uint32_t)s);
    return sets;
}
std::vector<std::vector<uint32_t>> sets_by_node(const coverage_index& ix, const rr_collection& R, int n) {
    std::vector<std::vector<uint32_t>> sets((size_t)n);
    EXPECT_EQ(ix.local.size(), R.ids.size());
    for (size_t k = 0; k < ix.local.size() && k < R.ids.size(); ++k)
        if (ix.node[ix.local[k]] != R.ids[k]) {
            ADD_FAILURE() << "entry " << k << " names node " << ix.node[ix.local[k]] << ", not " << R.ids[k];
            break;
        }
    for (size_t u = 0; u < ix.node.size(); ++u) {
        std::vector<uint32_t>& of = sets[(size_t)ix.node[u]];
        EXPECT_TRUE(of.empty()) << "node " << ix.node[u] << " has two local ids";
        for (size_t i = 0; i < ix.used_parts; ++i) {
            const coverage_index::part& part = ix.parts[i];
            if (u < part.nodes()) of.insert(of.end(), part.sets.begin() + (std::ptrdiff_t)part.off[u], part.sets.begin() + (std::ptrdiff_t)part.off[u + 1]);
        }
        EXPECT_EQ(ix.sets_of[u], of.size()) << "node " << ix.node[u];
    }
    return sets;
}

// R's first `sets` sets appended to `into`.
void append_sets(const rr_collection& R, uint64_t sets, rr_collection& into) {
    for (uint64_t s = into.count(); s < sets; ++s) {
        into.ids.insert(into.ids.end(), R.ids.begin() + (std::ptrdiff_t)R.off[s], R.ids.begin() + (std::ptrdiff_t)R.off[s + 1]);
        into.off.push_back(into.ids.size());
    }
}

}  // namespace

// The index extended as its collection grows, on one thread and on
// several (where a large graph's is built anew in blocks of nodes sorted
// apart), gives each node the sets that hold it, as does the greedy's pick
// order: on collections of a few hubs of a large graph (blocks of very
// unequal size), spread over a large graph (many nearly empty blocks), most
// of a small graph, and the highest and lowest ids; grown at once, by
// doubling as the rounds of ris do (the first steps too small for the
// blocks), and by one set and then the rest. One index serves every case
// in turn, as a greedy's is kept from one collection to the next.
TEST(CoverageGreedy, IndexGrownOnAnyThreadsGivesEachNodeItsSets) {
    const collection_shape shapes[] = {
        {"a few hubs of a large graph", 1 << 20, 40, 9000, 6},
        {"spread over a large graph", 1 << 21, 30000, 6000, 8},
        {"most of a small graph", 300, 300, 20000, 12},
    };
    struct growth {
        const char* name;
        std::vector<double> steps;  // shares of the sets after each extension
    };
    const growth growths[] = {
        {"at once", {1.0}},
        {"doubling", {1.0 / 64, 1.0 / 32, 1.0 / 16, 1.0 / 8, 0.25, 0.5, 1.0}},
        {"one set, then the rest", {0.0, 1.0}},
    };
    std::mt19937 gen(5);
    for (const collection_shape& shape : shapes) {
        rr_collection R = random_collection(shape, gen);
        R.ids.push_back(shape.n - 1);  // the last node in a set of its own, then node 0
        R.off.push_back(R.ids.size());
        R.ids.push_back(0);
        R.off.push_back(R.ids.size());
        ASSERT_GE(R.ids.size(), (size_t)1 << 14) << shape.name;  // the parallel build's least
        const std::vector<std::vector<uint32_t>> want = sets_by_node(R, shape.n);
        coverage_index ix(shape.n);
        coverage_greedy fresh(shape.n);
        fresh.start(R, coverage_greedy::gains::untracked);
        std::vector<int> want_picks;
        for (int v; (v = fresh.next()) >= 0;) want_picks.push_back(v);
        for (int threads : {1, 2, 3, 8}) {
            run_context ctx(threads);
            for (const growth& g : growths) {
                const std::string what = std::string(shape.name) + ", " + g.name + ", on " + std::to_string(threads);
                rr_collection grown;
                ix.clear();
                coverage_greedy greedy(shape.n);
                for (double share : g.steps) {
                    append_sets(R, std::max<uint64_t>(1, (uint64_t)(share * (double)R.count())), grown);
                    ix.extend(grown, &ctx);
                    greedy.start_grown(grown, coverage_greedy::gains::tracked, &ctx);
                }
                EXPECT_EQ(ix.sets_indexed, R.count()) << what;
                EXPECT_TRUE(sets_by_node(ix, grown, shape.n) == want) << what;
                std::vector<int> picks;
                for (int v; (v = greedy.next()) >= 0;) picks.push_back(v);
                EXPECT_EQ(picks, want_picks) << what;
            }
        }
    }
}
