// The graph data file: the node count N and the edge count M, then one pair
// "u v" per directed edge u -> v with 0-based ids below N.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/graph.h"
#include "core/random.h"
#include "core/run_context.h"
#include "io/graph_input.h"

namespace quenor {

// What a load makes besides the graph. The file is read in byte chunks on
// the run's threads; the graph, the values and the messages do not depend on
// how it is cut.
struct graph_read_options {
    // When set, (*values)[p] receives level(draw_to_unit(x_k)) for the edge at
    // forward position p of the k-th pair, x_k the k-th draw of *draws (which
    // is left as it is).
    const rng_t* draws = nullptr;
    float (*level)(float) = nullptr;
    std::vector<float>* values = nullptr;
    // When set, [k] receives the edge array position of the k-th pair.
    std::vector<uint32_t>* file_order = nullptr;
    // When set, called with the header's vertex and pair counts and the
    // bytes the reader will take for them, before it takes any: it may throw
    // to refuse a graph that does not fit.
    std::function<void(uint64_t n, uint64_t m, uint64_t bytes)> before_rows;
    // When set, the CRC-32 and the size of the whole file.
    uint32_t* crc32 = nullptr;
    uint64_t* bytes = nullptr;
    // Bytes per chunk; 0 picks them from the file size and the thread count.
    uint64_t chunk_bytes = 0;
    // When set, anything but white space after the pairs the header
    // announces is an error naming its line (a header that disagrees with
    // the body). Quenor's own reads leave it unset: they take the announced
    // pairs and ignore the rest.
    bool exact_end = false;
};

// Reads the header and then exactly `pairs` edge pairs; `node_n` vertex
// records are made (it must be at least N). The graph's size and edge_n are
// the header's. Each vertex's run holds its edges in reverse file order. A
// file that cannot be opened, a malformed or missing token, an endpoint
// outside 0..N-1 or too few pairs throws an error naming the file and the
// first bad line.
std::unique_ptr<graph_store> read_graph_data_file(run_context& ctx, const std::string& path, int node_n, int pairs,
                                              const graph_read_options& opt = {});

// The same with the header's own counts: N vertices and M pairs.
std::unique_ptr<graph_store> read_graph_data_file(run_context& ctx, const std::string& path,
                                              const graph_read_options& opt = {});

// The same on an input opened once (io/graph_input.h): one that is no
// regular file is read from the bytes taken in when it was opened.
std::unique_ptr<graph_store> read_graph_data_file(run_context& ctx, const graph_input& in,
                                              const graph_read_options& opt = {});

// Single-threaded forms that give the file order.
std::unique_ptr<graph_store> read_graph_data_file(const std::string& path, int node_n, int pairs,
                                              std::vector<uint32_t>& file_order);
std::unique_ptr<graph_store> read_graph_data_file(const std::string& path, std::vector<uint32_t>& file_order);

}  // namespace quenor
