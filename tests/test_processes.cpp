// Work split over several processes gives what one process gives: every
// result, the nominal memory figures and the generator's end state, for
// every algorithm, ris and the evaluation, whatever the threads per rank.
// The ranks are simulated by threads of this process, which exchange their
// blocks through shared memory in place of MPI.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "algorithms/ris.h"
#include "algorithms/algorithm_registry.h"
#include "core/errors.h"
#include "models/evaluation.h"
#include "models/model_registry.h"
#include "test_util.h"

namespace {

// What the ranks of one simulated job share.
struct rank_hub {
    explicit rank_hub(int ranks) : buffers((size_t)ranks), failures((size_t)ranks) {}
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;
    uint64_t generation = 0;
    std::vector<char*> buffers;
    std::vector<std::string> failures;

    void barrier() {
        std::unique_lock<std::mutex> lock(m);
        const uint64_t gen = generation;
        if (++arrived == (int)buffers.size()) {
            arrived = 0;
            ++generation;
            cv.notify_all();
            return;
        }
        // Ranks that took different paths never meet again: fail loudly
        // rather than hang.
        if (!cv.wait_for(lock, std::chrono::seconds(120), [&] { return generation != gen; })) {
            std::fputs("simulated ranks diverged: one waited two minutes at a gather\n", stderr);
            std::abort();
        }
    }
};

class thread_rank final : public process_group {
public:
    thread_rank(rank_hub& hub, int rank) : hub_(hub), rank_(rank) {}
    int rank() const override { return rank_; }
    int size() const override { return (int)hub_.buffers.size(); }
    void all_gather(char* buffer, const uint64_t* offsets) override {
        hub_.buffers[(size_t)rank_] = buffer;
        hub_.barrier();
        for (int q = 0; q < size(); ++q)
            if (q != rank_ && offsets[q + 1] > offsets[q])
                std::memcpy(buffer + offsets[q], hub_.buffers[(size_t)q] + offsets[q], offsets[q + 1] - offsets[q]);
        hub_.barrier();  // no rank reuses its buffer before every copy is made
    }
    std::string agree(const std::string& failure) override {
        hub_.failures[(size_t)rank_] = failure;
        hub_.barrier();
        std::string first;
        for (int q = 0; q < size() && first.empty(); ++q)
            if (!hub_.failures[(size_t)q].empty())
                first = "rank " + std::to_string(q) + " of " + std::to_string(size()) + ": " + hub_.failures[(size_t)q];
        hub_.barrier();
        return first;
    }

private:
    rank_hub& hub_;
    int rank_;
};

// Runs body on `ranks` simulated ranks, rank r with threads_of(r) threads,
// and returns what each reports.
std::vector<std::string> on_ranks(int ranks, int (*threads_of)(int),
                                  const std::function<std::string(run_context&)>& body) {
    rank_hub hub(ranks);
    std::vector<std::string> out((size_t)ranks);
    std::vector<std::thread> pool;
    for (int r = 0; r < ranks; ++r)
        pool.emplace_back([&, r] {
            thread_rank group(hub, r);
            run_context ctx(threads_of(r));
            ctx.set_processes(group);
            out[(size_t)r] = body(ctx);
        });
    for (std::thread& t : pool) t.join();
    return out;
}

std::string bits(const void* p, size_t n) {
    std::ostringstream s;
    for (size_t i = 0; i < n; ++i) s << std::hex << (int)static_cast<const unsigned char*>(p)[i];
    return s.str();
}

// Everything a run leaves that must not depend on how it was split.
std::string run_state(const run_context& ctx) {
    std::ostringstream s;
    s << std::hexfloat << " peak " << ctx.stats.memory_max << " now " << ctx.stats.memory_v << " rng "
      << bits(&ctx.rng, sizeof ctx.rng);
    return s.str();
}

std::string describe(const algorithm_result& r) {
    std::ostringstream s;
    s << std::hexfloat << r.seed_count << (r.target_reached ? " reached" : " short") << " seeds";
    for (int v : r.seeds) s << ' ' << v;
    s << " spread";
    for (float x : r.spread_after_each) s << ' ' << x;
    s << " per sample";
    for (float x : r.per_sample) s << ' ' << x;
    return s.str();
}

// A graph with a few hubs, IC weight 0.1, or LT weights 1/in-degree.
graph_t* hub_graph(int n, int m, unsigned seed, bool lt) {
    std::mt19937 gen(seed);
    std::vector<std::pair<int, int>> edges;
    for (int i = 0; i < m; ++i) {
        const int u = gen() % 4 == 0 ? (int)(gen() % 10) : (int)(gen() % (unsigned)n);
        edges.push_back({u, (int)(gen() % (unsigned)n)});
    }
    graph_t* g = graph_from_edges(n, edges, 0.1f);
    if (lt) {
        std::vector<int> indegree((size_t)n, 0);
        for (uint32_t t : g->target) ++indegree[t];
        for (uint64_t e = 0; e < g->m(); ++e) g->weight[e] = 1.0f / (float)indegree[g->target[e]];
    }
    return g;
}

int one_thread(int) { return 1; }
int mixed_threads(int rank) { return 1 + rank % 2; }
int three_threads(int) { return 3; }

// The same body on one plain process and on 2, 3 and 4 ranks with varied
// threads: every rank of every split must report what the plain run does.
void expect_split_invariant(const std::string& what, const std::function<std::string(run_context&)>& body) {
    run_context plain(1);
    const std::string want = body(plain);
    struct split {
        int ranks;
        int (*threads)(int);
    } splits[] = {{2, one_thread}, {3, mixed_threads}, {4, three_threads}};
    for (const split& s : splits) {
        const std::vector<std::string> got = on_ranks(s.ranks, s.threads, body);
        for (size_t r = 0; r < got.size(); ++r) EXPECT_EQ(want, got[r]) << what << ", rank " << r << " of " << s.ranks;
    }
}

}  // namespace

TEST(Processes, EveryAlgorithmGivesTheSameResultsSplitOverRanks) {
    // Sizes and samples large enough that the runner splits the plans: the
    // small graph with many samples splits each estimate (the CELF loop's
    // too), the large one algorithm 2's LT candidate scans.
    struct row {
        int alg;
        bool lt, large;
        int J, samples;
    } rows[] = {{1, false, false, 25, 1400}, {1, true, false, 25, 1400}, {2, false, true, 60, 24},
                {2, true, true, 30, 3},      {3, false, false, 30, 1400}, {4, true, false, 30, 1400},
                {5, false, false, 30, 1400}, {6, false, false, 3, 1400},  {7, false, true, 0, 60}};
    for (const row& w : rows) {
        std::unique_ptr<graph_t> g(w.large ? hub_graph(2000, 10000, 5, w.lt) : hub_graph(150, 1500, 7, w.lt));
        const model_state model = state_over(*g, w.lt ? lt_model() : ic_model());
        const selection_problem p{model, w.J, w.samples};
        const algorithm_row* a = builtin_algorithms().find(w.alg);
        ASSERT_NE(a, nullptr);
        expect_split_invariant(std::string(a->name) + (w.lt ? " lt" : " ic"), [&](run_context& ctx) {
            ctx.rng = rng_seeded(3);
            return describe(a->run(ctx, p)) + run_state(ctx);
        });
    }
}

// Few vertices and millions of parallel edges: the nominal counter passes
// 2^26, so every replayed charge is rounded, and the logs that come back
// from the other ranks must round exactly as the plain run's.
TEST(Processes, GatheredAccountingAboveTwoToTheTwentySix) {
    const int n = 5, m = 5700000;
    std::vector<std::pair<int, int>> edges;
    edges.reserve((size_t)m);
    for (int i = 0; i < m; ++i) edges.push_back(i % 97 == 0 ? std::make_pair(4, 0) : std::make_pair(i % 4, i % 4 + 1));
    std::unique_ptr<graph_t> g(graph_from_edges(n, edges, 0.2f));
    // Samples of a model charge what they keep, which differs from one
    // sample to the next.
    for (int alg : {2, 7}) {
        const model_state model = state_over(*g, ic_model());
        const selection_problem p{model, 4, 3};
        const algorithm_row* a = builtin_algorithms().find(alg);
        expect_split_invariant(a->name, [&](run_context& ctx) {
            ctx.rng = rng_seeded(1);
            ctx.acct.charge(12u * (uint32_t)m);  // as a loaded graph of this size is charged
            const std::string r = describe(a->run(ctx, p)) + run_state(ctx);
            EXPECT_GT(ctx.stats.memory_max, 67108864.0f);
            return r;
        });
    }
}

TEST(Processes, RisAndEvaluationGiveTheSameResultsSplitOverRanks) {
    for (bool lt : {false, true}) {
        std::unique_ptr<graph_t> g(hub_graph(2000, 10000, 9, lt));
        const model_state model = state_over(*g, lt ? lt_model() : ic_model());
        expect_split_invariant(lt ? "ris lt" : "ris ic", [&](run_context& ctx) {
            ris_options o;
            o.random_seed = 4;
            const ris_result r = seed_minimization_ris(ctx, selection_problem{model, 200, 0}, o);
            std::ostringstream s;
            s << std::hexfloat << describe(r.result) << " lb " << r.lower_bound;
            for (const ris_round& x : r.rounds) s << " round " << x.theta << ' ' << x.rr_bytes << ' ' << x.estimate;
            return s.str() + run_state(ctx);
        });
        seed_list seeds;
        seeds.ids = {0, 1, 2, 500};
        expect_split_invariant(lt ? "evaluate lt" : "evaluate ic", [&](run_context& ctx) {
            ctx.rng = rng_seeded(8);
            const spread_statistics st = evaluate_seed_set(ctx, model, seeds, 3000, 0.95);
            std::ostringstream s;
            s << std::hexfloat << st.total << ' ' << st.min << ' ' << st.max << ' ' << st.stddev << ' ' << st.estimate;
            return s.str() + run_state(ctx);
        });
    }
}

// Blocks of uneven size, one of them empty, arrive in rank order.
TEST(Processes, GatheredBytesComeInRankOrder) {
    const std::vector<std::string> got = on_ranks(3, one_thread, [](run_context& ctx) {
        const int r = ctx.processes().rank();
        const std::vector<char> mine = r == 1 ? std::vector<char>() : std::vector<char>((size_t)(r + 2), (char)('a' + r));
        std::vector<uint64_t> offsets;
        const std::vector<char> all = gather_bytes(ctx.processes(), mine, offsets);
        std::ostringstream s;
        s << std::string(all.begin(), all.end());
        for (uint64_t o : offsets) s << ' ' << o;
        return s.str();
    });
    for (const std::string& s : got) EXPECT_EQ(s, "aacccc 0 2 2 6");
}

TEST(Processes, AgreementNamesTheLowestFailingRank) {
    const std::vector<std::string> got = on_ranks(4, one_thread, [](run_context& ctx) {
        const int r = ctx.processes().rank();
        const std::string failed = ctx.processes().agree(r >= 2 ? "cannot open g" + std::to_string(r) + ".txt\n" : "");
        const std::string none = ctx.processes().agree("");
        return failed + "|" + none;
    });
    for (const std::string& s : got) EXPECT_EQ(s, "rank 2 of 4: cannot open g2.txt\n|");
    EXPECT_EQ(single_process().agree("bad\n"), "bad\n");
}

// A log sent to another process replays to the same figures.
TEST(Processes, AccountingLogsSurviveTheirBytes) {
    accounting_log log;
    accounting rec(&log);
    rec.charge(12);
    rec.charge_repeat(4000000000u, 5);
    rec.peak_check();
    rec.charge_pulses(70000, (uint64_t)1 << 40);
    rec.credit_repeat(12, 3);
    rec.credit(0);
    std::vector<char> bytes;
    append_log_bytes(log, bytes);
    EXPECT_LT(bytes.size(), log.events.size() * sizeof(acct_event));
    const accounting_log back = log_from_bytes(bytes.data(), bytes.size());
    ASSERT_EQ(back.events.size(), log.events.size());
    sta_t a{0, 0, 0}, b{0, 0, 0};
    accounting(&a).replay(log);
    accounting(&b).replay(back);
    EXPECT_EQ(a.memory_v, b.memory_v);
    EXPECT_EQ(a.memory_max, b.memory_max);
    for (const std::string& bad : {std::string("\x07\x01\x01", 3), std::string("\x00\x80", 2),
                                   std::string("\x00\xff\xff\xff\xff\x7f\x01", 7)})
        EXPECT_THROW(log_from_bytes(bad.data(), bad.size()), quenor::error) << bits(bad.data(), bad.size());
}
