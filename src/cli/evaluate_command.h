// quenor-evaluate's parts: its options, the seeds they name, the record. The
// executable and the Python module both run an evaluation with them.
#pragma once
#include <string>
#include <vector>

#include "cli/research_record.h"
#include "models/evaluation.h"

namespace quenor {

struct evaluate_request {
    research_options common;
    std::string seeds_file;
    std::string seed_list;
    double confidence = 0.95;
    int target = 0;  // 0: none
};

// Parses quenor-evaluate's options and checks them. A bad line prints
// CLI11's message and throws exit_request, as --help does; without `print`
// it throws an error with the message instead.
evaluate_request parse_evaluate(int argc, char** argv, bool print = true);

// The seeds as vertices, in the order given: every id must be a node of the
// graph, and none may repeat.
std::vector<int> read_seeds(const evaluate_request& o, const research_graph& g);

// The record of an evaluation: the header, then the statistics; the caller
// adds the run totals.
record evaluate_record(record header, const std::vector<uint64_t>& seeds, const spread_statistics& st,
                       int target = 0);

// What an evaluation's record holds at its end: the timings since `clock`
// started, the per-phase times and the nominal peak.
void finish_evaluate_record(record& rec, const run_clock& clock, const run_context& ctx, double loading_seconds,
                            double sampling_seconds);

}  // namespace quenor
