// The files a research command line reads and writes: refused when an
// output would overwrite an input, written as one transaction at the end.
#pragma once
#include <string>
#include <vector>

#include "cli/research_options.h"
#include "io/output_paths.h"
#include "io/safe_output.h"
#include "models/problem.h"

namespace quenor {

// Writes text to path, whole or not at all.
void write_text_file(const std::string& path, const std::string& text);

// Refuses a run whose outputs (--json, --export-probabilities and `more`
// outputs) would overwrite one of its inputs (--graph and `more` inputs) or
// each other, naming both, before anything is read or written.
void check_run_files(const char* program, const run_request& r, const research_outputs& o,
                     std::vector<run_file> more = {});

// The loaded graph's edge values (edge_values_text), written to
// --export-probabilities when given; returns their CRC-32 for the record.
uint32_t export_edge_values(run_context& ctx, const problem& g, const research_outputs& o);

// The outputs of a research run as one transaction: each file is opened on
// its temporary file before the work starts (so a path that cannot be
// written fails at once, not after hours), and at the end either every
// output is written or none is; "-" is standard output, checked after its
// last write.
class run_outputs {
public:
    explicit run_outputs(const char* program) : program_(program) {}
    // Opens the output for `path` under `key` (an empty path: none).
    void open(const std::string& key, const std::string& path);
    // The text of the output under key, if it was opened.
    void set(const std::string& key, const std::string& text);
    // Writes standard output's share and checks it, then every file; throws
    // an error naming the program and the output that failed, after which no
    // file output exists.
    void commit();

private:
    struct output {
        std::string key;
        safe_output* file;  // null: standard output
        std::string text;
    };
    const char* program_;
    output_set files_;
    std::vector<output> outputs_;
};

}  // namespace quenor
