// Diffusion models: the value every edge of a loaded graph has under a
// probability setting, and the per-problem model state that the spread
// estimates and the samplers read.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/graph.h"
#include "core/rows.h"
#include "core/run_context.h"
#include "models/diffusion_model.h"

namespace quenor {

// How loading gives every edge its value.
enum class edge_weights {
    ic_levels,   // one draw per edge in file order: 0.1, 0.25, 0.5 or 0.75
    in_degree,   // 1 / in-degree of the target, parallel edges counted
    none,        // every weight 0
    uniform,     // the same probability p for every edge
    trivalency,  // one draw per edge in file order: 0.1, 0.01 or 0.001
    column,      // given per edge, in file order
};

// A probability setting as parsed: the rule, with its probability (uniform)
// or its values in file order (column).
struct weight_setting {
    edge_weights rule = edge_weights::none;
    float p = 0.0f;
    const std::vector<float>* values = nullptr;
};

// The setting "uniform:P" (name) as a weight setting: false for any other
// name; a P outside (0, 1] is rejected naming --probabilities.
bool parse_uniform_setting(const std::string& name, weight_setting& w);

// The propagation probability for a draw r of rand_f(0, 1).
float ic_level(float r);
// The trivalency probability for a draw r of rand_f(0, 1): thirds of the
// unit interval, inclusive at their upper bounds, give 0.1, 0.01, 0.001.
float trivalency_level(float r);

// The level of a setting that draws one number per edge in file order
// (levels, trivalency), which loading makes while it places the edges; null
// for the others.
using level_fn = float (*)(float);
level_fn drawn_level(edge_weights rule);

// The value of every edge of a loaded graph, from one source: a formula
// (uniform, the target's in-degree, none) or held once by forward position
// where it is drawn or read (levels, trivalency, column; a store's values
// are read in place).
struct edge_values {
    edge_weights rule = edge_weights::none;
    float p = 0.0f;          // uniform
    row_array<float> held;   // drawn or read: by forward position

    bool is_held() const { return rule != edge_weights::uniform && rule != edge_weights::in_degree && rule != edge_weights::none; }
    // The value of edge e of g (g's in-degrees give the in-degree rule's).
    float at(const graph_store& g, uint64_t e) const {
        switch (rule) {
        case edge_weights::uniform: return p;
        case edge_weights::in_degree: return in_degree_weight(g.in_degree(g.target[e]));
        case edge_weights::none: return 0.0f;
        default: return held[e];
        }
    }
};

// Values held by forward position (read in place, not copied).
edge_values held_values(const float* values, uint64_t m);

// The first vertex whose in-edge weights add up to more than 1 (summed in
// double precision in forward order), or -1; *sum receives that sum.
int first_vertex_over_unit_weight(const graph_store& g, const edge_values& values, double* sum);

// A number per edge that a model's samples read (an IC keep limit, an LT
// weight), in the form the values give it: one for every edge, one per
// in-degree of the edge's target, or one per edge by forward position.
template <class T>
struct edge_param {
    enum class form { none, same, by_in_degree, per_edge };
    form kind = form::none;
    T same{};
    // by_in_degree: [d] for each in-edge of a vertex of in-degree d (filled
    // where d occurs), which a reverse search reads by the row it walks, and
    // [v] for each in-edge of vertex v, which a forward sample reads by the
    // edge's target (one access, where the degree costs two and the table).
    std::vector<T> by_degree;
    std::vector<T> by_target;
    row_array<T> per_edge;     // made, or the held values read in place

    T at(const graph_store& g, uint64_t e) const {
        return kind == form::per_edge ? per_edge[e] : kind == form::by_in_degree ? by_target[g.target[e]] : same;
    }
};

// Calls f with a reader of p, (uint64_t e) -> T, that knows p's form: one
// branch per call of with_param instead of one per edge.
template <class T, class F>
decltype(auto) with_param(const graph_store& g, const edge_param<T>& p, F&& f) {
    using form = typename edge_param<T>::form;
    if (p.kind == form::per_edge) {
        const T* at = p.per_edge.data();
        return f([at](uint64_t e) { return at[e]; });
    }
    if (p.kind == form::by_in_degree) {
        const T* by = p.by_target.data();
        const uint32_t* target = g.target.data();
        return f([by, target](uint64_t e) { return by[target[e]]; });
    }
    const T same = p.same;
    return f([same](uint64_t) { return same; });
}

// The edge parameter of every edge from its value: one per distinct value
// where a formula gives the values, one per edge where they are held (none:
// that of 0 for every edge). keep_limits_of keeps an edge of value w with
// probability(w) (null: w); threshold_weights_of gives it weight(w) (null:
// w, and held values are then read where they are held).
edge_param<uint32_t> keep_limits_of(const graph_store& g, const edge_values& v, float (*probability)(float));
edge_param<float> threshold_weights_of(const graph_store& g, const edge_values& v, float (*weight)(float));

// Where samples take their numbers from.
enum class sample_stream {
    c_library,  // the run's generator, one draw per edge record or per vertex
    counter,    // lazily, from a counter-based stream (models/lazy_diffusion.h)
};

struct reverse_graph;

// No deadline: every round of a diffusion counts.
constexpr uint32_t NO_DEADLINE = UINT32_MAX;

// The model state of one problem: the model's own data over a loaded graph
// and its edge values, made once and read by every thread of every run over
// the problem; the graph and the values stay unchanged while it lives.
struct model_state {
    // Prepares the model's own data (diffusion.prepare).
    model_state(const graph_store& g, edge_values values, const diffusion_model& model);
    ~model_state();
    model_state(const model_state&) = delete;
    model_state& operator=(const model_state&) = delete;
    model_state(model_state&&) noexcept;

    const graph_store& graph;
    edge_values values;
    const diffusion_model& diffusion;
    sample_stream stream = sample_stream::c_library;
    uint32_t stream_seed = 1;  // the counter-based stream's key
    // Live-edge models: a draw below keep.at(e) keeps edge e.
    edge_param<uint32_t> keep;
    // Threshold models: the weight edge e adds to its target.
    edge_param<float> weight;
    // Live-edge models on graphs whose every vertex id fits in 2 bytes: the
    // edges' targets again, so that an exact sample's traversal stays in the
    // cache.
    std::vector<uint16_t> narrow_targets;
    // The deadline in rounds: a vertex counts only when it becomes active
    // within this many rounds of the seeds (round 0). Every operation of a
    // model that honours deadlines reads it; NO_DEADLINE: none.
    uint32_t deadline = NO_DEADLINE;

    bool live_edges() const { return keep.kind != edge_param<uint32_t>::form::none; }
    // The numbers one sample draws from the run's generator; none on the
    // counter-based stream.
    uint64_t draws_per_sample() const;
    // The estimate ids one estimate takes: the counter-based stream keys each
    // estimate by the next id; the C library stream takes none.
    uint32_t ids_per_estimate() const { return stream == sample_stream::counter ? 1 : 0; }
    // The in-edges with what the model's reverse search reads of them, made
    // on ctx's threads on first use and kept for the state's life.
    const reverse_graph& reverse(run_context& ctx) const;

private:
    struct lazy_reverse;
    std::unique_ptr<lazy_reverse> reverse_;
};

// The preparation of a live-edge model whose edge of value w is kept with
// probability probability(w) (null: w itself): its keep limits and, on small
// graphs, its narrow targets.
void prepare_live_edges(model_state& state, float (*probability)(float) = nullptr);
// The preparation of a threshold model whose edge of value w adds weight(w)
// (null: w itself).
void prepare_thresholds(model_state& state, float (*weight)(float) = nullptr);

}  // namespace quenor
