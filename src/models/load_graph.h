// Loading the graph of a run: the graph data file named by the
// configuration, its edges given their values by the model, with the
// nominal charges of the loaded graph.
#pragma once
#include <memory>

#include "core/graph.h"
#include "core/run_context.h"
#include "io/config.h"
#include "models/model.h"

namespace quenor {

// Charges 24·node_n + 12 and 12·edge_n, then a peak check, then sets the
// edge values (the in-degree weights with their own entries).
std::unique_ptr<graph_store> load_config_graph(run_context& ctx, const config_t& cfg, const weight_setting& weights);

}  // namespace quenor
