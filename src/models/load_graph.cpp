#include "models/load_graph.h"

#include <vector>

#include "io/graph_file.h"

namespace quenor {

std::unique_ptr<graph_t> construct_graph(run_context& ctx, const config_t& cfg, const weight_setting& weights) {
    std::vector<uint32_t> file_order;
    std::unique_ptr<graph_t> g = read_graph_data_file(cfg.g_file, cfg.node_n, cfg.edge_n, file_order);
    ctx.acct.charge(24u * (uint32_t)cfg.node_n + 12u);
    ctx.acct.charge(12u * (uint32_t)cfg.edge_n);
    ctx.acct.peak_check();
    apply_edge_weights(ctx, *g, file_order, weights);
    return g;
}

}  // namespace quenor
