// The run configuration read from "config.txt".
#pragma once
#include <string>

namespace quenor {

typedef struct config {
    std::string g_file;  // graph data file path
    int node_n;
    int edge_n;
    int sample_n;
    int J;
    double ratio;
    int alg;
    int model;
} config_t;

// Reads "config.txt" from the working directory; a missing or malformed file
// throws an error naming the field and line.
config_t read_config();

}  // namespace quenor
