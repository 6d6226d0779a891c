// The front ends' numbers for the models.
#pragma once
#include "models/model.h"

namespace quenor {

// The model numbers of config.txt: 1 and 2 have rows; a number without a row
// loads no weights and estimates as Linear Threshold.
model_descriptor model_for_number(int model_n);

}  // namespace quenor
