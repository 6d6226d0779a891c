#include "models/realization.h"

#include <Random123/philox.h>

#include <algorithm>

namespace quenor {

namespace {

// Word i of block j of realization r: item r of the realizations' collection,
// 31 bits as every draw of the counter-based stream.
uint32_t realization_draw(uint32_t seed, uint32_t r, uint32_t index) {
    const r123::Philox4x32::key_type key = {{seed, REALIZATION_COLLECTION}};
    const r123::Philox4x32::ctr_type ctr = {{r, 0u, index >> 2, 0u}};
    r123::Philox4x32 gen;
    return gen(ctr, key).v[index & 3u] >> 1;
}

}  // namespace

void realization_observer::start(uint32_t seed, uint32_t r) {
    const std::size_t n = (std::size_t)std::max(model_.graph.size, 1);
    active_.fit(n, true);
    for (int v : influenced_) active_[(std::size_t)v] = 0;
    influenced_.clear();
    if (!live_edge_realizations(model_)) {
        state_.fit(n);
        state_.clear();
    }
    seed_ = seed;
    r_ = r;
    count_ = 0;
}

bool realization_observer::edge_live(uint32_t e) const {
    return realization_draw(seed_, r_, e) < model_.keep.at(model_.graph, e);
}

// (draw + 1) / 2^31: uniform in (0, 1], so that no weight of 0 influences.
double realization_observer::threshold(int v) const {
    return ((double)realization_draw(seed_, r_, (uint32_t)v) + 1.0) / 2147483648.0;
}

void realization_observer::activate(int v, std::vector<int>& fresh) {
    active_[(std::size_t)v] = 1;
    influenced_.push_back(v);
    fresh.push_back(v);
    ++count_;
}

int realization_observer::observe(const int* seeds, std::size_t count, std::vector<int>& fresh) {
    const std::size_t first = fresh.size();
    for (std::size_t i = 0; i < count; ++i)
        if (!influenced(seeds[i])) activate(seeds[i], fresh);
    const graph_store& g = model_.graph;
    const bool live_edges = live_edge_realizations(model_);
    for (std::size_t q = first; q < fresh.size(); ++q) {
        const int u = fresh[q];
        for (uint32_t e = g.off[(std::size_t)u]; e < g.off[(std::size_t)u + 1]; ++e) {
            const int v = (int)g.target[e];
            if (influenced(v)) continue;
            if (live_edges) {
                if (edge_live(e)) activate(v, fresh);
                continue;
            }
            double& a = state_.sum(v, [this](int x) { return threshold(x); });
            a += (double)model_.weight.at(g, e);
            if (a >= state_.threshold_of(v)) activate(v, fresh);
        }
    }
    return (int)(fresh.size() - first);
}

}  // namespace quenor
