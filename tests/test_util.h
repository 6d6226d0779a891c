// Helpers shared by the test suites.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "algorithms/brute_force.h"
#include "models/model_registry.h"
#include "algorithms/heuristics.h"
#include "compat/classic_api.h"
#include "models/diffusion.h"
#include "core/graph.h"

using namespace quenor;

// Runs f with standard error (or output) redirected into a string.
inline std::string capture_fd(int fd, const std::function<void()>& f) {
    std::fflush(nullptr);
    char tmpl[] = "/tmp/quenor-capture-XXXXXX";
    int tmp = mkstemp(tmpl);
    int saved = dup(fd);
    dup2(tmp, fd);
    f();
    std::fflush(nullptr);
    dup2(saved, fd);
    close(saved);
    std::ifstream in(tmpl);
    std::stringstream s;
    s << in.rdbuf();
    close(tmp);
    unlink(tmpl);
    return s.str();
}
inline std::string capture_stderr(const std::function<void()>& f) { return capture_fd(2, f); }
inline std::string capture_stdout(const std::function<void()>& f) { return capture_fd(1, f); }

inline void write_file(const std::filesystem::path& p, const std::string& s) {
    std::ofstream f(p, std::ios::binary);
    f << s;
}

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The folder of the real graphs: $QUENOR_DATA, else the build's QUENOR_DATA
// (../shared/data beside the checkout unless configured otherwise).
inline std::filesystem::path shared_data() {
    const char* env = std::getenv("QUENOR_DATA");
    return env && *env ? std::filesystem::path(env) : std::filesystem::path(QUENOR_DATA_DIR);
}

// A fresh empty directory that is removed with the object.
struct scratch_dir {
    std::filesystem::path path;
    scratch_dir() {
        char tmpl[] = "/tmp/quenor-test-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~scratch_dir() { std::filesystem::remove_all(path); }
};

struct run_result {
    int status;
    std::string out, err;
};

// Runs a shell command in `dir` with standard input empty, capturing its
// output streams.
inline run_result run_in(const std::filesystem::path& dir, const std::string& command) {
    std::string cmd = "cd '" + dir.string() + "' && " + command + " >.out 2>.err </dev/null";
    int st = std::system(cmd.c_str());
    run_result r{WIFEXITED(st) ? WEXITSTATUS(st) : -1, read_file(dir / ".out"), read_file(dir / ".err")};
    std::filesystem::remove(dir / ".out");
    std::filesystem::remove(dir / ".err");
    return r;
}

// A path quoted for the shell.
inline std::string q(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Runs the program `bin` in `dir` with the given arguments, each quoted;
// `env` goes before it on the command line (variables, or a pipe into it).
inline run_result run_program(const std::string& bin, const std::filesystem::path& dir,
                              const std::vector<std::string>& args, const std::string& env = "") {
    std::string cmd = "cd '" + dir.string() + "' && " + env + " '" + bin + "'";
    for (auto& a : args) cmd += " '" + a + "'";
    cmd += " >.stdout 2>.stderr";
    int st = std::system(cmd.c_str());
    run_result r{WEXITSTATUS(st), read_file(dir / ".stdout"), read_file(dir / ".stderr")};
    std::filesystem::remove(dir / ".stdout");
    std::filesystem::remove(dir / ".stderr");
    return r;
}

// Runs the Quenor executable in `dir` with the given arguments.
inline run_result run_quenor(const std::filesystem::path& dir, const std::vector<std::string>& args,
                             const std::string& env = "") {
    return run_program(QUENOR_BIN, dir, args, env);
}

// A graph whose vertices list their out-edges in the order given, every edge
// with `weight` (1 keeps every edge under IC, so estimates are exact reach
// counts).
inline graph_t* graph_from_edges(int n, const std::vector<std::pair<int, int>>& edges, float weight = 1.0f) {
    graph_t* g = graph_new(n);
    std::vector<std::vector<int>> adj((size_t)n);
    for (auto [u, v] : edges) adj[(size_t)u].push_back(v);
    for (int u = 0; u < n; ++u) {
        for (int v : adj[(size_t)u]) g->target.push_back((uint32_t)v), g->weight.push_back(weight);
        g->off[(size_t)u + 1] = (uint32_t)g->target.size();
    }
    g->edge_n = (int)g->target.size();
    return g;
}

// Appends the edge u -> v of weight w to a graph being built vertex by vertex
// (u the last vertex begun: its run ends at the new edge).
inline void push_edge(graph_t* g, int u, int v, float w) {
    g->target.push_back((uint32_t)v);
    g->weight.push_back(w);
    g->off[(size_t)u + 1] = (uint32_t)g->target.size();
    g->edge_n = (int)g->target.size();
}

// The model state of a test graph over its own edge weights, held per edge.
inline model_state state_over(const graph_t& g, const diffusion_model& m) {
    return model_state(g, held_values(g.weight.data(), g.weight.size()), m);
}

// A row array's elements as a vector, for comparing arrays.
template <class T>
std::vector<T> rows_of(const row_array<T>& a) {
    return std::vector<T>(a.begin(), a.end());
}

// The estimate of the original interface: IC for model 1, otherwise LT.
inline float estimate_spread(graph_t* g, s_list_t* seeds, int sample_n, int model_n) {
    return model_n == 1 ? calc_influence_spread_prob_IC(g, seeds, sample_n)
                        : calc_influence_spread_prob_LT(g, seeds, sample_n);
}

// An estimate a test scripts for a selection, in the original signature.
typedef float (*spread_estimate_fn)(graph_t* g, s_list_t* seeds, int sample_n, int model_n);

// Runs an engine selection on the default context with estimate f in place
// of the Monte Carlo one.
template <typename Select>
int run_selection_by(Select select, graph_t* g, int J, int sample_n, int model_n, spread_estimate_fn f) {
    const model_state model = state_over(*g, model_n == 1 ? ic_model() : lt_model());
    spread_estimator est = [=](run_context&, const seed_list& seeds) {
        s_list_t l{seeds.ids, seeds.size()};
        return f(g, &l, sample_n, model_n);
    };
    return select(default_context(), selection_problem{model, J, sample_n}, est).seed_count;
}
inline int random_choose_seed_by(graph_t* g, int J, int sample_n, int model_n, spread_estimate_fn f) {
    return run_selection_by(
        [](run_context& c, const selection_problem& p, const spread_estimator& e) { return random_select(c, p, e); },
        g, J, sample_n, model_n, f);
}
inline int degree_oriented_choose_seed_by(graph_t* g, int J, int sample_n, int model_n, spread_estimate_fn f) {
    return run_selection_by([](run_context& c, const selection_problem& p,
                               const spread_estimator& e) { return degree_select(c, p, e); },
                            g, J, sample_n, model_n, f);
}
inline int centrality_oriented_choose_seed_by(graph_t* g, int J, int sample_n, int model_n, spread_estimate_fn f) {
    return run_selection_by([](run_context& c, const selection_problem& p,
                               const spread_estimator& e) { return centrality_select(c, p, e); },
                            g, J, sample_n, model_n, f);
}
inline int opt_brute_force_by(graph_t* g, int J, int sample_n, int model_n, spread_estimate_fn f) {
    return run_selection_by(
        [](run_context& c, const selection_problem& p, const spread_estimator& e) { return brute_force_select(c, p, e); },
        g, J, sample_n, model_n, f);
}
