// quenor-evaluate's command line: its options, and the seeds they name (a
// file of ids, or a list), into an evaluation request.
#pragma once
#include <string>

#include "cli/research_options.h"
#include "runs/request.h"

namespace quenor {

// A parsed and checked quenor-evaluate command line.
struct evaluate_command_line {
    evaluate_request request;
    research_outputs outputs;
    std::string seeds_file;  // empty: the seeds come from --seed-list
    std::string seed_list;
};

// Parses quenor-evaluate's options and checks them. A bad line prints
// CLI11's message and throws exit_request, as --help does.
evaluate_command_line parse_evaluate(int argc, char** argv);

// The seed ids of the command line, each with where it was given (the file
// and line, or --seed-list), into its request. A seed file's first line may
// name the graph it was written for (as --seeds-out writes it): another
// graph than `file_crc32`'s and `file_bytes`' is told on standard error.
void read_seed_ids(evaluate_command_line& line, uint32_t file_crc32, uint64_t file_bytes);

}  // namespace quenor
