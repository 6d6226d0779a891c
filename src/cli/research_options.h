// The command-line options both research front ends share (CLI11).
#pragma once
#include <CLI/CLI.hpp>

#include "cli/research_run.h"

namespace quenor {

// A real value that is a finite number in [lo, hi]: NaN and infinities are
// refused, whatever the range.
CLI::Validator finite_in_range(double lo, double hi);
// A count written as decimal digits that fits in 64 bits: a sign, a
// fraction or an overflow is refused rather than wrapped.
CLI::Validator whole_count();

// Adds the options both front ends share to app.
void add_research_options(CLI::App& app, research_options& o);

// Parses the command line; a bad one prints CLI11's message and throws an
// exit_request with status 1, --help and --version print and throw one with
// status 0. Without `print` (a caller that is no command line), a bad one
// throws an error with CLI11's message instead.
void parse_command_line(CLI::App& app, int argc, char** argv, bool print = true);

}  // namespace quenor
