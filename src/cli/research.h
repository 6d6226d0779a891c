// The option layer and the shared steps of the research front ends,
// quenor-select and quenor-evaluate: the graph in either file format, the
// model and its probability setting, the seeded stream, the run record.
#pragma once
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "core/graph.h"
#include "core/run_context.h"
#include "models/model.h"

namespace quenor {

using record = nlohmann::ordered_json;

struct research_options {
    std::string graph_path;
    std::string format = "auto";  // auto, graph or edges
    bool undirected = false;
    std::string model;            // ic or lt
    std::string probabilities;    // empty: the model's default
    int samples = 0;
    uint32_t random_seed = 1;
    int threads = 0;              // 0: every core
    std::string json_path;        // empty: no record; "-": standard output
};

// Adds the options both front ends share to app.
void add_research_options(CLI::App& app, research_options& o);

// The threads of a run: --threads, else OMP_NUM_THREADS when set to a
// positive number, else every core (0).
int thread_count(const research_options& o);

// The graph of a research run with its model applied.
struct research_graph {
    std::unique_ptr<graph_t> graph;
    std::vector<uint64_t> raw_id;  // the file's id of each vertex; empty when the ids are the vertices
    std::string format;            // "graph" or "edges"
    std::string probabilities;     // the setting as the record names it
    diffusion_kind kind = diffusion_kind::independent_cascade;
    // Where samples draw from: the levels and the in-degree weights of lt
    // keep the C library stream, so that they tie with Quenor 1; every other
    // setting samples lazily from the counter-based stream.
    sample_stream stream = sample_stream::c_library;
    uint64_t file_bytes = 0;
    uint32_t file_crc32 = 0;

    uint64_t id_of(int v) const { return raw_id.empty() ? (uint64_t)v : raw_id[(size_t)v]; }
};

// Loads the graph named by the options and gives its edges their values in
// ctx (whose generator the options' random seed has set), with the nominal
// charges of a loaded graph. Any bad flag value or file throws an error
// naming it. Over several processes the graph must come from a file.
research_graph load_research_graph(run_context& ctx, const research_options& o);

// Collective: every process loads the graph itself, so each checks that
// all read the same file (its size and CRC-32, nodes and edges) as rank 0.
void check_same_graph(process_group& group, const research_graph& g, const std::string& path);

// The model state of the loaded graph, on the graph's stream keyed by the
// options' random seed.
model_state research_model(const research_graph& g, const research_options& o);

// A run's timings: wall and process CPU seconds since `start`, and the peak
// resident memory.
struct run_clock {
    std::chrono::steady_clock::time_point wall0 = std::chrono::steady_clock::now();
    rusage usage0{};
    run_clock();
    void add_to(record& r) const;
};

// The fields every record starts with: version, command line, graph, model,
// probabilities, the stream and the threads.
record record_header(int argc, char** argv, const research_options& o, const research_graph& g, int threads);

// Writes the record to o.json_path ("-": standard output), whole or not at all.
void write_record(const research_options& o, const record& r);

// Writes text to path, whole or not at all.
void write_text_file(const std::string& path, const std::string& text);

// Parses the command line; a bad one prints CLI11's message and throws an
// exit_request with status 1, --help and --version print and throw one with
// status 0.
struct exit_request {
    int status;
};
void parse_command_line(CLI::App& app, int argc, char** argv);

// The seeds as the file names them, for the summary and the record.
std::vector<uint64_t> file_ids(const research_graph& g, const std::vector<int>& seeds);

}  // namespace quenor
