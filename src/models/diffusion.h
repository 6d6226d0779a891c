// The two diffusion models and their spread estimates. A Monte Carlo
// estimate never builds a sampled graph: each sample's draws are generated as
// one block (one per edge record for IC, one per vertex for LT) and the
// traversal runs over the loaded graph with flat scratch arrays, while the
// nominal memory accounting is made exactly as the sampled-graph procedure
// would make it.
#pragma once
#include <vector>

#include "core/draw_kernels.h"
#include "core/graph.h"
#include "core/run_context.h"
#include "models/model.h"

namespace quenor {

// One Independent Cascade live-edge sample of g built into `sample`, reusing
// its buffers: one draw per edge record in vertex and list order, the kept
// edges in list order. Charges 24·n + 12 and 12 per kept edge, then a peak
// check; release with graph_credit.
void draw_live_edge_graph(run_context& ctx, const graph_store& g, const edge_param<uint32_t>& keep, graph_store& sample);

// A live-edge sample's rows: the out-edges e of g with kept(e), asked in
// edge order, each vertex's in row order; the sample's arrays reused.
// Charges 24·n + 12 and 12 per kept edge, then a peak check.
template <typename Kept>
void keep_rows(run_context& ctx, const graph_store& g, graph_store& sample, Kept kept) {
    const int n = g.size;
    std::vector<uint32_t> off = sample.off.take(), target = sample.target.take();
    off.resize((std::size_t)n + 1);
    target.clear();
    ctx.acct.charge(24u * (uint32_t)n + 12u);
    off[0] = 0;
    for (int v = 0; v < n; ++v) {
        for (uint32_t e = g.off[v]; e < g.off[v + 1]; ++e)
            if (kept(e)) target.push_back(g.target[e]);
        off[(std::size_t)v + 1] = (uint32_t)target.size();
    }
    ctx.acct.charge_repeat(12, target.size());
    ctx.acct.peak_check();
    sample.size = n;
    sample.edge_n = (int)target.size();
    sample.off = std::move(off);
    sample.target = std::move(target);
}

// The vertices reachable from the seeds in a deterministic graph, seeds
// included. Charges 8·n, peak check, credits 8·n.
float reach_spread(run_context& ctx, const graph_store& g_deter, const seed_list& seeds);

// The vertices reachable from the seeds (repeats counted) over the edges
// whose bit is set in live (keep_words(m) + 1 words, bit e for edge e), by
// the traversal of a path (the vector one needs AVX-512); an IC sample of an
// estimate runs this on the fastest path.
int live_reach(run_context& ctx, const model_state& model, const uint64_t* live, const seed_list& seeds,
               draw_isa path);

// One Linear Threshold sample: a threshold for each of n vertices, one draw
// each, in vertex order.
void draw_thresholds(run_context& ctx, int n, float* thr);

// The vertices active at the end of threshold propagation from the seeds
// under thresholds thr, edge e adding weight.at(e). Charges 12·n, peak
// check, credits 12·n.
float threshold_spread(run_context& ctx, const graph_store& g, const edge_param<float>& weight, const float* thr,
                       const seed_list& seeds);

// The nominal accounting of one estimate iteration over a sample that keeps
// `kept` edges: the sample's charges and peak check, the traversal's charge,
// peak check and credit, and the sample's release.
void account_ic_iteration(accounting& acct, uint32_t n, uint64_t kept);

// One live-edge sample drawn from task's generator (one draw per edge
// record, kept by the state's limits) and the reach of the seeds over it,
// with the edges it keeps in *kept; reuses the task's scratch.
int ic_sample_reach(run_context& task, const model_state& model, const seed_list& seeds, draw_isa path,
                    uint64_t* kept);

// One threshold sample drawn from task's generator (one draw per vertex, in
// vertex order) and the vertices active at its end; reuses the task's
// scratch and makes no accounting entries.
int lt_sample_reach(run_context& task, const model_state& model, const seed_list& seeds);

// The spread of the seeds in a deterministic instance, with the accounting
// of its kind of spread (reach_spread or _LT).
float instance_reach(run_context& ctx, const model_instance& inst, const seed_list& seeds);

// The reach of the seeds in each of sample_n fresh samples of the model,
// counts[k] for sample k, with the draws and accounting of the
// estimate: the model's sampling on the C library stream, or its lazy
// sampling on the counter-based stream (models/lazy_diffusion.h).
void sample_spreads(run_context& ctx, const model_state& model, const seed_list& seeds, int sample_n,
                    std::vector<int>& counts);

// The Monte Carlo estimate: the single-precision average of sample_n sample
// spreads, summed in sample order.
float estimate_spread(run_context& ctx, const model_state& model, const seed_list& seeds, int sample_n);

}  // namespace quenor
