#include "cli/tables.h"

namespace quenor {

namespace {

struct model_row {
    int model_n;
    model_descriptor model;
};

const model_row MODELS[] = {
    {1, {edge_weights::ic_levels, diffusion_kind::independent_cascade}},
    {2, {edge_weights::in_degree, diffusion_kind::linear_threshold}},
};
const model_descriptor OTHER_MODEL = {edge_weights::none, diffusion_kind::linear_threshold};

}  // namespace

model_descriptor model_for_number(int model_n) {
    for (const model_row& row : MODELS)
        if (row.model_n == model_n) return row.model;
    return OTHER_MODEL;
}

}  // namespace quenor
