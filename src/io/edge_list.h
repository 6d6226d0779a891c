// SNAP-style edge lists: one edge "u v" or "u v w" per line, the fields
// separated by blanks or tabs (a CR before the line end is ignored), lines
// whose first visible character is '#' are comments, blank lines are skipped.
// Ids are non-negative decimal integers below 2^63, gaps allowed; the third
// field is a real number (a probability or a weight). The file may be
// gzip-compressed (told by its first two bytes); "-" reads standard input.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/graph.h"

namespace quenor {

struct edge_list_options {
    bool undirected = false;  // each line u v gives u -> v then v -> u (a self-loop once)
    bool values = true;       // a third field is read; false rejects it as one field too many
};

struct edge_list {
    // Vertices 0..n-1 in order of first appearance (u before v on each line),
    // laid out as read_graph_data_file lays out the same pairs: each run holds
    // its out-edges in reverse file order. Weights are 0; edge_n = edge count.
    std::unique_ptr<graph_t> graph;
    std::vector<uint32_t> file_order;  // [k]: edge array position of the k-th edge
    std::vector<uint64_t> raw_id;      // [v]: the file's id of vertex v
    bool has_values = false;           // every edge line had a third field
    std::vector<double> values;        // [k]: the k-th edge's third field (when has_values)
};

// Reads an edge list. A file that cannot be opened or read, a directory, a
// malformed line ("<file>:<line>: <problem>: \"<line>\".") or a file without
// edges throws an error; the name of standard input is "(standard input)".
edge_list read_edge_list(const std::string& path, const edge_list_options& opt = {});

// True when the content is a graph data file: the first line with content
// holds just two non-negative integers N M, and exactly 2·M integers in
// 0..N-1 follow, in any layout (read as the graph data file reader reads
// them, "%i"). Anything else, a '#' comment, a third field on the first line,
// more or fewer ids, an id of N or more, is an edge list. Gzip input is
// inflated. Reads the input once, and stops as soon as the answer is known;
// "-" is standard input, which a later read will not see again. Throws as
// read_edge_list does when the input cannot be opened or read.
bool looks_like_graph_data_file(const std::string& path);

}  // namespace quenor
