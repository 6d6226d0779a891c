// Realizations of a model: one fixed outcome of every random choice, the
// world an adaptive policy observes. Realization r is a pure function of
// (random seed, r) on the counter-based stream, apart from the streams the
// algorithms sample from. Independent Cascade: a live-edge sample (edge e is
// live when its draw is below its keep limit). Linear Threshold: a threshold
// per vertex, uniform in (0, 1]; a vertex is influenced once the weights from
// its influenced in-neighbours reach it.
#pragma once
#include <cstdint>
#include <vector>

#include "models/model.h"
#include "core/scratch.h"
#include "models/threshold_rule.h"

namespace quenor {

// The stream key's collection of the realizations; no sampler uses it.
constexpr uint32_t REALIZATION_COLLECTION = 0xA571A000u;

// Whether the model's realizations are live-edge samples (else thresholds).
inline bool live_edge_realizations(const model_state& model) { return model.live_edges(); }

// The influenced users of one realization as seeds are added, batch after
// batch; reused from realization to realization, its memory as large as the
// vertices a realization touches (one word a vertex besides).
class realization_observer {
public:
    explicit realization_observer(const model_state& model) : model_(model) {}

    // Starts realization r of `seed` with nobody influenced.
    void start(uint32_t seed, uint32_t r);
    // Seeds the vertices and influences everything they reach among the
    // users not yet influenced; the newly influenced are appended to
    // `fresh` (the seeds first). Returns how many are newly influenced.
    int observe(const int* seeds, std::size_t count, std::vector<int>& fresh);
    bool influenced(int v) const { return active_[(std::size_t)v] != 0; }
    int influenced_count() const { return count_; }

private:
    bool edge_live(uint32_t e) const;
    double threshold(int v) const;
    void activate(int v, std::vector<int>& fresh);

    const model_state& model_;
    uint32_t seed_ = 0, r_ = 0;
    // 1 for the influenced (all of whom are in `influenced_`), and for a
    // threshold model the weights from a user's influenced in-neighbours and
    // its threshold.
    scratch_buffer<uint8_t> active_;
    std::vector<int> influenced_;
    threshold_slots<double> state_;
    int count_ = 0;
};

}  // namespace quenor
