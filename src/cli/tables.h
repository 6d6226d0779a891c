// The front ends' names and numbers for the models and the algorithms.
#pragma once
#include "algorithms/selection.h"
#include "models/model.h"

namespace quenor {

// The model numbers of config.txt: 1 and 2 have rows; a number without a row
// loads no weights and estimates as Linear Threshold.
model_descriptor model_for_number(int model_n);

struct algorithm_row {
    int alg;
    const char* name;   // as the research front end spells it
    const char* title;  // printf format of Quenor's title line; "%i" is the model where present
    selection_fn run;
};

// The row of algorithm number alg (1 to 7), or null.
const algorithm_row* find_algorithm(int alg);
// The row of an algorithm named as in the table, or null.
const algorithm_row* find_algorithm(const char* name);

}  // namespace quenor
