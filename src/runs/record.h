// The run records of the research runs (JSON): one builder for every front
// end, so that the command line's --json and the Python module's records
// are the same text but for the timings and the command line.
#pragma once
#include <sys/resource.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/run_context.h"
#include "runs/run.h"

namespace quenor {

using record = nlohmann::ordered_json;

// A run's timings: wall and process CPU seconds since the clock started,
// and the peak resident memory; `started` is when, by the calendar.
struct run_clock {
    std::chrono::steady_clock::time_point wall0 = std::chrono::steady_clock::now();
    std::chrono::system_clock::time_point started = std::chrono::system_clock::now();
    rusage usage0{};
    run_clock();
    void add_to(record& r) const;
};

// The seconds since t0.
double seconds_since(std::chrono::steady_clock::time_point t0);

// The fields every record starts with: version, provenance, command line,
// graph, model, probabilities, the stream and the threads; `command_line`
// null leaves the command line out (a run that had none). values_crc32: the
// CRC-32 of the edge values (edge_values_crc32).
record record_header(const record& command_line, const run_request& o, const problem& g, int threads,
                     uint32_t values_crc32, const run_clock& clock);

// What made a record and where: the sources' commit, the build type, the
// compiler, the host's name and when the run started (UTC). It differs
// between builds and between runs, so comparisons of records leave it out
// as they leave out the timings.
record provenance(const run_clock& clock);

// What a selection ran and gave: the algorithm's result, for an adaptive
// algorithm asked to compare the comparison, the signal that interrupted it
// (0: none) and the phases' seconds.
struct selection_outcome {
    algorithm_result result;
    adaptive_comparison comparison;  // row null: none made
    int signal = 0;  // SIGINT or SIGTERM when one stopped the run
    double loading_seconds = 0.0, selection_seconds = 0.0;
};

// The record of a selection after its header: the algorithm's answer, the
// realizations of an adaptive one (and the comparison), the partial marks of
// an interrupted one, the timings since `clock` started, the estimates'
// resolution near J (told through `events` when too low), the phases, the
// RR sets held and the nominal peak.
record selection_record(record header, const select_request& r, const problem& g, const selection_outcome& out,
                        run_context& ctx, const run_clock& clock, event_sink& events);

// The seed count a record gives: that of the seeds listed, where the
// algorithm lists them (brute force's n + 1 for "no set reaches J" comes
// with every node listed, and is reported as n), else the algorithm's own.
int listed_seed_count(const algorithm_result& r);

// Whether the algorithm states a guarantee its run certifies (ris).
bool states_guarantee(const algorithm_result& r);

// Where the target J lies against the evaluation's interval: "below the
// interval" (reached: the whole interval is at or above J), "inside the
// interval" (the samples cannot tell) or "above the interval" (not
// reached).
const char* target_verdict(const spread_statistics& st, int target);

// The record of an evaluation after its header: the statistics, the timings
// since `clock` started, the phases and the nominal peak.
record evaluation_record(record header, const std::vector<uint64_t>& seeds, const spread_statistics& st, int target,
                         const run_context& ctx, const run_clock& clock, double loading_seconds,
                         double sampling_seconds);

// --list-algorithms --json: each row with its options.
record algorithms_record(const algorithm_registry& algorithms);
// The diffusion models as --list-models --json and quenor.models() give
// them: name, description, default_probabilities, probabilities.
record models_record(const model_registry& models);

}  // namespace quenor
