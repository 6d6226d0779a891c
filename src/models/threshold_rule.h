// The forward rule of the threshold models, one for every path that runs
// it (exact and lazy samples, deterministic instances, realizations): from
// each active vertex in queue order, each out-edge in row order adds its
// weight to its target's sum, and a target becomes active once its sum
// reaches its threshold. What differs between the paths is where a vertex's
// state lives, which the marks say; the rule and its order of additions,
// which the results depend on to the last bit, are here alone.
#pragma once
#include <cstdint>
#include <vector>

#include "core/graph.h"
#include "core/scratch.h"

namespace quenor {

// Propagates from the active vertices queue[from ..], appending each vertex
// it activates (queue: [i], size(), push(v)), for `rounds` rounds: the
// queue's waves are the rounds, as a vertex whose threshold the weights of
// round t - 1 reach is queued while round t - 1 passes them on. Marks:
// active(t), sum(t) (the sum so far, 0 at a vertex's first touch, which also
// fixes its threshold), threshold(t), activate(t). Sums are of type Acc,
// each addition rounded to it. Returns the place of the first queued vertex
// that passed nothing on (the last round's; queue.size() when none).
template <typename Acc, typename Marks, typename Weight, typename Queue>
std::size_t propagate_thresholds(const graph_store& g, Queue& queue, std::size_t from, uint32_t rounds, Marks& marks,
                                 Weight weight) {
    const uint32_t* off = g.off.data();
    const uint32_t* target = g.target.data();
    for (std::size_t sta = from, wave_end = from; sta < queue.size(); ++sta) {
        if (sta == wave_end) {  // the next round's first vertex
            if (rounds-- == 0) return sta;
            wave_end = queue.size();
        }
        const int u = queue[sta];
        for (uint32_t e = off[u], end = off[u + 1]; e < end; ++e) {
            const int t = (int)target[e];
            if (marks.active(t)) continue;
            Acc& sum = marks.sum(t);
            sum = sum + (Acc)weight(e);
            if (sum >= marks.threshold(t)) {
                marks.activate(t);
                queue.push(t);
            }
        }
    }
    return queue.size();
}

// A queue in a flat array with room for every vertex.
struct array_queue {
    int* at;
    std::size_t rear;
    int operator[](std::size_t i) const { return at[i]; }
    std::size_t size() const { return rear; }
    void push(int v) { at[rear++] = v; }
};

// Puts the seeds first in a traversal's queue, every one in list order
// (repeats too), each marked; returns the queue's length.
template <typename Mark>
int queue_seeds(const seed_list& seeds, int* queue, Mark mark) {
    int rear = 0;
    for (int s : seeds.ids) {
        queue[rear++] = s;
        mark(s);
    }
    return rear;
}

// Per-vertex state by slots: slot[v] is 0 while v is untouched, ACTIVE once
// active, and otherwise the place + 1 of its sum and threshold in short
// lists that hold the touched vertices alone. One 4-byte word a vertex, the
// rest as large as the vertices a run reaches; clear() resets only those.
template <typename Acc>
class threshold_slots {
public:
    static constexpr uint32_t ACTIVE = 0xFFFFFFFFu;

    // Room for n vertices, every slot 0.
    void fit(size_t n) { slot_ = slots_.fit(n ? n : 1, true); }
    bool active(int v) const { return slot_[v] == ACTIVE; }
    // The sum of a vertex, made (0, with threshold thr) at its first touch.
    template <typename Thr>
    Acc& sum(int v, Thr thr) {
        uint32_t& s = slot_[v];
        if (s == 0) {
            sums_.push_back(Acc(0));
            thresholds_.push_back(thr(v));
            touched_.push_back(v);
            s = (uint32_t)sums_.size();
        }
        return sums_[s - 1];
    }
    Acc threshold_of(int v) const { return thresholds_[slot_[v] - 1]; }
    void activate(int v) {
        if (slot_[v] == 0) touched_.push_back(v);
        slot_[v] = ACTIVE;
    }
    // Every vertex untouched again.
    void clear() {
        for (int v : touched_) slot_[v] = 0;
        touched_.clear();
        sums_.clear();
        thresholds_.clear();
    }

private:
    scratch_buffer<uint32_t> slots_;
    uint32_t* slot_ = nullptr;
    std::vector<Acc> sums_, thresholds_;
    std::vector<int> touched_;  // every vertex whose slot is not 0
};

// The marks propagate_thresholds reads, over slots, with a vertex's
// threshold thr(v) fixed at its first touch.
template <typename Acc, typename Thr>
struct slot_marks {
    threshold_slots<Acc>& slots;
    Thr thr;
    bool active(int v) const { return slots.active(v); }
    Acc& sum(int v) { return slots.sum(v, thr); }
    Acc threshold(int v) const { return slots.threshold_of(v); }
    void activate(int v) { slots.activate(v); }
};
template <typename Acc, typename Thr>
slot_marks<Acc, Thr> marks_over(threshold_slots<Acc>& slots, Thr thr) {
    return slot_marks<Acc, Thr>{slots, thr};
}

}  // namespace quenor
