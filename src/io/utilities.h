// The graph-file utilities: batch tools that read graph data files (or 1-based
// edge lists) named in a control file of the working directory and write
// graph data files. They keep no memory accounting. Every output goes through
// safe_output, so a case that fails leaves the files it names untouched.
#pragma once
#include "core/run_context.h"

namespace quenor {

// Option 2: for every case of "remove_multiple_edges_config.txt" (label,
// input path, label, output path), writes the input graph with each directed
// edge once: sources ascending, under each source its distinct targets in the
// reverse order of their first appearance.
void dedupe_edge_list(run_context& ctx);

// Option 3: for every case of "sample_graph_config.txt" (label, node count,
// label, ratio, label, input path, label, output path), writes a connected
// sample of node count × ratio nodes, grown breadth first from start nodes
// drawn with rand_i and relabelled in the order they were reached. Reports
// "Handling case #K..." per case as a note event.
void write_graph_samples(run_context& ctx);

// For every case of "power_law_graph_config.txt" (label, node count, label,
// input path, label, output path), converts an edge list of "id1 word id2"
// records with 1-based ids into a graph data file with 0-based ids. Reports
// "Handling Case #K." per case as a note event.
void convert_power_law_list(run_context& ctx);

}  // namespace quenor
