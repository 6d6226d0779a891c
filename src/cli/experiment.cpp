#include "cli/experiment.h"

#include <cstdio>
#include <memory>

#include "algorithms/algorithm_registry.h"
#include "io/console_events.h"
#include "core/errors.h"
#include "io/config.h"
#include "models/problem.h"

namespace quenor {

namespace {

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

}  // namespace

void run_experiment(int threads) {
    console_events events;
    run_context ctx(threads, &events);
    file_ptr quenor(std::fopen("quenor.txt", "w"));
    file_ptr statistic(quenor ? std::fopen("statistic.txt", "w") : nullptr);
    if (!statistic) throw error("Cannot open the quenor/statistic file.\n");

    const config_t cfg = read_config();
    problem_inputs inputs;
    inputs.graph_path = cfg.g_file;
    inputs.classic = true;
    inputs.classic_model = cfg.model;
    inputs.declared_nodes = cfg.node_n;
    inputs.declared_edges = cfg.edge_n;
    problem loaded = load_problem(ctx, inputs);
    const model_state& state = *loaded.state;

    rusage t_start, t_end;
    read_usage(&t_start);
    const algorithm_row* row = builtin_algorithms().find(cfg.alg);
    if (!row) fail("The #Algorithm %i is not supported.\n", cfg.alg);
    std::printf(row->title.c_str(), cfg.model);
    const algorithm_result result = row->run(ctx, selection_problem{state, cfg.J, cfg.sample_n});
    read_usage(&t_end);
    float t_s;
    usage_seconds(&t_start, &t_end, &ctx.stats.exec_time, &t_s);

    std::fprintf(quenor.get(), "%i\n", result.seed_count);
    std::fprintf(statistic.get(), "%f\n", (double)ctx.stats.exec_time);
    std::fprintf(statistic.get(), "%f\n", (double)ctx.stats.memory_max);
    graph_credit(ctx.acct, *loaded.graph);
    loaded = problem();
    quenor.reset();
    statistic.reset();
    std::printf("Memory: %f\n", (double)ctx.stats.memory_v);
}

}  // namespace quenor
