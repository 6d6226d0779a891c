// The command-line options both research front ends share (CLI11): the
// flags of a run request, and the outputs a command line writes.
#pragma once
#include <CLI/CLI.hpp>
#include <string>

#include "io/console_events.h"
#include "runs/request.h"

namespace quenor {

// The files a research command line writes besides its summary.
struct research_outputs {
    std::string export_probabilities;  // empty: none
    std::string json_path;             // empty: no record; "-": standard output
    std::string progress = "auto";     // --progress: auto, lines or off
    double progress_seconds = 5.0;     // between progress lines
};

// The progress the command line asks for, as the console shows it.
progress_form progress_form_of(const research_outputs& out);

// A real value that is a finite number in [lo, hi]: NaN and infinities are
// refused, whatever the range.
CLI::Validator finite_in_range(double lo, double hi);
// A count written as decimal digits that fits in 64 bits: a sign, a
// fraction or an overflow is refused rather than wrapped.
CLI::Validator whole_count();
// An integer flag's range, as the requests take it.
CLI::Range in_range(const count_range& r);

// Whether the command line asks for the listing `flag` (--list-models,
// --list-algorithms); `json` says whether with --json, the one other word
// it takes.
bool listing_asked(int argc, char** argv, const char* flag, bool& json);
// --list-models: one name a line, or with --json an array of objects.
int list_models(const model_registry& models, bool json);

// Adds the options both front ends share to app: the run's into r, the
// outputs' into out.
void add_research_options(CLI::App& app, run_request& r, research_outputs& out);

// A request to end the front end with this status (after --help, --version
// or a bad command line).
struct exit_request {
    int status;
};

// Parses the command line; a bad one prints CLI11's message and throws an
// exit_request with status 1, --help and --version print and throw one with
// status 0.
void parse_command_line(CLI::App& app, int argc, char** argv);

}  // namespace quenor
