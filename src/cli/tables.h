// The front ends' names and numbers for the algorithms (the models' are
// models/model_registry.h).
#pragma once
#include "algorithms/selection.h"

namespace quenor {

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
