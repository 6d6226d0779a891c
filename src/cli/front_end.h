// What every front end's main does around its work.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace quenor {

// Runs body(argc, argv) and returns its status. A quenor::error prints its
// message on standard error and running out of memory prints "Not enough
// memory for this run."; both give status 1.
int run_front_end(int (*body)(int, char**), int argc, char** argv);
int run_front_end(const std::function<int()>& body);

// Refuses file arguments other than one for each of `names` (as the usage
// writes them, "<edge list>"), naming those missing or the first one too
// many: "quenor-import: <graph file> and <id map file> are missing (see
// --help)." `help` is how the program's help is asked for.
void check_file_arguments(const char* program, const std::vector<const char*>& given,
                          const std::vector<std::string>& names, const char* help = "--help");

}  // namespace quenor
