// Loading the real graphs of the data folder for benchmarks, and the run
// contexts they are timed in.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/graph.h"
#include "core/random.h"
#include "core/run_context.h"
#include "io/config.h"
#include "models/model.h"
#include "models/problem.h"

using namespace quenor;

// The folder of the real graphs: $QUENOR_DATA, else the build's QUENOR_DATA.
inline std::string data_dir() {
    const char* env = std::getenv("QUENOR_DATA");
    return env && *env ? env : QUENOR_DATA_DIR;
}

inline std::string data_file(const char* name) { return data_dir() + "/" + name + "/" + name + ".txt"; }

// Threads of a benchmark's context, as Quenor picks them: OMP_NUM_THREADS
// when set to a positive number, else every core.
inline int bench_threads() {
    const char* env = std::getenv("OMP_NUM_THREADS");
    int v = env ? std::atoi(env) : 0;
    return v > 0 ? v : hardware_threads();
}

// Loads a graph data file with its own header as the configuration, its
// edge values those of model 1 or 2, from the generator's default state
// (ctx.rng is reset first), as Quenor loads it. Empty when the file is
// missing.
inline problem load_classic(run_context& ctx, const std::string& path, int model) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return problem{};
    int n = 0, m = 0;
    if (std::fscanf(f, "%i%i", &n, &m) != 2) n = m = 0;
    std::fclose(f);
    problem_inputs inputs;
    inputs.graph_path = path;
    inputs.classic = true;
    inputs.classic_model = model;
    inputs.declared_nodes = n;
    inputs.declared_edges = m;
    ctx.rng = rng_default();
    return load_problem(ctx, inputs);
}

// A loaded graph with its model state, made once and kept for the process.
struct loaded_model {
    std::shared_ptr<const graph_data> data;  // holds the graph
    const graph_store* graph = nullptr;
    std::unique_ptr<model_state> state;
};

inline loaded_model loaded(problem p) {
    loaded_model lm;
    lm.data = p.input;
    lm.graph = p.graph;
    lm.state = std::move(p.state);
    return lm;
}

inline loaded_model load_model(const std::string& path, int model) {
    run_context ctx(1);
    return loaded(load_classic(ctx, path, model));
}

// A graph under a research setting ("ic", "wc", ...), with its in-edges when
// asked for. Null graph when the file is missing.
inline loaded_model load_research(const std::string& path, const char* model, const char* probabilities,
                                  bool in_edges = false) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return loaded_model{};
    std::fclose(f);
    problem_inputs in;
    in.graph_path = path;
    in.model = model;
    in.probabilities = probabilities;
    in.in_edges = in_edges;
    run_context ctx(0);
    return loaded(load_problem(ctx, in));
}

// NetHEPT under model 1 or 2 (null pointers when the file is missing).
inline const loaded_model& nethept(int model) {
    static loaded_model m[3];
    if (!m[model].graph) m[model] = load_model(data_file("nethept"), model);
    return m[model];
}
