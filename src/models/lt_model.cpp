// The Linear Threshold model: a sample draws a threshold per vertex, and a
// vertex becomes active once the weights from its active in-neighbours
// reach its threshold.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "core/errors.h"
#include "models/diffusion.h"
#include "models/lazy_diffusion.h"
#include "models/model.h"
#include "models/model_registry.h"
#include "models/realization.h"
#include "models/rr_sets.h"
#include "models/sample_runner.h"

namespace quenor {

namespace {

bool parse_setting(const std::string& name, weight_setting& w) {
    if (name == "indegree") return w = weight_setting{edge_weights::in_degree}, true;
    if (name == "column") return w = weight_setting{edge_weights::column}, true;
    return false;
}

// The in-degree weights are what Quenor 1's model 2 loads.
bool keeps_c_library_stream(const weight_setting& w) { return w.rule == edge_weights::in_degree; }

// Given weights into a vertex may add up to at most 1 (a little slack for
// weights written in decimal).
void check_weights(const graph_store& g, const edge_values& values, const std::string& path, const uint64_t* raw_id) {
    if (values.rule != edge_weights::column) return;
    double sum = 0.0;
    const int v = first_vertex_over_unit_weight(g, values, &sum);
    if (v >= 0)
        fail("%s: the weights into vertex %llu add up to %.9g; under lt they must add up to at most 1.\n",
             path.c_str(), (unsigned long long)(raw_id ? raw_id[(std::size_t)v] : (uint64_t)v), sum);
}

void prepare(model_state& state) { prepare_thresholds(state); }  // the weights are all a sample reads

uint64_t draws_per_sample(const graph_store& g) { return (uint64_t)g.size; }

// A sample on the C library stream holds a block of n draws while it runs;
// on a large graph the samples run on as many threads at once as hold
// blocks of the graph's forward rows' bytes, or 256 MiB, whichever is more.
int sample_workers(const graph_store& g) {
    const uint64_t rows = 4 * ((uint64_t)g.size + g.m());
    const uint64_t budget = std::max<uint64_t>((uint64_t)256 << 20, rows);
    return (int)std::max<uint64_t>(1, std::min<uint64_t>(INT32_MAX, budget / (4 * (uint64_t)g.size + 1)));
}

void sample_spreads(run_context& ctx, const model_state& model, const seed_list& seeds, int sample_n,
                    std::vector<int>& counts) {
    const graph_store& g = model.graph;
    const std::size_t n = (std::size_t)g.size;
    const int samples = std::max(sample_n, 0);
    counts.resize((std::size_t)samples);
    work_plan plan{samples, n, n, {results_in(counts)}};
    plan.most_workers = sample_workers(g);
    run_work_items(ctx, plan, [&](run_context& task, int k) {
        counts[(std::size_t)k] = lt_sample_reach(task, model, seeds);
    });
    // Each sample's traversal holds its 12·n scratch for its length.
    ctx.acct.charge_pulses(12u * (uint32_t)n, (uint64_t)samples);
}

void lazy_sample_spreads(run_context& ctx, const model_state& model, const seed_list& seeds, int sample_n,
                         std::vector<int>& counts) {
    const sample_stream_key s = next_sample_stream(ctx, model);
    const std::size_t n = (std::size_t)model.graph.size, m = model.graph.m();
    const int samples = std::max(sample_n, 0);
    counts.resize((std::size_t)samples);
    // Nothing is drawn from the run's generator; n + m bounds a sample's work.
    run_work_items(ctx, work_plan{samples, 0, n + m, {results_in(counts)}}, [&](run_context& task, int k) {
        counts[(std::size_t)k] = lazy_lt_reach(task, model, s, (uint32_t)k, seeds);
    });
    // The traversal scratch of one sample, as the IC estimate does.
    if (samples > 0) ctx.acct.charge_pulses(12u * (uint32_t)n, 1);
}

// What the walk reads: the state's weights, by the form they take (per
// edge: aligned with the in-edges).
void reverse_values(run_context& ctx, const model_state& model, reverse_graph& rev) {
    using form = edge_param<float>::form;
    const edge_param<float>& w = model.weight;
    if (w.kind == form::by_in_degree) {
        rev.by_degree_weight = w.by_degree.data();
    } else if (w.kind == form::per_edge) {
        const std::vector<uint32_t> edge_of = in_edge_positions(ctx, model.graph);
        rev.weight.resize(edge_of.size());
        for (std::size_t i = 0; i < edge_of.size(); ++i) rev.weight[i] = w.per_edge[edge_of[i]];
    } else {
        rev.same_weight = w.same;
    }
}

// The reverse random walk: each vertex picks at most one in-edge, edge e
// with its weight (weight_of(v, degree, e)), summed in float in forward
// order, and the walk ends at a vertex already on it, where no edge is
// picked, or at the deadline's depth.
template <typename WeightOf>
void walk(const uint32_t* off, const uint32_t* src, uint32_t rounds, WeightOf weight_of, item_stream& s, rr_marks& sc,
          std::vector<int>& out, std::size_t start) {
    const uint8_t gen = sc.gen;
    for (std::size_t v = (std::size_t)out[start]; rounds-- != 0;) {
        const float r = draw_to_unit(s.next());
        const uint32_t b = off[v], e = off[v + 1];
        if (b == e) return;
        float acc = 0.0f;
        int64_t next = -1;
        for (uint32_t i = b; i < e; ++i) {
            acc += weight_of(e - b, i);
            if (r < acc) {
                next = src[i];
                break;
            }
        }
        if (next < 0 || sc.seen[(std::size_t)next] == gen) return;
        sc.seen[(std::size_t)next] = gen;
        out.push_back((int)next);
        v = (std::size_t)next;
    }
}

void rr_search(const reverse_graph& rev, item_stream& s, rr_marks& sc, std::vector<int>& out, std::size_t start) {
    if (const float* by = rev.by_degree_weight)
        return walk(rev.off, rev.src, rev.rounds, [by](uint32_t d, uint32_t) { return by[d]; }, s, sc, out, start);
    if (!rev.weight.empty()) {
        const float* w = rev.weight.data();
        return walk(rev.off, rev.src, rev.rounds, [w](uint32_t, uint32_t i) { return w[i]; }, s, sc, out, start);
    }
    const float same = rev.same_weight;
    walk(rev.off, rev.src, rev.rounds, [same](uint32_t, uint32_t) { return same; }, s, sc, out, start);
}

// The walk on a residual graph: a residual user chose no influenced
// in-neighbour that passed its influence on, so its choice is one of the
// others, edge e with w_e / (1 - W) for W the weight into it from those
// (summed in double); as deep as the deadline.
template <typename WeightOf>
void conditioned_walk(const uint32_t* off, const uint32_t* src, uint32_t rounds, WeightOf weight_of,
                      const residual_mask& residual, light_stream& s, rr_marks& marks, set_buffer& out,
                      std::size_t at) {
    uint8_t* seen = marks.seen.data();
    for (int v = out[at]; rounds-- != 0;) {
        const double r = (double)s.next() * (1.0 / 2147483648.0) * (1.0 - residual.removed_weight[(std::size_t)v]);
        double acc = 0.0;
        int next = -1;
        const uint32_t b = off[(std::size_t)v], e = off[(std::size_t)v + 1];
        for (uint32_t i = b; i < e; ++i) {
            const int u = (int)src[i];
            if (residual.removed[(std::size_t)u]) continue;
            acc += (double)weight_of(e - b, i);
            if (r < acc) {
                next = u;
                break;
            }
        }
        if (next < 0 || seen[next] == 1) return;
        seen[next] = 1;
        out.push_back(next);
        v = next;
    }
}

// The same walk with no one removed, where a vertex's in-edges share one
// weight w (weight_of(d)): the running sum of i + 1 of them is (i + 1) w
// exactly (fewer than 2^29 terms of a float, in double), so the edge picked
// is the first i with r < (i + 1) w, found by a division rather than a scan.
template <typename WeightOf>
void walk_of_equal_weights(const uint32_t* off, const uint32_t* src, uint32_t rounds, WeightOf weight_of,
                           light_stream& s, rr_marks& marks, set_buffer& out, std::size_t at) {
    uint8_t* seen = marks.seen.data();
    for (int v = out[at]; rounds-- != 0;) {
        const double r = (double)s.next() * (1.0 / 2147483648.0);
        const uint32_t b = off[(std::size_t)v], d = off[(std::size_t)v + 1] - b;
        if (d == 0) return;
        const double w = (double)weight_of(d);
        uint32_t i = 0;
        if (d >= (1u << 29)) {  // the sum as the scan adds it
            for (double acc = w; i < d && !(r < acc); acc += w) ++i;
        } else {
            if (!(w > 0.0) || r / w >= (double)d + 1.0) return;  // no edge's sum passes r
            i = (uint32_t)(r / w);
            while (i > 0 && (double)i * w > r) --i;
            while ((double)(i + 1) * w <= r) ++i;
        }
        if (i >= d) return;
        const int next = (int)src[b + i];
        if (seen[next] == 1) return;
        seen[next] = 1;
        out.push_back(next);
        v = next;
    }
}

// A walk from each root in turn.
std::size_t residual_rr_search(const reverse_graph& rev, const residual_mask& residual, light_stream& s,
                               rr_marks& marks, int* ids, std::size_t start, std::size_t end) {
    set_buffer out{ids, end};
    const bool by_division = residual.none_removed && rev.weight.empty();
    for (std::size_t root = start; root < end; ++root) {
        if (by_division) {
            if (const float* by = rev.by_degree_weight)
                walk_of_equal_weights(rev.off, rev.src, rev.rounds, [by](uint32_t d) { return by[d]; }, s, marks, out, root);
            else {
                const float same = rev.same_weight;
                walk_of_equal_weights(rev.off, rev.src, rev.rounds, [same](uint32_t) { return same; }, s, marks, out, root);
            }
        } else if (const float* by = rev.by_degree_weight)
            conditioned_walk(rev.off, rev.src, rev.rounds, [by](uint32_t d, uint32_t) { return by[d]; }, residual, s, marks, out,
                             root);
        else if (!rev.weight.empty()) {
            const float* w = rev.weight.data();
            conditioned_walk(rev.off, rev.src, rev.rounds, [w](uint32_t, uint32_t i) { return w[i]; }, residual, s, marks, out,
                             root);
        } else {
            const float same = rev.same_weight;
            conditioned_walk(rev.off, rev.src, rev.rounds, [same](uint32_t, uint32_t) { return same; }, residual, s, marks, out,
                             root);
        }
    }
    return out.end;
}

// The thresholds of sample k over the loaded graph.
void draw_instance(run_context& ctx, const model_state& model, const sample_stream_key& stream, uint32_t k,
                   model_instance& out) {
    const int n = model.graph.size;
    out.thr.resize((std::size_t)n);
    if (lazy_sampling(model))
        draw_thresholds_lazy(stream, k, n, out.thr.data());
    else
        draw_thresholds(ctx, n, out.thr.data());
    out.graph = &model.graph;
    out.weight = &model.weight;
    out.by_threshold = true;
    out.thresholds = out.thr.data();
}

void release_instance(run_context&, model_instance&) {}  // the thresholds are reused

// Snapshot k: vertex v's number x picks the first in-edge, in edge-array
// order, at which the running sum of the weights passes x (none when they
// add up to x or less): the live-edge form of a threshold sample.
void draw_snapshot(const model_state& m, const sample_stream_key& key, uint32_t k, live_snapshot& s) {
    const graph_store& g = m.graph;
    const size_t n = (size_t)g.size;
    std::vector<double> x(n), sum(n, 0.0);
    for (size_t v = 0; v < n; ++v) x[v] = (double)key.draw(k, (uint32_t)v) / 2147483648.0;
    std::vector<uint32_t> pick(n, UINT32_MAX);  // the source of v's live in-edge
    s.off.assign(n + 1, 0);
    with_param(g, m.weight, [&](auto weight) {
        for (int u = 0; u < g.size; ++u)
            for (uint32_t e = g.off[(size_t)u]; e < g.off[(size_t)u + 1]; ++e) {
                const size_t v = g.target[e];
                if (pick[v] != UINT32_MAX) continue;  // v has its edge
                sum[v] += (double)weight(e);
                if (x[v] < sum[v]) {
                    pick[v] = (uint32_t)u;
                    ++s.off[(size_t)u + 1];
                }
            }
    });
    for (size_t v = 0; v < n; ++v) s.off[v + 1] += s.off[v];
    s.target.resize(s.off.back());
    std::vector<uint32_t> at(s.off.begin(), s.off.end() - 1);
    for (size_t v = 0; v < n; ++v)
        if (pick[v] != UINT32_MAX) s.target[at[pick[v]]++] = (uint32_t)v;
}

// A realization's thresholds are uniform in (0, 1], (draw + 1) / 2^31, so
// that no weight of 0 influences; the sums in double.
struct realization_marks {
    realization_state& world;
    bool active(int v) const { return world.influenced_now(v); }
    double& sum(int v) {
        return world.sums.sum(v, [this](int x) { return ((double)world.draw((uint32_t)x) + 1.0) / 2147483648.0; });
    }
    double threshold(int v) const { return world.sums.threshold_of(v); }
    void activate(int v) { world.mark(v); }
};

// The newly influenced are the queue.
struct fresh_queue {
    std::vector<int>& fresh;
    int operator[](std::size_t i) const { return fresh[i]; }
    std::size_t size() const { return fresh.size(); }
    void push(int v) { fresh.push_back(v); }
};

std::size_t spread_in_realization(const model_state& model, realization_state& world, std::vector<int>& fresh,
                                  std::size_t from) {
    realization_marks marks{world};
    fresh_queue queue{fresh};
    return with_param(model.graph, model.weight, [&](auto w) {
        return propagate_thresholds<double>(model.graph, queue, from, model.deadline, marks, w);
    });
}

// One weight per vertex for the in-degree's; held values are read in place.
uint64_t state_bytes(const graph_store& g, const edge_values& v) {
    return v.rule == edge_weights::in_degree ? 4 * (uint64_t)g.size : 0;
}

// Held weights aligned with the in-edges, and their forward positions while
// they are made.
uint64_t reverse_bytes(const model_state& s) {
    return s.weight.kind == edge_param<float>::form::per_edge ? 8 * s.graph.m() : 0;
}

// A sample's slots, or its block of draws on the C library stream.
uint64_t sample_scratch_bytes(const model_state& s, int threads) {
    const int workers = lazy_sampling(s) ? threads : std::min(threads, sample_workers(s.graph));
    return (uint64_t)workers * 4 * (uint64_t)s.graph.size;
}

const diffusion_model MODEL = {
    "lt",
    "Linear Threshold: a sample draws a threshold per vertex",
    "indegree",
    "indegree, column",
    "indegree (default), column",
    parse_setting,
    keeps_c_library_stream,
    check_weights,
    "vertex",
    prepare,
    draws_per_sample,
    sample_spreads,
    lazy_sample_spreads,
    reverse_values,
    rr_search,
    residual_rr_search,
    false,  // instances run one after another, each scanning its candidates in parallel
    draw_instance,
    release_instance,
    spread_in_realization,
    state_bytes,
    reverse_bytes,
    sample_scratch_bytes,
    draw_snapshot,
    true,  // every operation honours the state's deadline
};

}  // namespace

const diffusion_model& lt_model() { return MODEL; }

}  // namespace quenor
