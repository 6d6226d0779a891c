// The graph data file: the node count N and the edge count M, then one pair
// "u v" per directed edge u -> v with 0-based ids below N.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/graph.h"

namespace quenor {

// Reads the header and then exactly `pairs` edge pairs; `node_n` vertex
// records are made (it must be at least N). The graph's size and edge_n are
// the header's. Each vertex's run holds its edges in reverse file order, and
// file_order[k] is the edge array position of the file's k-th pair. A file
// that cannot be opened, a malformed or missing token, an endpoint outside
// 0..N-1 or too few pairs throws an error naming the file and line.
std::unique_ptr<graph_t> read_graph_data_file(const std::string& path, int node_n, int pairs,
                                              std::vector<uint32_t>& file_order);

// The same with the header's own counts: N vertices and M pairs.
std::unique_ptr<graph_t> read_graph_data_file(const std::string& path, std::vector<uint32_t>& file_order);

}  // namespace quenor
