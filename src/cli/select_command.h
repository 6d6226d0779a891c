// quenor-select's whole run, given the algorithms and models it offers: a
// front end built on other registries (a test's, with an extra algorithm or
// model) runs them exactly as quenor-select runs its own.
#pragma once
#include "algorithms/algorithm_registry.h"
#include "models/model_registry.h"
#include "dist/job.h"

namespace quenor {

// Parses the command line, runs the algorithm it names over the job's
// processes and writes the seeds, the record and the summary. Returns the
// exit status; errors are thrown (run_front_end prints them).
int run_select(const algorithm_registry& algorithms, job& processes, int argc, char** argv,
               const model_registry& models = builtin_models());

}  // namespace quenor
