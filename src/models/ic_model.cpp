// The Independent Cascade model: a sample keeps each edge with its
// probability, and the seeds' spread is their reach over the kept edges.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "core/draw_kernels.h"
#include "models/diffusion.h"
#include "models/lazy_diffusion.h"
#include "models/model.h"
#include "models/model_registry.h"
#include "models/rr_sets.h"
#include "models/sample_runner.h"

namespace quenor {

namespace {

bool parse_setting(const std::string& name, weight_setting& w) {
    if (name == "levels") return w = weight_setting{edge_weights::ic_levels}, true;
    if (name == "wc") return w = weight_setting{edge_weights::in_degree}, true;
    if (name == "trivalency") return w = weight_setting{edge_weights::trivalency}, true;
    if (name == "column") return w = weight_setting{edge_weights::column}, true;
    return parse_uniform_setting(name, w);
}

// The levels are what Quenor 1's model 1 draws.
bool keeps_c_library_stream(const weight_setting& w) { return w.rule == edge_weights::ic_levels; }

// Any probabilities in [0, 1] will do; loading has checked them.
void check_weights(const graph_store&, const weight_setting&, const std::string&, const std::vector<uint64_t>&) {}

uint64_t draws_per_sample(const graph_store& g) { return g.edges.size(); }

struct sample_outcome {
    int count;      // vertices reached
    uint64_t kept;  // edges the sample keeps
};

// The outcomes of the estimate a worker slot is running, by sample.
struct ic_outcomes {
    std::vector<sample_outcome> by_sample;
    std::vector<uint64_t> kept;  // lazy samples
};

void sample_spreads(run_context& ctx, const model_state& model, const seed_list& seeds, int sample_n,
                    std::vector<int>& counts) {
    const std::size_t n = (std::size_t)model.graph.size, m = model.graph.edges.size();
    const int samples = std::max(sample_n, 0);
    std::vector<sample_outcome>& out = ctx.scratch<ic_outcomes>().by_sample;
    if (out.size() < (std::size_t)samples) out.resize((std::size_t)samples);
    counts.resize((std::size_t)samples);
    const draw_isa path = best_draw_isa();
    run_work_items(ctx, work_plan{samples, m, n + m, {results_in(out)}}, [&](run_context& task, int k) {
        sample_outcome& o = out[(std::size_t)k];
        o.count = ic_sample_reach(task, model, seeds, path, &o.kept);
        // Into the chunk's log: replayed in order while later chunks still run.
        account_ic_iteration(task.acct, (uint32_t)n, o.kept);
    });
    for (int k = 0; k < samples; ++k) counts[(std::size_t)k] = out[(std::size_t)k].count;
}

void lazy_sample_spreads(run_context& ctx, const model_state& model, const seed_list& seeds, int sample_n,
                         std::vector<int>& counts) {
    const sample_stream_key s = next_sample_stream(ctx, model);
    const std::size_t n = (std::size_t)model.graph.size, m = model.graph.edges.size();
    const int samples = std::max(sample_n, 0);
    counts.resize((std::size_t)samples);
    std::vector<uint64_t>& kept = ctx.scratch<ic_outcomes>().kept;
    if (kept.size() < (std::size_t)samples) kept.resize((std::size_t)samples);
    // Nothing is drawn from the run's generator; n + m bounds a sample's work.
    const work_plan plan{samples, 0, n + m, {results_in(counts), results_in(kept)}};
    // Each worker slot's scratch, looked up once rather than per sample.
    std::vector<lazy_workspace*> by_worker((std::size_t)std::max(ctx.threads(), ctx.worker() + 1), nullptr);
    run_work_items(ctx, plan, [&](run_context& task, int k) {
        lazy_workspace*& ws = by_worker[(std::size_t)task.worker()];
        if (!ws) ws = &lazy_scratch(task);
        counts[(std::size_t)k] = lazy_ic_reach(*ws, model, s, (uint32_t)k, seeds, &kept[(std::size_t)k]);
    });
    // A lazy sample holds no sampled graph: the estimate is accounted as one
    // iteration over the largest, the sample that examined and kept the most
    // edges.
    if (samples > 0)
        account_ic_iteration(ctx.acct, (uint32_t)n, *std::max_element(kept.begin(), kept.begin() + samples));
}

void reverse_values(const model_state& model, const std::vector<uint32_t>& edge_of, reverse_graph& rev) {
    rev.keep.resize(edge_of.size());
    for (std::size_t i = 0; i < edge_of.size(); ++i) rev.keep[i] = model.keep_limit[edge_of[i]];
}

// Each in-edge of a reached vertex is kept with its probability.
void rr_search(const reverse_graph& rev, item_stream& s, rr_marks& sc, std::vector<int>& out, std::size_t start) {
    const uint32_t gen = sc.gen;
    for (std::size_t q = start; q < out.size(); ++q) {
        const int v = out[q];
        for (uint32_t e = rev.off[(std::size_t)v]; e < rev.off[(std::size_t)v + 1]; ++e) {
            const int u = rev.src[e];
            if (s.next() < rev.keep[e] && sc.seen[(std::size_t)u] != gen) {
                sc.seen[(std::size_t)u] = gen;
                out.push_back(u);
            }
        }
    }
}

// The live edges of sample k, as a sampled graph with its charges.
void draw_instance(run_context& ctx, const model_state& model, const sample_stream_key& stream, uint32_t k,
                   model_instance& out) {
    if (lazy_sampling(model))
        draw_live_edge_graph_lazy(ctx, model.graph, model.keep_limit.data(), stream, k, out.sample);
    else
        draw_live_edge_graph(ctx, model.graph, model.keep_limit.data(), out.sample);
    out.graph = &out.sample;
    out.by_threshold = false;
    out.thresholds = nullptr;
}

void release_instance(run_context& ctx, model_instance& inst) { graph_credit(ctx.acct, inst.sample); }

const diffusion_model MODEL = {
    "ic",
    "Independent Cascade: a sample keeps each edge with its probability",
    "levels",
    "levels, wc, uniform:P, trivalency, column",
    "levels (default), wc, uniform:P, trivalency, column",
    parse_setting,
    keeps_c_library_stream,
    check_weights,
    "edge",
    prepare_live_edges,
    draws_per_sample,
    sample_spreads,
    lazy_sample_spreads,
    reverse_values,
    rr_search,
    true,  // instances are independent and report nothing
    draw_instance,
    release_instance,
};

}  // namespace

const diffusion_model& ic_model() { return MODEL; }

}  // namespace quenor
