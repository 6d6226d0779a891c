// The experiment run: config.txt -> load graph -> dispatch -> quenor.txt and
// statistic.txt, with the CPU time of the algorithm and the memory figures.
#pragma once

struct graph;

// A selection algorithm as dispatched: (graph, J, sample_n, model) -> seeds.
typedef int (*selection_fn)(graph* g, int J, int sample_n, int model);

struct algorithm_row {
    int alg;
    const char* title;  // printf format; "%i" is the model where present
    selection_fn run;
};

// The rows of the algorithms that exist, in dispatch order.
const algorithm_row* find_algorithm(int alg);

void test_greedy_alg();
