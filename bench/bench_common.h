// Loading the real graphs of the data folder for benchmarks.
#pragma once
#include <cstdio>
#include <string>

#include "config.h"
#include "graph.h"
#include "random.h"
#include "stats.h"

inline std::string data_file(const char* name) {
    return std::string(QUENOR_DATA) + "/" + name + "/" + name + ".txt";
}

// Loads a graph data file with its own header as the configuration.
inline graph_t* load_graph(const std::string& path, int model) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return nullptr;
    int n = 0, m = 0;
    if (std::fscanf(f, "%i%i", &n, &m) != 2) n = m = 0;
    std::fclose(f);
    config_t cfg{path, n, m, 1, 1, 0.5, 1, model};
    g_rng = rng_default();
    return construct_graph(&cfg, model);
}
