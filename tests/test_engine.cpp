// The run context and the thread pool: runs in one process are independent,
// a failure on a worker thread reaches the caller, and a run that runs out of
// memory on its workers ends with its message.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "cli/experiment.h"
#include "core/errors.h"
#include "core/run_context.h"
#include "models/sample_runner.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

std::string random_graph_file(int n, int m, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s = std::to_string(n) + "  " + std::to_string(m) + "\n";
    for (int i = 0; i < m; ++i) s += std::to_string(gen() % (unsigned)n) + "  " + std::to_string(gen() % (unsigned)n) + "\n";
    return s;
}

struct run_files {
    std::string out, quenor, peak;
};

// One experiment run inside this process, in dir.
run_files run_here(const fs::path& dir) {
    const fs::path saved = fs::current_path();
    fs::current_path(dir);
    run_files r;
    r.out = capture_stdout([] { run_experiment(3); });
    fs::current_path(saved);
    r.quenor = read_file(dir / "quenor.txt");
    const std::string stat = read_file(dir / "statistic.txt");
    r.peak = stat.substr(stat.find('\n') + 1);
    return r;
}

}  // namespace

TEST(Engine, TwoRunsInOneProcessEqualTwoProcesses) {
    scratch_dir d;
    write_file(d.path / "g.txt", random_graph_file(1000, 2500, 3));
    for (const char* cfg : {"g.txt 1000 2500 550 20 0.5 3 1\n", "g.txt 1000 2500 40 8 0.5 1 2\n"}) {
        write_file(d.path / "config.txt", cfg);
        const run_files first = run_here(d.path), second = run_here(d.path);
        run_result process = run_quenor(d.path, {"1"});
        ASSERT_EQ(process.status, 0) << process.err;
        EXPECT_EQ(first.out, process.out) << cfg;
        EXPECT_EQ(second.out, process.out) << cfg;
        EXPECT_EQ(first.quenor, read_file(d.path / "quenor.txt")) << cfg;
        EXPECT_EQ(second.quenor, first.quenor) << cfg;
        EXPECT_EQ(second.peak, first.peak) << cfg;
    }
}

TEST(Engine, ContextsShareNothing) {
    run_context a(2), b(2);
    rand_f(a.rng, 0, 1);
    a.acct.charge(100);
    EXPECT_EQ(b.stats.memory_v, 0.0f);
    rng_t fresh = rng_default();
    EXPECT_EQ(std::vector<uint32_t>(b.rng.hist, b.rng.hist + 31), std::vector<uint32_t>(fresh.hist, fresh.hist + 31));
    a.scratch<std::vector<int>>().push_back(1);
    EXPECT_TRUE(b.scratch<std::vector<int>>().empty());
}

TEST(Engine, ATaskFailureReachesTheCallerAfterTheOthersStop) {
    run_context ctx(6);
    for (int round = 0; round < 5; ++round) {
        std::atomic<int> started{0};
        try {
            ctx.parallel_for(1000, [&](int i, int) {
                ++started;
                if (i == 37 || i == 500) throw std::runtime_error("item " + std::to_string(i));
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            });
            FAIL() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "item 37");  // the lowest failing item
        }
        EXPECT_LT(started.load(), 500);  // items after the failure were not started
        // The pool is usable again.
        std::atomic<int> sum{0};
        ctx.parallel_for(100, [&](int i, int) { sum += i; });
        EXPECT_EQ(sum.load(), 4950);
    }
}

TEST(Engine, RunnerPassesAnItemFailureOn) {
    run_context ctx(4);
    const work_plan plan{64, 10, 1u << 20};
    EXPECT_THROW(run_work_items(ctx, plan,
                                [](run_context& task, int k) {
                                    for (int i = 0; i < 10; ++i) rng_next(task.rng);
                                    if (k == 40) throw std::bad_alloc();
                                }),
                 std::bad_alloc);
}

TEST(Engine, RunnerItemsDrawFromTheirOwnPlaces) {
    // Item k's draws are the k-th block of the stream whatever the threads
    // and however costly the items (a few chunks per thread, or up to one
    // chunk per item for long plans).
    for (uint64_t cost : {uint64_t(1) << 20, uint64_t(1) << 28, uint64_t(1) << 36}) {
        for (int threads : {1, 3, 8}) {
            SCOPED_TRACE(cost);
            run_context ctx(threads);
            std::vector<int> first(200);
            run_work_items(ctx, work_plan{200, 7, cost}, [&](run_context& task, int k) {
                first[(size_t)k] = rng_next(task.rng);
                for (int i = 1; i < 7; ++i) rng_next(task.rng);
                task.acct.charge(12);
                task.acct.peak_check();
            });
            rng_t serial = rng_default();
            for (int k = 0; k < 200; ++k) {
                EXPECT_EQ(first[(size_t)k], rng_next(serial)) << threads << " " << k;
                for (int i = 1; i < 7; ++i) rng_next(serial);
            }
            EXPECT_EQ(std::vector<uint32_t>(ctx.rng.hist, ctx.rng.hist + 31),
                      std::vector<uint32_t>(serial.hist, serial.hist + 31));
            EXPECT_EQ(ctx.stats.memory_v, 2400.0f);
            EXPECT_EQ(ctx.stats.memory_max, 2400.0f);
        }
    }
}

#ifndef QUENOR_SANITIZE
// A graph of six million vertices loads within the cap, but no worker's
// sample and condensation fit: the run must end with the message and status
// 1 on any number of threads, never a crash.
TEST(Engine, OutOfMemoryOnWorkerThreadsEndsTheRun) {
    scratch_dir d;
    write_file(d.path / "g.txt", "6000000 4\n0 1\n1 2\n2 3\n3 0\n");
    write_file(d.path / "config.txt", "g.txt 6000000 4 0 16 0.5 7 1\n");
    for (int threads : {1, 4, 8}) {
        run_result r = run_quenor(d.path, {"1"}, "ulimit -v 150000 && OMP_NUM_THREADS=" + std::to_string(threads));
        EXPECT_EQ(r.status, 1) << threads << r.err;
        EXPECT_EQ(r.err, "Not enough memory for this run.\n") << threads;
        EXPECT_EQ(r.out, "\nFull Influence Coverage.\n") << threads;  // loaded, then failed in the samples
        EXPECT_EQ(read_file(d.path / "quenor.txt"), "") << threads;
    }
}
#endif
