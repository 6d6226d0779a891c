#include "models/load_graph.h"

#include <vector>

#include "io/graph_file.h"

namespace quenor {

std::unique_ptr<graph_store> load_config_graph(run_context& ctx, const config_t& cfg, const weight_setting& weights) {
    // Drawn values are made while the edges are placed, each chunk of the
    // file jumping to its place in the run's stream; the stream then moves
    // on past them as if they had been drawn here.
    graph_read_options opt;
    const level_fn level = drawn_level(weights.rule);
    if (level) opt.draws = &ctx.rng, opt.level = level;
    std::unique_ptr<graph_store> g = read_graph_data_file(ctx, cfg.g_file, cfg.node_n, cfg.edge_n, opt);
    ctx.acct.charge(24u * (uint32_t)cfg.node_n + 12u);
    ctx.acct.charge(12u * (uint32_t)cfg.edge_n);
    ctx.acct.peak_check();
    if (level)
        rng_jump(ctx.rng, g->edges.size());
    else
        apply_edge_weights(ctx, *g, {}, weights);
    return g;
}

}  // namespace quenor
