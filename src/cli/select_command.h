// quenor-select's whole run, given the algorithms and models it offers: a
// front end built on other registries (a test's, with an extra algorithm or
// model) runs them exactly as quenor-select runs its own.
#pragma once
#include <string>

#include "algorithms/algorithm_registry.h"
#include "cli/research_options.h"
#include "dist/job.h"
#include "models/model_registry.h"
#include "runs/request.h"

namespace quenor {

// Parses the command line, runs the algorithm it names over the job's
// processes and writes the seeds, the record and the summary. Returns the
// exit status; errors are thrown (run_front_end prints them).
int run_select(const algorithm_registry& algorithms, job& processes, int argc, char** argv,
               const model_registry& models = builtin_models());

// A parsed and checked quenor-select command line.
struct select_command_line {
    select_request request;
    research_outputs outputs;
    std::string seeds_out;
};

// Parses quenor-select's options (not --list-algorithms) into a checked
// request. A bad line prints CLI11's message and throws exit_request, as
// --help does.
select_command_line parse_select(const algorithm_registry& algorithms, int argc, char** argv,
                                 const model_registry& models = builtin_models());

}  // namespace quenor
