// Reverse reachable (RR) sets: a target vertex drawn uniformly and the
// vertices that reach it in one random sample of the model, found by a
// search along in-edges. RR set i of a collection draws from its own
// counter-based stream, keyed by the random seed and the collection and
// counted by i, so the set is the same whoever generates it.
#pragma once
#include <Random123/philox.h>

#include <cstdint>
#include <vector>

#include "core/run_context.h"
#include "models/model.h"

namespace quenor {

// 31-bit draws of one work item: Philox4x32-10 with the key (seed,
// collection) and the counter (item, block), four draws a block.
class item_stream {
public:
    item_stream(uint32_t seed, uint32_t collection, uint64_t item);
    uint32_t next() {
        if (left_ == 0) refill();
        return out_.v[--left_] >> 1;
    }

private:
    void refill();
    r123::Philox4x32 gen_;
    r123::Philox4x32::ctr_type ctr_{{}};
    r123::Philox4x32::key_type key_{{}};
    r123::Philox4x32::ctr_type out_{{}};
    int left_ = 0;
};

// The lighter stream of asti's RR sets, one per set: SplitMix64 (Steele,
// Lea and Flood's) from a hash of (seed, collection, item), 64 bits a step
// at a few multiplications where Philox takes twenty for 128. Set i of a
// collection is still a pure function of the three.
class light_stream {
public:
    light_stream(uint32_t seed, uint32_t collection, uint64_t item)
        : state_(mix(mix(((uint64_t)seed << 32 | collection) ^ 0x6A09E667F3BCC909ull) ^ item)) {}
    uint64_t next64() { return mix(state_ += 0x9E3779B97F4A7C15ull); }
    // The next draw, taken only when `take` (else the stream stays where
    // it was): no branch where whether to draw is data.
    uint64_t next64_if(bool take) {
        const uint64_t z = mix(state_ + 0x9E3779B97F4A7C15ull);
        state_ += 0x9E3779B97F4A7C15ull & (0 - (uint64_t)take);
        return z;
    }
    uint32_t next() { return (uint32_t)(next64() >> 33); }  // 31 bits, as item_stream's

private:
    static uint64_t mix(uint64_t z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint64_t state_;
};

// A set being drawn into a buffer with room for every vertex and one more (a set holds
// each at most once): an append checks no capacity, and a search keeps its
// copy's end in a register where a vector's would be read back after every
// mark it writes.
struct set_buffer {
    int* ids;
    std::size_t end;
    void push_back(int v) { ids[end++] = v; }
    std::size_t size() const { return end; }
    int operator[](std::size_t i) const { return ids[i]; }
};

// An in-edge of a live-edge model whose edges have keep limits of their
// own: its source and keep limit side by side, one cache line for both.
struct live_in_edge {
    uint32_t src;
    uint32_t keep;
    // Left unset when made in bulk: the model writes every edge, on the
    // run's threads, and a serial zeroing of the array would cost more than
    // the writing (its first touch of fresh memory).
    live_in_edge() {}
    live_in_edge(uint32_t source, uint32_t limit) : src(source), keep(limit) {}
};

// The in-edges of every vertex with what the model's reverse search reads of
// them. The rows are the graph's own in-edges (a store's read in place), or
// made here for a graph that has none.
struct reverse_graph {
    reverse_graph() = default;
    reverse_graph(const reverse_graph&) = delete;
    reverse_graph(reverse_graph&&) = default;

    const uint32_t* off = nullptr;  // vertex v's in-edges are src[off[v] .. off[v+1])
    const uint32_t* src = nullptr;  // in forward order within each vertex
    std::vector<uint32_t> own_off, own_src;

    // Live-edge models, one keep limit for every edge (same) or per in-degree
    // of the vertex (by_degree_keep[d], with the scale of the geometric jumps
    // over such a vertex's in-edges, 1 / ln(1 - p)).
    uint32_t same_keep = 0;
    double same_scale = 0.0;
    const uint32_t* by_degree_keep = nullptr;
    std::vector<double> by_degree_scale;
    // With one keep limit a degree (or for all), how many in-edges a vertex
    // of in-degree d keeps, for d below kept_at.size() - 1: cumulative 31-bit
    // thresholds, kept_cdf[kept_at[d] + k] = 2^31 Pr[K <= k], padded with
    // 2^31 (no draw reaches it) to a multiple of four; none (jumps instead)
    // where kept_at[d] == kept_at[d + 1]. The residual search draws one
    // number for the count where jumps take a logarithm per kept edge.
    std::vector<uint32_t> kept_at, kept_cdf;
    // The first four thresholds of each degree's row at 4d, read with one
    // load after the degree's (the model marks the degrees with no row).
    std::vector<uint32_t> kept_head;
    // Live-edge models with a keep limit per edge: each vertex's in-edges by
    // falling keep limit (sources in forward order among equals), with the
    // jump scale of its likeliest in-edge (0 when p is 0 or 1).
    std::vector<live_in_edge> live;
    std::vector<double> jump_scale;

    // Threshold models: the weight of every in-edge, one for all (same), per
    // in-degree of the vertex, or per edge aligned with src.
    float same_weight = 0.0f;
    const float* by_degree_weight = nullptr;
    std::vector<float> weight;

    // The state's deadline: a search goes no deeper than this from its root.
    uint32_t rounds = NO_DEADLINE;
};

// The depth of one reverse search from its roots at out[start ..] (depth 0): a
// vertex at depth `rounds` joins the set, but its in-edges are not searched,
// so that the set holds the vertices whose influence reaches the root within
// the deadline. The queue's waves are the depths.
class search_depth {
public:
    search_depth(uint32_t rounds, std::size_t start) : left_(rounds), wave_end_(start) {}
    // Whether out[q] is searched, `found` being out's length.
    bool searches(std::size_t q, std::size_t found) {
        if (q == wave_end_) {
            if (left_-- == 0) return false;
            wave_end_ = found;
        }
        return true;
    }

private:
    uint32_t left_;
    std::size_t wave_end_;
};
// The in-edges with the values the model gives them (its reverse_values),
// on the run's threads; the same on any thread count. model_state::reverse
// makes it once per state.
reverse_graph make_reverse_graph(run_context& ctx, const model_state& model);
reverse_graph make_reverse_graph(const model_state& model);  // on one thread

// The marks of one worker's searches: seen[v] == gen once v is in the set
// being searched. One byte a vertex, cleared set by set over the set's own
// vertices, so that a worker's marks on a graph of 10^8 vertices take 10^8
// bytes, not four times that. Between searches only vertices left out of the
// graph on purpose (a residual graph's removed ones) are marked.
struct rr_marks {
    std::vector<uint8_t> seen;
    uint8_t gen = 1;
};

// The users an adaptive policy has influenced, left out of its residual
// graph: removed[v] is 1 for them, removed_weight[v] is the weight into v
// from those of them that passed their influence on (threshold models; under
// a deadline the last round of a batch passes nothing on).
struct residual_mask {
    const uint8_t* removed = nullptr;
    const double* removed_weight = nullptr;
    bool none_removed = false;  // known to be all zero
};

// The mask a model's residual search reads, as users are removed: which
// users are removed and, for a threshold model, the weight into each from
// them (summed in double in the order of removal); a live-edge model's
// search reads none of it (its marks keep the removed out).
class residual_weights {
public:
    void reset(const model_state& model);
    // Removes v; a v that passed its influence on carries its weight.
    void remove(const model_state& model, int v, bool passed_on = true);
    residual_mask mask() const { return residual_mask{removed_.data(), weight_.data(), none_removed_}; }

private:
    std::vector<uint8_t> removed_;
    std::vector<double> weight_;
    bool none_removed_ = true;
};

// RR sets stored flat: set i holds ids[off[i] .. off[i+1]).
struct rr_collection {
    std::vector<int> ids;
    std::vector<uint64_t> off{0};
    uint64_t count() const { return off.size() - 1; }
    uint64_t bytes() const { return ids.size() * sizeof(int) + off.size() * sizeof(uint64_t); }
};

// The stream an RR set draws from and the search that spends it: Philox
// with the model's rr_search (item_stream), or the light stream with the
// model's residual search over a graph with no one removed (light_stream:
// a tabled count of kept in-edges where the other takes a logarithm per
// kept edge; cheaper sets, other ones).
enum class rr_stream { philox, light };

// Appends RR sets first .. last-1 of `collection`, generated on the run's
// threads and stored in index order; each wave of sets made here is a step
// of the progress phase in hand.
void generate_rr_sets(run_context& ctx, const model_state& model, const reverse_graph& rev, uint32_t seed,
                      uint32_t collection, uint64_t first, uint64_t last, rr_collection& out,
                      rr_stream stream = rr_stream::philox);

}  // namespace quenor
