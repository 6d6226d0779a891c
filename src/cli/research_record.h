// The run record of the research front ends (JSON).
#pragma once
#include <chrono>
#include <nlohmann/json.hpp>
#include <sys/resource.h>

#include "cli/research_run.h"

namespace quenor {

using record = nlohmann::ordered_json;

// A run's timings: wall and process CPU seconds since `start`, and the peak
// resident memory.
struct run_clock {
    std::chrono::steady_clock::time_point wall0 = std::chrono::steady_clock::now();
    rusage usage0{};
    run_clock();
    void add_to(record& r) const;
};

// The fields every record starts with: version, command line, graph, model,
// probabilities, the stream and the threads; `command_line` null leaves the
// command line out (a run that had none). values: the CRC-32 of the edge
// values (export_edge_values).
record record_header(const record& command_line, const research_options& o, const research_graph& g, int threads,
                     const edge_values& values);
record record_header(int argc, char** argv, const research_options& o, const research_graph& g, int threads,
                     const edge_values& values);

// The fields every record ends with: the timings since `clock` started and
// the run's nominal peak.
void add_run_totals(record& r, const run_clock& clock, const run_context& ctx);

// Writes the record to o.json_path ("-": standard output), whole or not at all.
void write_record(const research_options& o, const record& r);

}  // namespace quenor
