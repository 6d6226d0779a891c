// A selection cut short keeps the seeds chosen so far: the cancel flag ends
// every selection loop between seeds with the first seeds of the full run;
// quenor-select turns the first SIGINT or SIGTERM into that flag and records
// the seeds as partial; a second signal ends the process at once; the sweep
// keeps the partial record of a run it stops.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>

#include "algorithms/algorithm_registry.h"
#include "cli/front_end.h"
#include "cli/select_command.h"
#include "dist/job.h"
#include "io/safe_output.h"
#include "test_util.h"

namespace {

// 40 nodes, 90 edges, each kept with probability 0.2.
std::unique_ptr<graph_t> random_graph() {
    std::mt19937 gen(17);
    std::vector<std::pair<int, int>> edges;
    for (int i = 0; i < 90; ++i) edges.push_back({(int)(gen() % 40), (int)(gen() % 40)});
    return std::unique_ptr<graph_t>(graph_from_edges(40, edges, 0.2f));
}

// Raises the flag at the `after`-th step of the selection loop's progress
// (budget mode: one step per seed), as a handler of SIGINT would.
class cancel_after : public event_sink {
public:
    cancel_after(std::atomic<bool>& flag, int after) : flag_(flag), after_(after) {}
    void progress_begin(const char* label, uint64_t) override {
        in_loop_ = std::strcmp(label, "seeds") == 0 || std::strcmp(label, "selection") == 0;
    }
    void progress_step(uint64_t) override {
        if (in_loop_ && ++steps_ == after_) flag_.store(true);
    }
    void progress_end() override { in_loop_ = false; }

private:
    std::atomic<bool>& flag_;
    int after_;
    int steps_ = 0;
    bool in_loop_ = false;
};

algorithm_result run_algorithm(const std::string& name, int budget, int J, int threads, int cancel_at) {
    const algorithm_row& row = *builtin_algorithms().find(name);
    std::unique_ptr<graph_t> g = random_graph();
    const model_state model = state_over(*g, ic_model());
    option_values options = default_options(row);
    if (budget > 0) options.set("budget", (uint64_t)budget);
    const selection_problem p{model, J, 32, 1, options};
    std::atomic<bool> flag{false};
    cancel_after sink(flag, cancel_at);
    run_context ctx(threads, &sink);
    ctx.rng = rng_seeded(5);
    if (cancel_at > 0) ctx.set_cancel_flag(&flag);
    return row.run(ctx, p);
}

// Cancelled after the third seed, every seed-by-seed loop ends with exactly
// the full run's first three seeds and estimates, marked interrupted, on
// one thread and on three.
TEST(Interruption, TheSeedsSoFarAreTheFullRunsFirstSeeds) {
    struct loop_case {
        std::string algorithm;
        int budget, J;
    };
    const loop_case cases[] = {{"greedy", 8, 0},     {"greedy", 0, 30},        {"random", 8, 0},
                               {"degree", 8, 0},     {"centrality", 8, 0},     {"static-greedy", 8, 0},
                               {"static-greedy", 0, 30}};
    for (const loop_case& c : cases)
        for (int threads : {1, 3}) {
            const std::string what = c.algorithm + (c.budget ? " budget" : " target") + " threads " +
                                     std::to_string(threads);
            const algorithm_result full = run_algorithm(c.algorithm, c.budget, c.J, threads, 0);
            ASSERT_GT(full.seeds.size(), 3u) << what;
            EXPECT_FALSE(full.interrupted) << what;
            const algorithm_result cut = run_algorithm(c.algorithm, c.budget, c.J, threads, 3);
            EXPECT_TRUE(cut.interrupted) << what;
            EXPECT_EQ(cut.seed_count, 3) << what;
            ASSERT_EQ(cut.seeds.size(), 3u) << what;
            EXPECT_EQ(cut.seeds, std::vector<int>(full.seeds.begin(), full.seeds.begin() + 3)) << what;
            EXPECT_EQ(cut.spread_after_each,
                      std::vector<float>(full.spread_after_each.begin(), full.spread_after_each.begin() + 3))
                << what;
            EXPECT_FALSE(cut.target_reached) << what;
        }
}

// A flag raised before the loop (during the first gains) ends the run with
// no seed rather than an error.
TEST(Interruption, BeforeTheFirstSeedNoSeedIsChosen) {
    const algorithm_row& row = *builtin_algorithms().find("brute-force");
    std::unique_ptr<graph_t> g = random_graph();
    const model_state model = state_over(*g, ic_model());
    option_values options = default_options(row);
    options.set("budget", (uint64_t)2);
    const selection_problem p{model, 0, 8, 1, options};
    std::atomic<bool> flag{true};
    run_context ctx(1);
    ctx.set_cancel_flag(&flag);
    const algorithm_result r = row.run(ctx, p);
    EXPECT_TRUE(r.interrupted);
    EXPECT_TRUE(r.seeds.empty());
}

// Every algorithm cancelled before its first seed ends without a seed, by
// its result or by run_cancelled, and frees what it held (the sanitizer
// build's leak check sees to the latter).
TEST(Interruption, EveryAlgorithmCancelledAtOnceEndsCleanly) {
    std::unique_ptr<graph_t> g = random_graph();
    const model_state model = state_over(*g, ic_model());
    for (const algorithm_row& row : builtin_algorithms()) {
        const selection_problem p{model, 10, 8, 1, default_options(row)};
        std::atomic<bool> flag{true};
        run_context ctx(2);
        ctx.set_cancel_flag(&flag);
        try {
            const algorithm_result r = row.run(ctx, p);
            EXPECT_TRUE(r.interrupted) << row.name;
            EXPECT_TRUE(r.seeds.empty()) << row.name;
        } catch (const run_cancelled&) {
        }
    }
}

// A test algorithm that takes nodes 0, 1, 2, ... and signals its own process
// after the third seed, as a user's Ctrl-C or the sweep's timeout would.
int signal_to_send = SIGINT;
algorithm_result signal_after_three(run_context& ctx, const selection_problem& p) {
    algorithm_result r;
    const spread_estimator estimate = monte_carlo_estimate(p);
    seed_list seeds;
    float spread = 0.0f;
    seed_loop loop(ctx, p);
    loop.run([&] {
        while (loop.go_on((int)r.seeds.size(), spread)) {
            seeds.ids.push_back((int)r.seeds.size());
            spread = estimate(ctx, seeds);
            r.seeds.push_back((int)r.seeds.size());
            r.spread_after_each.push_back(spread);
            loop.took((int)r.seeds.size(), spread);
            if (r.seeds.size() == 3) raise(signal_to_send);
        }
    });
    loop.finish(r, (int)r.seeds.size(), spread);
    return r;
}

const algorithm_registry& signalling_algorithms() {
    static const algorithm_registry r = [] {
        algorithm_registry x;
        algorithm_row row;
        row.name = "signal-after-three";
        row.run = signal_after_three;
        row.fills_spread_after_each = true;
        row.answers_budget = true;
        x.add(row);
        return x;
    }();
    return r;
}

// quenor-select's code path in this process with the signalling algorithm
// on a path of 13 nodes in `dir`; its status, standard error in `err`.
int select_in_process(const std::filesystem::path& dir, std::vector<std::string> extra, std::string& err) {
    std::string text;
    for (int i = 0; i < 12; ++i) text += std::to_string(i) + " " + std::to_string(i + 1) + "\n";
    write_file(dir / "g.txt", text);
    std::vector<std::string> args = {"quenor-select", "--graph", (dir / "g.txt").string(), "--model", "ic",
                                     "--probabilities", "uniform:0.5", "--samples", "16", "--algorithm",
                                     "signal-after-three", "--threads", "2"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int argc = (int)args.size();
    char** p = argv.data();
    job processes(argc, p);
    int status = -1;
    err = capture_stderr([&] {
        capture_stdout([&] {
            status = run_front_end([&] { return run_select(signalling_algorithms(), processes, argc, p); });
        });
    });
    return status;
}

// The first SIGINT or SIGTERM ends quenor-select's selection with the seeds
// so far: the record and --seeds-out hold them marked partial, standard
// error says so, and the status is 128 + the signal (130, 143).
TEST(Interruption, QuenorSelectRecordsTheSeedsSoFarOnASignal) {
    scratch_dir d;
    struct signal_case {
        int sig;
        std::string name;
        int status;
        std::vector<std::string> goal;
    };
    const signal_case cases[] = {{SIGINT, "SIGINT", 130, {"--budget", "8"}},
                                 {SIGTERM, "SIGTERM", 143, {"--target", "12"}}};
    for (const signal_case& c : cases) {
        signal_to_send = c.sig;
        const std::string json = (d.path / "rec.json").string(), seeds = (d.path / "seeds.txt").string();
        std::vector<std::string> extra = {"--json", json, "--seeds-out", seeds};
        extra.insert(extra.end(), c.goal.begin(), c.goal.end());
        std::string err;
        const int status = select_in_process(d.path, extra, err);
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_NE(err.find("interrupted after 3 seeds"), std::string::npos) << err;
        const nlohmann::json rec = nlohmann::json::parse(read_file(json));
        EXPECT_EQ(rec["partial"], true) << c.name;
        EXPECT_EQ(rec["partial_reason"], "interrupted") << c.name;
        EXPECT_EQ(rec["signal"], c.name);
        EXPECT_EQ(rec["seeds"], nlohmann::json::parse("[0, 1, 2]")) << c.name;
        EXPECT_EQ(rec["seed_count"], 3) << c.name;
        EXPECT_EQ(rec["spread_after_each"].size(), 3u) << c.name;
        const std::string lines = read_file(seeds);
        EXPECT_EQ(lines.substr(lines.find('\n') + 1), "0\n1\n2\n") << lines;
    }
}

// A signal that comes with the last seed leaves the result whole: the record
// is not partial, but the status still says the process was signalled.
TEST(Interruption, ASignalWithTheLastSeedKeepsTheRecordWholeAndTheStatus) {
    scratch_dir d;
    signal_to_send = SIGINT;
    const std::string json = (d.path / "rec.json").string();
    std::string err;
    const int status = select_in_process(d.path, {"--json", json, "--budget", "3"}, err);
    EXPECT_EQ(status, 130);
    EXPECT_NE(err.find("SIGINT came as the selection ended; the record is complete"), std::string::npos) << err;
    const nlohmann::json rec = nlohmann::json::parse(read_file(json));
    EXPECT_FALSE(rec.contains("partial"));
    EXPECT_EQ(rec["seeds"], nlohmann::json::parse("[0, 1, 2]"));
}

// With the flag set up, a second signal ends the process with that signal
// and its temporary files removed, as every signal did before.
TEST(Interruption, ASecondSignalEndsTheProcessAtOnce) {
    for (int sig : {SIGINT, SIGTERM}) {
        scratch_dir d;
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            static std::atomic<bool> flag{false};
            so_stop_on_signal(&flag);
            safe_output out;
            if (!so_open(out, (d.path / "out.txt").string())) _exit(2);
            raise(sig);
            if (!flag.load() || so_stop_signal() != sig) _exit(3);
            raise(sig);
            _exit(4);  // not reached: the second signal ends the process
        }
        int ws = 0;
        ASSERT_EQ(waitpid(pid, &ws, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(ws)) << "exit status " << (WIFEXITED(ws) ? WEXITSTATUS(ws) : -1);
        EXPECT_EQ(WTERMSIG(ws), sig);
        EXPECT_TRUE(std::filesystem::is_empty(d.path)) << "the temporary file stayed";
    }
}

}  // namespace

namespace {

// The quenor-select executable on a run too long to finish: whenever the
// SIGINT arrives, it exits 130 with a partial record whose seeds are those
// of an uninterrupted run with that many seeds as its budget.
TEST(Interruption, TheExecutableStopsOnSigintWithTheFirstSeeds) {
    scratch_dir d;
    std::mt19937 gen(23);
    std::string text;
    for (int i = 0; i < 15000; ++i) text += std::to_string(gen() % 3000) + " " + std::to_string(gen() % 3000) + "\n";
    write_file(d.path / "g.txt", text);
    const std::string graph = (d.path / "g.txt").string();
    std::vector<std::string> args = {QUENOR_SELECT_BIN, "--graph",   graph,    "--model", "ic", "--probabilities",
                                     "wc",              "--samples", "400",    "--algorithm", "greedy",
                                     "--threads",       "2",         "--json", (d.path / "cut.json").string(),
                                     "--seeds-out",     (d.path / "cut.seeds").string(), "--budget", "2990"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    // Any moment will do: what is recorded must hold whenever the signal
    // comes. One that comes while the graph still loads ends the process at
    // once (as documented), so on a slow machine the wait grows.
    int ws = 0;
    for (useconds_t wait = 1500000; wait <= 12000000; wait *= 2) {
        std::fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            signal(SIGINT, SIG_DFL);
            if (!std::freopen((d.path / "cut.out").c_str(), "w", stdout) ||
                !std::freopen((d.path / "cut.err").c_str(), "w", stderr))
                _exit(127);
            execv(argv[0], argv.data());
            _exit(127);
        }
        usleep(wait);
        kill(pid, SIGINT);
        ASSERT_EQ(waitpid(pid, &ws, 0), pid);
        if (!(WIFSIGNALED(ws) && WTERMSIG(ws) == SIGINT)) break;
    }
    ASSERT_TRUE(WIFEXITED(ws)) << "ended by signal " << WTERMSIG(ws);
    ASSERT_EQ(WEXITSTATUS(ws), 130) << read_file(d.path / "cut.err");
    const nlohmann::json cut = nlohmann::json::parse(read_file(d.path / "cut.json"));
    EXPECT_EQ(cut["partial"], true);
    EXPECT_EQ(cut["signal"], "SIGINT");
    const int n = cut["seed_count"].get<int>();
    EXPECT_EQ(cut["seeds"].size(), (size_t)n);
    EXPECT_LT(n, 2990);
    EXPECT_NE(read_file(d.path / "cut.err").find("interrupted after " + std::to_string(n) + " seeds"),
              std::string::npos);
    if (n == 0) return;  // stopped before the first seed: nothing to compare
    const run_result full = run_program(QUENOR_SELECT_BIN, d.path,
                                        {"--graph", "g.txt", "--model", "ic", "--probabilities", "wc", "--samples",
                                         "400", "--algorithm", "greedy", "--threads", "2", "--json", "full.json",
                                         "--seeds-out", "full.seeds", "--budget", std::to_string(n)});
    ASSERT_EQ(full.status, 0) << full.err;
    const nlohmann::json whole = nlohmann::json::parse(read_file(d.path / "full.json"));
    EXPECT_EQ(whole["seeds"], cut["seeds"]);
    EXPECT_EQ(whole["spread_after_each"], cut["spread_after_each"]);
    EXPECT_EQ(read_file(d.path / "full.seeds"), read_file(d.path / "cut.seeds"));
}

}  // namespace

namespace {

// Raises the flag once `after` realizations have finished, as a signal
// handler would.
class cancel_after_realizations : public event_sink {
public:
    cancel_after_realizations(std::atomic<bool>& flag, int after) : flag_(flag), after_(after) {}
    void progress_begin(const char* label, uint64_t) override { counting_ = std::strcmp(label, "realizations") == 0; }
    void progress_step(uint64_t steps) override {
        if (counting_ && (done_ += (int)steps) >= after_) flag_.store(true);
    }

private:
    std::atomic<bool>& flag_;
    int after_, done_ = 0;
    bool counting_ = false;
};

}  // namespace

// asti cancelled after three realizations on one thread keeps exactly
// those three, the same as the full run's first three, and says it was
// interrupted; the record marks them partial.
TEST(Interruption, AstiKeepsItsFinishedRealizations) {
    const algorithm_row& row = *builtin_algorithms().find("asti");
    std::unique_ptr<graph_t> g = random_graph();
    const model_state model = state_over(*g, ic_model());
    option_values options = default_options(row);
    options.set("realizations", (uint64_t)8);
    const selection_problem p{model, 12, 0, 3, options};
    auto worlds = [](const algorithm_result& r) {
        for (const detail_field& f : r.details.fields)
            if (f.key == "realizations") return f.objects;
        return std::vector<detail_object>();
    };
    run_context whole_ctx(1);
    const algorithm_result whole = row.run(whole_ctx, p);
    std::atomic<bool> flag{false};
    cancel_after_realizations sink(flag, 3);
    run_context ctx(1, &sink);
    ctx.set_cancel_flag(&flag);
    const algorithm_result cut = row.run(ctx, p);
    EXPECT_FALSE(whole.interrupted);
    EXPECT_TRUE(cut.interrupted);
    EXPECT_FALSE(cut.target_reached);
    const std::vector<detail_object> all = worlds(whole), kept = worlds(cut);
    ASSERT_EQ(all.size(), 8u);
    ASSERT_EQ(kept.size(), 3u);
    for (size_t i = 0; i < kept.size(); ++i)
        for (const char* key : {"realization", "seeds", "batch_of_each", "influenced_after_each_batch", "rr_sets"}) {
            auto field = [&](const detail_object& o) {
                for (const detail_field& f : o.fields)
                    if (f.key == key) return f;
                return detail_field{};
            };
            EXPECT_EQ(field(kept[i]).integer, field(all[i]).integer) << key;
            EXPECT_EQ(field(kept[i]).integers, field(all[i]).integers) << key;
        }
}

// One signal test per family of algorithms whose work is long between
// seeds: RR sets (ris) and adaptive batches (asti), on five users with an
// epsilon that would keep them sampling for hours. SIGTERM and SIGINT end
// each within moments with status 143 or 130 and a partial record (asti's
// realizations none of them finished). The Monte Carlo family is the
// executable test above.
TEST(Interruption, EveryFamilyStopsWithinItsBatchesOnASignal) {
    scratch_dir d;
    write_file(d.path / "five.txt", "5 4\n0 1\n1 2\n2 3\n3 4\n");
    struct family_case {
        const char* algorithm;
        int sig, status;
    };
    const family_case cases[] = {{"asti", SIGTERM, 143}, {"ris", SIGINT, 130}, {"asti", SIGINT, 130}};
    for (const family_case& c : cases) {
        SCOPED_TRACE(c.algorithm);
        const std::string json = (d.path / "rec.json").string(), seeds = (d.path / "seeds.txt").string();
        std::vector<std::string> args = {QUENOR_SELECT_BIN, "--graph", (d.path / "five.txt").string(), "--model", "ic",
                                         "--probabilities", "uniform:0.5", "--algorithm", c.algorithm, "--target", "3",
                                         "--epsilon", "1e-6", "--threads", "2", "--json", json, "--seeds-out", seeds};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        int ws = 0;
        for (useconds_t wait = 500000; wait <= 8000000; wait *= 2) {
            std::fflush(nullptr);
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                signal(c.sig, SIG_DFL);
                if (!std::freopen((d.path / "out").c_str(), "w", stdout) ||
                    !std::freopen((d.path / "err").c_str(), "w", stderr))
                    _exit(127);
                execv(argv[0], argv.data());
                _exit(127);
            }
            usleep(wait);
            kill(pid, c.sig);
            // The run must end by itself; after a minute it is stopped and fails.
            int waited = 0;
            while (waitpid(pid, &ws, WNOHANG) == 0 && waited < 600) usleep(100000), ++waited;
            if (waited == 600) {
                kill(pid, SIGKILL);
                waitpid(pid, &ws, 0);
                FAIL() << "the run went on after the signal";
            }
            if (!(WIFSIGNALED(ws) && WTERMSIG(ws) == c.sig)) break;  // else it came while loading
        }
        ASSERT_TRUE(WIFEXITED(ws)) << "ended by signal " << WTERMSIG(ws);
        EXPECT_EQ(WEXITSTATUS(ws), c.status) << read_file(d.path / "err");
        const nlohmann::json rec = nlohmann::json::parse(read_file(json));
        EXPECT_EQ(rec["partial"], true);
        EXPECT_EQ(rec["signal"], c.sig == SIGINT ? "SIGINT" : "SIGTERM");
        if (std::string(c.algorithm) == "asti") {
            EXPECT_EQ(rec["realizations"].size(), 0u);
            EXPECT_FALSE(rec["every_realization_reached"].get<bool>());
        }
        EXPECT_EQ(read_file(seeds).rfind("# graph:", 0), 0u);
    }
}
