// A diffusion model as a table of operations. Each model lives in a file of
// its own (ic_model.cpp, lt_model.cpp) and fills one descriptor; the engine
// picks a model's operation once per estimate, set of RR sets or instance,
// never per edge. A null operation is a model that cannot do that: asking
// for it is an error naming the model and the operation, never a fallback
// to another model.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/graph.h"
#include "core/run_context.h"

namespace quenor {

struct model_state;
struct weight_setting;
struct edge_values;
struct reverse_graph;
struct rr_marks;
struct residual_mask;
struct realization_state;
class item_stream;
class light_stream;
class sample_stream_key;

// One deterministic instance of a model (algorithms 2 and 7): a live-edge
// graph, whose spread is plain reach, or thresholds over the loaded graph,
// whose spread is threshold propagation. Reused from instance to instance.
template <class T>
struct edge_param;
struct model_instance {
    graph_store sample;           // the live edges, when the instance has them
    std::vector<float> thr;   // the thresholds, when the instance has them
    const graph_store* graph = nullptr;     // the graph the instance's spreads run on
    bool by_threshold = false;          // false: the spread is the reach in *graph
    const float* thresholds = nullptr;  // by_threshold: vertex v's threshold
    const edge_param<float>* weight = nullptr;  // by_threshold: the weights the edges add
};

// A live-edge graph in compact rows, reused from snapshot to snapshot.
struct live_snapshot {
    std::vector<uint32_t> off;
    std::vector<uint32_t> target;
};

struct diffusion_model {
    const char* name;         // as --model spells it
    const char* description;

    // Probability settings: the default, the names the model accepts (for
    // the rejection) and the same with the default marked (for --help).
    const char* default_setting;
    const char* settings;
    const char* settings_help;
    // The edge values of a named setting; false when the model has no such
    // setting. A malformed value of a known setting is rejected here.
    bool (*parse_setting)(const std::string& name, weight_setting& w);
    // Whether the setting keeps the C library stream (it ties with Quenor 1);
    // every other setting samples lazily from the counter-based stream.
    bool (*keeps_c_library_stream)(const weight_setting& w);
    // Rejects edge values the model cannot run with, naming the file and the
    // vertex by the file's id (raw_id null: the vertex itself).
    void (*check_weights)(const graph_store& g, const edge_values& values, const std::string& path,
                          const uint64_t* raw_id);
    // What a counter-based sample counts by, as the run record names it.
    const char* counter_unit;

    // The model state's own data, from the graph and its edge values (the
    // keep limits or weights its samples read): every sample, reverse set
    // and realization reads what this makes, so a model that gives edges
    // other probabilities says so here alone.
    void (*prepare)(model_state& state);
    // The numbers one sample draws from the C library stream.
    uint64_t (*draws_per_sample)(const graph_store& g);

    // The reach of the seeds in each of sample_n fresh samples, counts[k]
    // for sample k, with the exact draws and accounting of the estimate: on
    // the C library stream, and lazily on the counter-based stream.
    void (*sample_spreads)(run_context& ctx, const model_state& state, const seed_list& seeds, int sample_n,
                           std::vector<int>& counts);
    void (*lazy_sample_spreads)(run_context& ctx, const model_state& state, const seed_list& seeds, int sample_n,
                                std::vector<int>& counts);

    // Reverse reachable sets: what the search reads of the in-edges (rev's
    // rows are set), on the run's threads and the same on any count, and the
    // search of one set from the target already in out[start].
    void (*reverse_values)(run_context& ctx, const model_state& state, reverse_graph& rev);
    void (*rr_search)(const reverse_graph& rev, item_stream& s, rr_marks& marks, std::vector<int>& out,
                      std::size_t start);
    // The same search on the residual graph of the users not yet influenced
    // in a realization (an adaptive policy's): the influenced are marked seen
    // for good in marks, and a threshold model's walk conditions each choice
    // on the weight that influenced in-neighbours carry (residual). The
    // search goes from the roots out[start .. end) (a multi-root set), in a
    // buffer with room for every vertex and one more; returns the set's new end.
    std::size_t (*residual_rr_search)(const reverse_graph& rev, const residual_mask& residual, light_stream& s,
                                      rr_marks& marks, int* out, std::size_t start, std::size_t end);

    // Deterministic instances: instance k from the stream's place (the C
    // library stream: the generator of ctx; the counter-based one: k of
    // `stream`), and its release. Independent instances may run on worker
    // threads; the others run one after another on the run's context.
    bool parallel_instances;
    void (*draw_instance)(run_context& ctx, const model_state& state, const sample_stream_key& stream, uint32_t k,
                          model_instance& out);
    void (*release_instance)(run_context& ctx, model_instance& inst);

    // Influence in a realization (models/realization.h): from the users
    // fresh[from ..] just influenced, everything they reach among those not
    // yet influenced in it, appended to fresh as it is found; returns the
    // place in fresh of the first that passed nothing on (the deadline's
    // last round; fresh's length without a deadline).
    std::size_t (*spread_in_realization)(const model_state& state, realization_state& world, std::vector<int>& fresh,
                                         std::size_t from);

    // What the model's own data take, for a run's admission before it makes
    // them: the state's beyond the graph and its values (its keep limits or
    // weights), the reverse graph's beyond the graph's in-edges, and the
    // scratch of an estimate's samples on `threads` threads. Null: nothing.
    uint64_t (*state_bytes)(const graph_store& g, const edge_values& values);
    uint64_t (*reverse_bytes)(const model_state& state);
    uint64_t (*sample_scratch_bytes)(const model_state& state, int threads);

    // Live-edge snapshot k of `stream` (the sample-reusing greedy): a graph
    // whose reach from a seed set is distributed as the set's spread, as
    // compressed rows (vertex v's live out-neighbours are
    // out.target[out.off[v] .. out.off[v+1])). Made without accounting.
    void (*draw_snapshot)(const model_state& state, const sample_stream_key& stream, uint32_t k,
                          live_snapshot& out);

    // Whether the operations honour the state's deadline (model_state::
    // deadline): samples stop after that many rounds, reverse searches at
    // that depth from the root, realizations that many rounds after each
    // batch's seeds. A model that does not is refused a deadline.
    bool honours_deadline;
};

// Throws quenor::error naming the model and the operation it lacks.
[[noreturn]] void missing_operation(const diffusion_model& m, const char* operation);

// The operation `op` of m, or the error naming it.
template <typename Fn>
Fn model_operation(const diffusion_model& m, Fn op, const char* operation) {
    if (!op) missing_operation(m, operation);
    return op;
}

}  // namespace quenor
