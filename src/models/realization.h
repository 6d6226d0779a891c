// Realizations of a model: one fixed outcome of every random choice, the
// world an adaptive policy observes. Realization r is a pure function of
// (random seed, r) on the counter-based stream, apart from the streams the
// algorithms sample from. How influence spreads in one is the model's own
// operation (spread_in_realization): Independent Cascade's is a live-edge
// sample (edge e is live when its draw is below its keep limit), Linear
// Threshold's a threshold per vertex, uniform in (0, 1], which a vertex's
// influenced in-neighbours' weights must reach.
#pragma once
#include <cstdint>
#include <vector>

#include "core/scratch.h"
#include "models/model.h"
#include "models/threshold_rule.h"

namespace quenor {

// The stream key's collection of the realizations; no sampler uses it.
constexpr uint32_t REALIZATION_COLLECTION = 0xA571A000u;

// Whether the model's realizations are live-edge samples (else thresholds),
// as the record names their form.
inline bool live_edge_realizations(const model_state& model) { return model.live_edges(); }

// One realization as it unfolds: the users it has influenced so far, and a
// threshold model's sums and thresholds; its memory as large as the users a
// realization touches (a byte a vertex besides).
struct realization_state {
    uint32_t seed = 0, r = 0;
    scratch_buffer<uint8_t> active;  // 1 for the influenced
    std::vector<int> influenced;     // all of them, in order
    threshold_slots<double> sums;    // threshold models

    // Word `index` of the realization's draws (31 bits).
    uint32_t draw(uint32_t index) const;
    bool influenced_now(int v) const { return active[(std::size_t)v] != 0; }
    void mark(int v) {
        active[(std::size_t)v] = 1;
        influenced.push_back(v);
    }
    void activate(int v, std::vector<int>& fresh) {
        mark(v);
        fresh.push_back(v);
    }
};

// The influenced users of one realization as seeds are added, batch after
// batch; reused from realization to realization.
class realization_observer {
public:
    explicit realization_observer(const model_state& model) : model_(model) {}

    // Starts realization r of `seed` with nobody influenced.
    void start(uint32_t seed, uint32_t r);
    // Seeds the vertices and influences everything they reach among the
    // users not yet influenced, within the deadline's rounds of these seeds;
    // the newly influenced are appended to `fresh` (the seeds first).
    // Returns how many are newly influenced; *passed_on (when given) is the
    // place in fresh of the first of them that passed nothing on, the
    // deadline's last round (fresh's length without a deadline).
    int observe(const int* seeds, std::size_t count, std::vector<int>& fresh, std::size_t* passed_on = nullptr);
    bool influenced(int v) const { return state_.influenced_now(v); }
    int influenced_count() const { return (int)state_.influenced.size(); }

private:
    const model_state& model_;
    realization_state state_;
};

}  // namespace quenor
