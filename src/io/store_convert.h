// Edge lists to the binary graph store in bounded memory: two passes over
// the input (plain or gzip) in blocks of a fixed size, each block parsed on
// the run's threads. The first pass numbers the ids in order of first
// appearance and counts out-degrees; the second places every edge where the
// edge-list reader would put it. What is held is the store's own arrays and
// the id table, plus one block.
#pragma once
#include <cstdint>
#include <string>

#include "core/run_context.h"
#include "io/binary_store.h"

namespace quenor {

struct convert_options {
    bool undirected = false;
    uint64_t block_bytes = 64u << 20;
};

// Fills *parts as read_edge_list (header_rule::edge, values read) and
// parts_from_graph would, with the raw ids (left out when they are the
// vertices) and the values (when every edge line has one). Returns false,
// leaving *parts empty, when the input is outside what the streaming parser
// takes (standard input, a byte-order mark, lone CRs, ids of more than 18
// digits, malformed lines, no edges): the caller then reads it whole, which
// gives the reader's own messages.
bool convert_edge_list(run_context& ctx, const std::string& path, const convert_options& opt, store_parts* parts);

}  // namespace quenor
