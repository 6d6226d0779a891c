// One loader of a run's problem for every front end: the graph file in any
// format (a store's rows read in place), its edges' values under the model's
// probability setting, the stream samples draw from, and the model state
// over it. Reading the graph and making a problem on it are apart, so that
// a graph read once (the Python module's) serves problems of any model.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/graph.h"
#include "core/rows.h"
#include "core/run_context.h"
#include "models/model.h"
#include "models/model_registry.h"

namespace quenor {

class binary_store;

struct problem_inputs {
    std::string graph_path;        // a file, or "-" for standard input
    std::string format = "auto";   // auto, graph, edges or binary
    bool undirected = false;
    std::string model;             // a name of the registry
    std::string probabilities;     // empty: the model's default
    uint32_t random_seed = 1;      // keys the counter-based stream
    // The values a setting draws per edge (levels, trivalency) come from
    // srand(probability_seed). When it equals random_seed they are the first
    // draws of the one stream the samples go on with, as in Quenor 1;
    // otherwise the samples' C library stream is srand(random_seed) untouched.
    uint32_t probability_seed = 1;
    // Quenor 1: config.txt's model number and declared counts. The number
    // gives the model and the edge values (classic_model: 1 and 2, any other
    // number every weight 0); the file is a graph data file read with the
    // declared counts.
    bool classic = false;
    int classic_model = 0;
    int declared_nodes = 0;
    int declared_edges = 0;
    // The run searches in reverse: a text graph's in-edges are made as it is
    // read (a store has them).
    bool in_edges = false;
    // The model state's deadline in rounds (NO_DEADLINE: none); a model
    // that does not honour deadlines is refused one naming --deadline.
    uint32_t deadline = NO_DEADLINE;
};

// A graph as its file gave it, before any model: the rows (a store's read in
// place) with the in-degrees, the file's ids and what the edges' values
// follow. Problems of any model share it.
struct graph_data {
    std::string path;               // as given; "-" for standard input
    std::string format;             // "graph", "edges" or "binary"
    bool undirected = false;
    graph_store graph;              // with in_off; in_src when made or stored
    row_array<uint64_t> raw_id;     // the file's id of each vertex; empty when the ids are the vertices
    uint64_t file_bytes = 0;
    uint32_t file_crc32 = 0;
    // [k]: the forward position of the file's k-th edge, where values follow
    // the file (kept for drawn values and a column, or always when asked);
    // a store's in place. Empty with canonical_order: a store's file order is
    // sources ascending, each source's run read from its end.
    row_array<uint32_t> file_order;
    bool canonical_order = false;
    // The values given with the edges, by forward position (an edge list's
    // third column, a store's values section); empty when there are none.
    row_array<float> column;
    bool has_column = false;
    // A third column that some edge line lacks: the message says where.
    std::string column_missing;
    // The mapped store whose rows these are, or null.
    std::shared_ptr<const binary_store> store;

    uint64_t id_of(int v) const { return raw_id.empty() ? (uint64_t)v : raw_id[(size_t)v]; }
    // The forward position of the file's k-th edge.
    uint32_t file_position(uint64_t k) const;
};

// How a graph is read: for one setting (whose drawn values a graph data file
// draws as it places its edges, so that no file order is kept), or for any.
struct read_request {
    const weight_setting* setting = nullptr;  // null: keep what any setting needs
    bool in_edges = false;                     // make a text graph's in-edges
};

// Reads the graph the inputs name (graph_path, format, undirected;
// classic_model's declared counts) with its in-degrees, the nominal charges
// of a loaded graph made in ctx. With a setting that draws values, the
// values are drawn from ctx's generator into *drawn. Rejections name
// --graph, --format and --undirected. Over several processes the graph must
// come from a file.
std::shared_ptr<graph_data> read_graph(run_context& ctx, const problem_inputs& inputs, const read_request& how,
                                       std::vector<float>* drawn = nullptr);

// The in-edges of a graph read without them, made in place (a problem whose
// run searches in reverse reads them).
void add_in_edges(run_context& ctx, graph_data& data);

struct problem {
    std::shared_ptr<const graph_data> input;  // the graph as read
    const graph_store* graph = nullptr;       // input's
    row_array<uint64_t> raw_id;               // input's, read in place
    std::string format;                       // "graph", "edges" or "binary"
    std::string probabilities;                // the setting as the record names it
    bool drawn_values = false;                // the setting draws each edge's value (levels, trivalency)
    const diffusion_model* model = nullptr;
    // Where samples draw from: the settings that tie with Quenor 1 keep the C
    // library stream; every other setting samples lazily from the
    // counter-based stream.
    sample_stream stream = sample_stream::c_library;
    uint64_t file_bytes = 0;
    uint32_t file_crc32 = 0;
    std::unique_ptr<model_state> state;  // over *graph with its values, on `stream`

    uint64_t id_of(int v) const { return raw_id.empty() ? (uint64_t)v : raw_id[(size_t)v]; }
    uint64_t edge_count() const { return graph->m(); }
    const edge_values& values() const { return state->values; }
};

// The problem of a model on a graph read before: the setting's values (drawn
// from ctx's generator, or from the probability seed's stream when it
// differs), their checks, the stream and the model state. The values' charges
// are made in ctx. Rejections name --model and --probabilities.
problem make_problem(run_context& ctx, std::shared_ptr<const graph_data> input, const problem_inputs& inputs,
                     const model_registry& models = builtin_models());

// Reads and makes the problem in ctx (whose generator the random seed has
// set), with the nominal charges of a loaded graph. Any bad value or file
// throws an error naming its flag (--model, --probabilities, --graph,
// --format, --undirected).
problem load_problem(run_context& ctx, const problem_inputs& inputs,
                     const model_registry& models = builtin_models());

// The edges with their values as an edge list "u v value" in the file's ids,
// one line each, that the setting `column` reads back to the same values
// (the fewest digits, 6 to 9, that read back as the same float). An edge list's edges
// come in file order; a graph data file's by source, each source's in file
// order. Isolated vertices of a graph data file have no line.
std::string edge_values_text(const problem& g);

// The record's checksum of the values: the CRC-32 of their single-precision
// bits (little-endian) in forward order, which a graph data file, its edge
// list and its store share, and so does an edge list's export read back by
// `column`. Pieces on ctx's threads.
uint32_t edge_values_crc32(run_context& ctx, const problem& g);

// The CRC-32 of a file's bytes (zlib's) and their count, as records name
// the file they read.
uint32_t file_crc32(const std::string& path, uint64_t& bytes);

// The model named by inputs and its probability setting (the model's default
// for an empty text), the setting's record name in *name; rejections name
// --model and --probabilities.
const diffusion_model& find_model(const model_registry& models, const std::string& model);
// Refuses a deadline (not NO_DEADLINE) the model does not honour, naming --deadline.
void check_deadline(const diffusion_model& model, uint32_t deadline);
weight_setting parse_probabilities(const diffusion_model& model, const std::string& text, std::string& name);

}  // namespace quenor
