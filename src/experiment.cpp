#include "experiment.h"

#include <cstdio>

#include "brute_force.h"
#include "config.h"
#include "errors.h"
#include "full_coverage.h"
#include "graph.h"
#include "greedy_mc.h"
#include "greedy_per_sample.h"
#include "heuristics.h"
#include "stats.h"

static const algorithm_row ALGORITHMS[] = {
    {1, "\nGreedy Implementation 1 : Model %i.\n", seed_addition_greedy1_lazy},
    {2, "\nGreedy Implementation 2 : Model %i.\n", seed_addition_greedy2_lazy},
    {3, "\nRandom-algorithm : Model %i.\n", random_choose_seed},
    {4, "\nDegree-heuristic : Model %i.\n", degree_oriented_choose_seed},
    {5, "\nCentrality-heuristic : Model %i.\n", centrality_oriented_choose_seed},
    {6, "\nBrute-Force optimization : Model %i.\n", opt_brute_force},
    {7, "\nFull Influence Coverage.\n", full_coverage_dispatch},
};

const algorithm_row* find_algorithm(int alg) {
    for (const algorithm_row& row : ALGORITHMS)
        if (row.run && row.alg == alg) return &row;
    return nullptr;
}

void test_greedy_alg() {
    sta_v.exec_time = sta_v.memory_max = sta_v.memory_v = 0.0f;
    std::FILE* quenor = std::fopen("quenor.txt", "w");
    std::FILE* statistic = quenor ? std::fopen("statistic.txt", "w") : nullptr;
    if (!statistic) fatal("Cannot open the quenor/statistic file.\n");

    config_t* cfg = read_config();
    graph_t* g = construct_graph(cfg, cfg->model);

    rusage t_start, t_end;
    GetCurTime(&t_start);
    const algorithm_row* row = find_algorithm(cfg->alg);
    if (!row) fatal("The #Algorithm %i is not supported.\n", cfg->alg);
    std::printf(row->title, cfg->model);
    int result = row->run(g, cfg->J, cfg->sample_n, cfg->model);
    GetCurTime(&t_end);
    float t_s;
    GetTime(&t_start, &t_end, &sta_v.exec_time, &t_s);

    std::fprintf(quenor, "%i\n", result);
    std::fprintf(statistic, "%f\n", (double)sta_v.exec_time);
    std::fprintf(statistic, "%f\n", (double)sta_v.memory_max);
    delete cfg;
    release_graph(g);
    std::fclose(quenor);
    std::fclose(statistic);
    std::printf("Memory: %f\n", (double)sta_v.memory_v);
}
