#include "models/model.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/memory.h"
#include "models/rr_sets.h"

namespace quenor {

float ic_level(float r) {
    if (r <= 0.25f) return 0.1f;
    if (r <= 0.5f) return 0.25f;
    if (r <= 0.75f) return 0.5f;
    return 0.75f;
}

float trivalency_level(float r) {
    if (r <= 1.0f / 3.0f) return 0.1f;
    if (r <= 2.0f / 3.0f) return 0.01f;
    return 0.001f;
}

level_fn drawn_level(edge_weights rule) {
    if (rule == edge_weights::ic_levels) return ic_level;
    if (rule == edge_weights::trivalency) return trivalency_level;
    return nullptr;
}

edge_values held_values(const float* values, uint64_t m) {
    edge_values v;
    v.rule = edge_weights::column;
    v.held = row_array<float>::in_place(values, m);
    return v;
}

int first_vertex_over_unit_weight(const graph_store& g, const edge_values& values, double* sum) {
    std::vector<double> in((size_t)g.size, 0.0);
    for (uint64_t e = 0; e < g.m(); ++e) in[g.target[e]] += (double)values.at(g, e);
    for (int v = 0; v < g.size; ++v)
        if (in[(size_t)v] > 1.0 + 1e-6) {  // a little slack for weights written in decimal
            *sum = in[(size_t)v];
            return v;
        }
    return -1;
}

namespace {

// Keep limits by the weight's bits: a graph has few distinct weights, and a
// limit costs a binary search. Open addressing in one array, grown at half
// full; the last weight looked up is tried first.
class keep_limit_memo {
public:
    uint32_t of(float w) {
        uint32_t bits;
        static_assert(sizeof bits == sizeof w, "float is 32 bits");
        std::memcpy(&bits, &w, sizeof bits);
        if (bits == last_bits_ && used_) return last_limit_;
        slot& s = find(bits);
        if (!s.full) {
            s = slot{bits, keep_limit(w), true};
            if (++used_ * 2 > slots_.size()) grow();
            return of(w);
        }
        last_bits_ = bits;
        last_limit_ = s.limit;
        return s.limit;
    }

private:
    struct slot {
        uint32_t bits = 0, limit = 0;
        bool full = false;
    };
    slot& find(uint32_t bits) {
        const size_t mask = slots_.size() - 1;
        for (size_t i = (bits * 2654435761u) & mask;; i = (i + 1) & mask)
            if (!slots_[i].full || slots_[i].bits == bits) return slots_[i];
    }
    void grow() {
        std::vector<slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const slot& s : old)
            if (s.full) find(s.bits) = s;
    }
    std::vector<slot> slots_ = std::vector<slot>(64);
    size_t used_ = 0;
    uint32_t last_bits_ = 0, last_limit_ = 0;
};

// The in-degrees that occur in g, as flags by degree.
std::vector<char> occurring_in_degrees(const graph_store& g) {
    uint32_t most = 0;
    for (int v = 0; v < g.size; ++v) most = std::max(most, g.in_degree((uint32_t)v));
    std::vector<char> occurs((size_t)most + 1, 0);
    for (int v = 0; v < g.size; ++v) occurs[g.in_degree((uint32_t)v)] = 1;
    return occurs;
}

// f(value) in the form the values take; held values one at a time, in
// forward order.
template <class T, class F>
edge_param<T> param_of(const graph_store& g, const edge_values& v, F f) {
    using form = typename edge_param<T>::form;
    edge_param<T> p;
    switch (v.rule) {
    case edge_weights::none:
        p.kind = form::same, p.same = f(0.0f);
        break;
    case edge_weights::uniform:
        p.kind = form::same, p.same = f(v.p);
        break;
    case edge_weights::in_degree: {
        p.kind = form::by_in_degree;
        const std::vector<char> occurs = occurring_in_degrees(g);
        p.by_degree.assign(occurs.size(), T{});
        for (size_t d = 1; d < occurs.size(); ++d)
            if (occurs[d]) p.by_degree[d] = f(in_degree_weight(d));
        p.by_target.resize((size_t)g.size);
        for (int v = 0; v < g.size; ++v) p.by_target[(size_t)v] = p.by_degree[g.in_degree((uint32_t)v)];
        break;
    }
    default: {
        p.kind = form::per_edge;
        std::vector<T> per(g.m());
        for (uint64_t e = 0; e < g.m(); ++e) per[e] = f(v.held[e]);
        p.per_edge = std::move(per);
    }
    }
    return p;
}

}  // namespace

edge_param<uint32_t> keep_limits_of(const graph_store& g, const edge_values& v, float (*probability)(float)) {
    keep_limit_memo memo;
    return param_of<uint32_t>(g, v, [&](float w) { return memo.of(probability ? probability(w) : w); });
}

edge_param<float> threshold_weights_of(const graph_store& g, const edge_values& v, float (*weight)(float)) {
    if (!weight && v.is_held()) {
        edge_param<float> p;
        p.kind = edge_param<float>::form::per_edge;
        p.per_edge = row_array<float>::in_place(v.held.data(), v.held.size());
        return p;
    }
    return param_of<float>(g, v, [&](float w) { return weight ? weight(w) : w; });
}

bool parse_uniform_setting(const std::string& name, weight_setting& w) {
    if (name.rfind("uniform:", 0) != 0) return false;
    const std::string v = name.substr(8);
    char* end = nullptr;
    const double p = std::strtod(v.c_str(), &end);
    if (v.empty() || *end != '\0' || !(p > 0.0 && p <= 1.0))
        fail("--probabilities: uniform:P needs a probability P with 0 < P <= 1, not \"%s\".\n", v.c_str());
    w = weight_setting{edge_weights::uniform, (float)p};
    return true;
}

void missing_operation(const diffusion_model& m, const char* operation) {
    fail("The %s model has no %s.\n", m.name, operation);
}

// The reverse graph of a state, made once whichever thread asks first.
struct model_state::lazy_reverse {
    std::once_flag once;
    std::unique_ptr<reverse_graph> rev;
};

model_state::model_state(const graph_store& g, edge_values v, const diffusion_model& model)
    : graph(g), values(std::move(v)), diffusion(model), reverse_(new lazy_reverse) {
    model_operation(model, model.prepare, "model state preparation")(*this);
}

model_state::~model_state() = default;

model_state::model_state(model_state&&) noexcept = default;

uint64_t model_state::draws_per_sample() const {
    if (stream == sample_stream::counter) return 0;
    return model_operation(diffusion, diffusion.draws_per_sample, "count of draws per sample")(graph);
}

const reverse_graph& model_state::reverse(run_context& ctx) const {
    std::call_once(reverse_->once, [&] {
        // The in-edges of a graph read without them, made here, and the model's own.
        const uint64_t own = graph.has_in_edges() ? 0 : in_edges_bytes((uint64_t)graph.size, graph.m());
        admit(ctx, own + (diffusion.reverse_bytes ? diffusion.reverse_bytes(*this) : 0),
              "the reverse graph of " + std::string(diffusion.name));
        reverse_->rev.reset(new reverse_graph(make_reverse_graph(ctx, *this)));
    });
    return *reverse_->rev;
}

void prepare_live_edges(model_state& state, float (*probability)(float)) {
    const graph_store& g = state.graph;
    state.keep = keep_limits_of(g, state.values, probability);
    // 16 entries past the last edge: the traversal reads targets 16 at a time.
    if (g.size <= 65536) {
        state.narrow_targets.resize(g.m() + 16);
        for (uint64_t e = 0; e < g.m(); ++e) state.narrow_targets[e] = (uint16_t)g.target[e];
    }
}

void prepare_thresholds(model_state& state, float (*weight)(float)) {
    state.weight = threshold_weights_of(state.graph, state.values, weight);
}

}  // namespace quenor
