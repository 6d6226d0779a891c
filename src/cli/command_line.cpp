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

void experiment_run() { test_greedy_alg(thread_setting()); }

// The utilities in a run context of their own, their notes on the console.
template <void (*job)(run_context&)>
void utility_run() {
    console_events events;
    run_context ctx(1, &events);
    job(ctx);
}

const option_row OPTIONS[] = {
    {1, experiment_run},
    {2, utility_run<remove_multiple_edges>},
    {3, utility_run<sample_graph>},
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
        std::fputs(USAGE, stdout);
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
