// quenor-sweep's running: reuse of finished runs, the share of the cores,
// the runs as child processes, and the lock of the output directory.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "cli/sweep/campaign.h"
#include "cli/sweep/plan.h"

namespace quenor::sweep {

// Takes the lock of the output directory for the rest of the process, so
// that two sweeps never run into each other's runs; a failure ends the
// process.
void lock_output(const std::filesystem::path& output);

// A run is reused when its marker says it succeeded with the same
// configuration, graph file and executable, and its result files are
// complete; otherwise `why` says which of these it was not. A directory that
// a live run still holds (one left by a sweep that was killed) ends the
// process with an error: it is neither reused nor run again.
bool try_reuse(run& r, std::string& why);

// Refuses a campaign whose results or run files would replace the campaign
// file or one of its graphs (a graph kept in a run folder, say), naming both.
void check_inputs_spared(const campaign& c, const std::vector<run>& runs);

// The runs at a time and threads per run for `to_run` runs: the campaign's,
// with jobs x threads never exceeding the cores.
void share_cores(const campaign& c, size_t to_run, int& jobs, int& threads);

// Runs the runs, `jobs` at a time, reporting each as it ends ([done/total]).
// SIGINT or SIGTERM stops the sweep: the signal goes on to the running runs,
// which are waited for, and they and the runs not yet started are marked
// interrupted. Returns the signal, or 0. Each run holds the lock of its
// directory while it lives and gets SIGTERM when the sweep ends.
// Half the memory shared among `jobs` runs at a time: each ris run's
// --max-rr-bytes (0 when the memory is unknown).
unsigned long long rr_bytes_share(int jobs);

// With c.evaluate, a run is quenor-select and then, when it succeeded,
// quenor-evaluate on its seed file (evaluate.json); the timeout and the
// signals cover both.
// `lines_every` > 0: instead of the terminal's live line of the runs in
// progress, a line of them every that many seconds, wherever standard error
// goes (--progress lines); < 0: neither (--progress off).
int run_all(std::vector<run*>& todo, const campaign& c, int jobs, int threads, size_t total, size_t& done,
            double lines_every = 0.0);

}  // namespace quenor::sweep
