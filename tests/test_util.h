// Helpers shared by the test suites.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "graph.h"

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

// Runs the Quenor executable in `dir` with the given arguments.
inline run_result run_quenor(const std::filesystem::path& dir, const std::vector<std::string>& args,
                             const std::string& env = "") {
    std::string cmd = "cd '" + dir.string() + "' && " + env + " '" + QUENOR_BIN + "'";
    for (auto& a : args) cmd += " '" + a + "'";
    cmd += " >.stdout 2>.stderr";
    int st = std::system(cmd.c_str());
    run_result r{WEXITSTATUS(st), read_file(dir / ".stdout"), read_file(dir / ".stderr")};
    std::filesystem::remove(dir / ".stdout");
    std::filesystem::remove(dir / ".stderr");
    return r;
}

// A graph whose vertices list their out-edges in the order given, every edge
// with `weight` (1 keeps every edge under IC, so estimates are exact reach
// counts).
inline graph_t* graph_from_edges(int n, const std::vector<std::pair<int, int>>& edges, float weight = 1.0f) {
    graph_t* g = graph_new(n);
    std::vector<std::vector<int>> adj((size_t)n);
    for (auto [u, v] : edges) adj[(size_t)u].push_back(v);
    for (int u = 0; u < n; ++u) {
        for (int v : adj[(size_t)u]) g->edges.push_back(g_node_t{v, weight});
        g->off[(size_t)u + 1] = (uint32_t)g->edges.size();
    }
    g->edge_n = (int)g->edges.size();
    return g;
}
