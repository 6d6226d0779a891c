#include "models/realization.h"

#include <Random123/philox.h>

#include <algorithm>

#include "models/diffusion_model.h"

namespace quenor {

// Word i of block j of realization r: item r of the realizations' collection,
// 31 bits as every draw of the counter-based stream.
uint32_t realization_state::draw(uint32_t index) const {
    const r123::Philox4x32::key_type key = {{seed, REALIZATION_COLLECTION}};
    const r123::Philox4x32::ctr_type ctr = {{r, 0u, index >> 2, 0u}};
    r123::Philox4x32 gen;
    return gen(ctr, key).v[index & 3u] >> 1;
}

void realization_observer::start(uint32_t seed, uint32_t r) {
    model_operation(model_.diffusion, model_.diffusion.spread_in_realization, "realizations");
    const std::size_t n = (std::size_t)std::max(model_.graph.size, 1);
    state_.active.fit(n, true);
    for (int v : state_.influenced) state_.active[(std::size_t)v] = 0;
    state_.influenced.clear();
    state_.sums.fit(n);
    state_.sums.clear();
    state_.seed = seed;
    state_.r = r;
}

int realization_observer::observe(const int* seeds, std::size_t count, std::vector<int>& fresh,
                                  std::size_t* passed_on) {
    const std::size_t first = fresh.size();
    for (std::size_t i = 0; i < count; ++i)
        if (!influenced(seeds[i])) state_.activate(seeds[i], fresh);
    const std::size_t quiet = model_.diffusion.spread_in_realization(model_, state_, fresh, first);
    if (passed_on) *passed_on = quiet;
    return (int)(fresh.size() - first);
}

}  // namespace quenor
