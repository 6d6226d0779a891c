#include "cli/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/console_events.h"
#include "cli/experiment.h"
#include "io/utilities.h"

namespace quenor {

namespace {

const char USAGE[] =
    "Incorrect usage:\n"
    "<./Quenor>  <Option>\n"
    " \t  \tOption = 1: Run Quenor program based on \"config.txt\".\n"
    "\t  \tOption = 2: Remove the multiple edges based on \"remove_multiple_edges_config.txt\"\n"
    "\t  \tOption = 3: Sample the graphs based on \"sample_graph_config.txt\"\n";

// What --help and -h print: help, not the usage error.
const char HELP[] =
    "Quenor " QUENOR_VERSION ": how many seed nodes a diffusion on a social graph needs to reach J nodes.\n"
    "\n"
    "Usage: Quenor <Option>\n"
    "  1  experiment run: reads config.txt, writes quenor.txt (the seed count) and\n"
    "     statistic.txt (user CPU seconds, peak of the nominal memory)\n"
    "  2  removes repeated edges from the graph files of remove_multiple_edges_config.txt\n"
    "  3  draws connected samples of the graphs of sample_graph_config.txt\n"
    "\n"
    "config.txt holds these whitespace-separated tokens, in this order:\n"
    "  graph file, node count, edge count, J, sample count, ratio (unused),\n"
    "  algorithm (1 greedy, 2 instance greedy, 3 random, 4 degree, 5 centrality,\n"
    "  6 brute force, 7 full coverage), model (1 independent cascade, 2 linear threshold)\n"
    "OMP_NUM_THREADS sets the threads (default: every core).\n"
    "\n"
    "  --help, -h  this text\n"
    "  --version   the version\n"
    "\n"
    "Companion tools: quenor-select and quenor-evaluate (seed sets, probability\n"
    "settings, run records), quenor-import (edge lists), quenor-sweep (campaigns).\n";

struct option_row {
    int option;
    void (*run)();
};

// Threads of a run: OMP_NUM_THREADS when set to a positive number, else
// every core.
int thread_setting() {
    const char* env = std::getenv("OMP_NUM_THREADS");
    int v = env ? std::atoi(env) : 0;
    return v > 0 ? v : 0;
}

void experiment_run() { run_experiment(thread_setting()); }

// The utilities in a run context of their own, their notes on the console.
template <void (*job)(run_context&)>
void utility_run() {
    console_events events;
    run_context ctx(1, &events);
    job(ctx);
}

const option_row OPTIONS[] = {
    {1, experiment_run},
    {2, utility_run<dedupe_edge_list>},
    {3, utility_run<write_graph_samples>},
};

}  // namespace

int run_command_line(int argc, char** argv) {
    if (argc != 2) {
        std::fputs(USAGE, stdout);
        return 1;
    }
    // The conventional requests, asked for on purpose, succeed; every other
    // word still reads as option 0.
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(HELP, stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::fputs("Quenor " QUENOR_VERSION "\n", stdout);
        return 0;
    }
    int option = std::atoi(argv[1]);
    for (const option_row& row : OPTIONS) {
        if (row.option == option) {
            row.run();
            return 0;
        }
    }
    std::fputs("The option is not supported.\n", stdout);
    return 1;
}

}  // namespace quenor
