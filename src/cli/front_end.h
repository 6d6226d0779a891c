// What every front end's main does around its work.
#pragma once
#include <functional>

namespace quenor {

// Runs body(argc, argv) and returns its status. A quenor::error prints its
// message on standard error and running out of memory prints "Not enough
// memory for this run."; both give status 1.
int run_front_end(int (*body)(int, char**), int argc, char** argv);
int run_front_end(const std::function<int()>& body);

}  // namespace quenor
