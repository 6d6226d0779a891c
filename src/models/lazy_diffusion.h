// Lazy sampling on a counter-based stream. Sample k of an estimate draws
// only what it reaches: under IC one number for each edge it examines (an
// edge is examined once, when its source becomes active), under LT one
// threshold for each vertex it touches (the first time an active
// in-neighbour reaches it). The number of edge or vertex i in sample k is a
// pure function of (random seed, estimate, k, i), so a small cascade costs
// what it visits and results are the same whoever computes which sample.
#pragma once
#include <Random123/philox.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/graph.h"
#include "core/run_context.h"
#include "models/model.h"

namespace quenor {

// The stream of one estimate (or one set of whole samples): Philox4x32-10
// keyed by (random seed, estimate). The counter (k, j, 0, 1) gives the
// 31-bit numbers of items 4j .. 4j+3 of sample k; its last word keeps these
// counters apart from the RR sets' (item, block) counters.
class sample_stream_key {
public:
    sample_stream_key(uint32_t seed, uint32_t estimate) {
        key_.v[0] = seed;
        key_.v[1] = estimate;
    }
    // The numbers of items 4j .. 4j+3 of sample k, item 4j + i in v[i].
    r123::Philox4x32::ctr_type block(uint32_t k, uint32_t j) const {
        r123::Philox4x32::ctr_type c = {{k, j, 0u, 1u}};
        r123::Philox4x32 gen;
        r123::Philox4x32::ctr_type out = gen(c, key_);
        for (uint32_t& v : out.v) v >>= 1;
        return out;
    }
    // The number of item i of sample k, in 0 .. 2^31 - 1.
    uint32_t draw(uint32_t k, uint32_t i) const { return block(k, i >> 2).v[i & 3]; }
    // block(k, j[i]) for i < count into out[4i .. 4i+3], many at a time:
    // one block alone is bound by the latency of its ten rounds.
    void blocks(uint32_t k, const uint32_t* j, std::size_t count, uint32_t* out) const;

private:
    r123::Philox4x32::key_type key_{{}};
};

// Puts the model's samples on the counter-based stream keyed by `seed`.
void use_counter_stream(model_state& model, uint32_t seed);

// Whether the model's samples draw lazily from the counter-based stream.
inline bool lazy_sampling(const model_state& model) { return model.stream == sample_stream::counter; }

// The stream of the next estimate or set of samples of the run: takes the
// run's next estimate id.
sample_stream_key next_sample_stream(run_context& ctx, const model_state& model);

// sample_spreads for a lazy model: the model's sampling on the
// counter-based stream, counts[k] being sample k's reach, on the run's
// threads. The nominal accounting is that of one sample per estimate.
void lazy_sample_spreads(run_context& ctx, const model_state& model, const seed_list& seeds, int sample_n,
                         std::vector<int>& counts);

// The scratch of lazy samples, one per worker slot: looked up once per
// worker rather than once per sample.
struct lazy_workspace;
lazy_workspace& lazy_scratch(run_context& ctx);

// The reach of the seeds in live-edge sample k and the edges it examined and
// kept (*kept). Reuses the scratch; allocates nothing once warm.
int lazy_ic_reach(lazy_workspace& ws, const model_state& model, const sample_stream_key& s, uint32_t k,
                  const seed_list& seeds, uint64_t* kept);
int lazy_ic_reach(run_context& ctx, const model_state& model, const sample_stream_key& s, uint32_t k,
                  const seed_list& seeds, uint64_t* kept);
// The number of vertices active at the end of threshold sample k from the seeds.
int lazy_lt_reach(run_context& ctx, const model_state& model, const sample_stream_key& s, uint32_t k,
                  const seed_list& seeds);

// Whole sample k from the stream, for the algorithms that work on complete
// instances: as draw_live_edge_graph (same layout and accounting) with every
// edge drawn, or as draw_thresholds with every threshold drawn.
void draw_live_edge_graph_lazy(run_context& ctx, const model_state& model, const sample_stream_key& s, uint32_t k,
                               graph_store& sample);
void draw_thresholds_lazy(const sample_stream_key& s, uint32_t k, int n, float* thr);

// The keep bits of sample k of g's m edge records under `keep`, into bits
// (keep_words(m) words: bit e of the block set when edge e is kept), as
// draw_live_edge_graph_lazy keeps them, and how many are kept; `draws` holds
// a batch of the numbers at a time.
uint64_t lazy_keep_bits(const graph_store& g, const edge_param<uint32_t>& keep, const sample_stream_key& s, uint32_t k,
                        std::vector<uint32_t>& draws, uint64_t* bits);

}  // namespace quenor
