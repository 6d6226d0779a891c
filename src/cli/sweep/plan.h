// quenor-sweep's runs: one per combination of a campaign's lists.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/sweep/campaign.h"

namespace quenor::sweep {

struct run {
    const graph_input* graph = nullptr;
    long long alg = 0, model = 0, J, sample_n;
    // runner = select
    std::string alg_name, model_name, probabilities;
    long long random_seed = 1;
    long long budget = 0;           // a run with --budget K instead of --target J (J is then 0)
    long long batch = 0;            // an adaptive run's --batch (0: none given)
    std::string epsilon;            // its --epsilon as the campaign writes it ("": none given)
    long long deadline = -1;        // --deadline T (-1: none)
    bool adaptive = false;          // its record holds realizations (asti)
    std::vector<std::string> args;  // quenor-select's arguments
    std::vector<std::string> evaluate_args;  // quenor-evaluate's, run on the seed file after; empty: none
    bool max_rr_bytes = false;      // the algorithm takes --max-rr-bytes (the sweep passes a share)
    std::string spread, target_reached, seeds_file;
    std::filesystem::path dir;
    std::string config;  // content of config.txt, or the select command line
    std::string key;     // what a finished run's marker must begin with
    // Result
    int status = -1;
    std::string seeds, cpu, memory, error;
    std::string evaluated_mean, evaluated_low, evaluated_high, evaluated_reached;
    std::string seeds_low, seeds_high;  // adaptive runs: the interval of the mean seeds
    double wall = 0;
    // While running
    pid_t pid = 0;
    std::chrono::steady_clock::time_point start;
    bool timed_out = false;  // sent SIGTERM at the timeout
    bool term_sent = false;  // sent SIGTERM (at the timeout, or when the sweep was stopped), at term_at
    std::chrono::steady_clock::time_point term_at;
    bool killed = false;     // sent SIGKILL, the grace after SIGTERM gone
    bool partial = false;    // ended early with a record of the seeds chosen by then
};

// Every run of the campaign, graph by graph; the runs point into c.graphs.
std::vector<run> plan(const campaign& c);

}  // namespace quenor::sweep
