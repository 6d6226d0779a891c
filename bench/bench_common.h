// Loading the real graphs of the data folder for benchmarks, and the run
// contexts they are timed in.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "cli/tables.h"
#include "core/graph.h"
#include "core/random.h"
#include "core/run_context.h"
#include "io/config.h"
#include "models/load_graph.h"
#include "models/model.h"

using namespace quenor;

inline std::string data_file(const char* name) {
    return std::string(QUENOR_DATA) + "/" + name + "/" + name + ".txt";
}

// Threads of a benchmark's context, as Quenor picks them: OMP_NUM_THREADS
// when set to a positive number, else every core.
inline int bench_threads() {
    const char* env = std::getenv("OMP_NUM_THREADS");
    int v = env ? std::atoi(env) : 0;
    return v > 0 ? v : hardware_threads();
}

// Loads a graph data file with its own header as the configuration, its
// edge values those of model 1 or 2, from the generator's default state
// (ctx.rng is reset first). Null when the file is missing.
inline std::unique_ptr<graph_t> load_graph(run_context& ctx, const std::string& path, int model) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return nullptr;
    int n = 0, m = 0;
    if (std::fscanf(f, "%i%i", &n, &m) != 2) n = m = 0;
    std::fclose(f);
    config_t cfg{path, n, m, 1, 1, 0.5, 1, model};
    ctx.rng = rng_default();
    return construct_graph(ctx, cfg, weight_setting{model_for_number(model).weights});
}

// A loaded graph with its model state, made once and kept for the process.
struct loaded_model {
    std::unique_ptr<graph_t> graph;
    std::unique_ptr<model_state> state;
};

inline loaded_model load_model(const std::string& path, int model) {
    run_context ctx(1);
    loaded_model lm;
    lm.graph = load_graph(ctx, path, model);
    if (lm.graph) lm.state.reset(new model_state(*lm.graph, model_for_number(model).diffusion));
    return lm;
}

// NetHEPT under model 1 or 2 (null pointers when the file is missing).
inline const loaded_model& nethept(int model) {
    static loaded_model m[3];
    if (!m[model].graph) m[model] = load_model(data_file("nethept"), model);
    return m[model];
}
