#include "algorithms/static_greedy.h"

#include <algorithm>
#include <cstring>
#include <queue>
#include <vector>

#include "core/errors.h"
#include "core/scratch.h"
#include "models/lazy_diffusion.h"
#include "models/rr_sets.h"

namespace quenor {

namespace {

using snapshot = live_snapshot;

// A worker's marks of the vertices one traversal has reached: a byte a
// vertex, cleared through the list of those reached.
struct traversal {
    scratch_buffer<uint8_t> seen;
    std::vector<uint32_t> stack, reached;
};

// The vertices of snapshot s within `rounds` hops of v that `covered` does
// not hold, by waves (one a round) that go through covered vertices: under
// a deadline the covered set, a union of such balls, is not closed under
// reach. With mark, they become covered.
uint32_t new_reach_within(const snapshot& s, std::vector<char>& covered, uint32_t v, uint32_t rounds, traversal& t,
                          bool mark) {
    uint8_t* seen = t.seen.fit(covered.size(), true);
    t.reached.assign(1, v);
    seen[v] = 1;
    search_depth depth(rounds, 0);
    for (std::size_t q = 0; q < t.reached.size() && depth.searches(q, t.reached.size()); ++q) {
        const uint32_t u = t.reached[q];
        for (uint32_t i = s.off[u]; i < s.off[u + 1]; ++i) {
            const uint32_t w = s.target[i];
            if (!seen[w]) seen[w] = 1, t.reached.push_back(w);
        }
    }
    uint32_t fresh = 0;
    for (uint32_t u : t.reached) {
        fresh += covered[u] == 0;
        if (mark) covered[u] = 1;
        seen[u] = 0;
    }
    return fresh;
}

// The vertices of snapshot s that v reaches (within the deadline's rounds)
// and `covered` does not hold; with mark, they become covered.
uint32_t new_reach(const snapshot& s, std::vector<char>& covered, uint32_t v, uint32_t rounds, traversal& t,
                   bool mark) {
    if (rounds != NO_DEADLINE) return new_reach_within(s, covered, v, rounds, t, mark);
    if (covered[v]) return 0;  // covered is closed under reach
    uint8_t* seen = t.seen.fit(covered.size(), true);
    t.stack.clear();
    t.reached.clear();
    seen[v] = 1;
    t.stack.push_back(v);
    while (!t.stack.empty()) {
        const uint32_t u = t.stack.back();
        t.stack.pop_back();
        t.reached.push_back(u);
        if (mark) covered[u] = 1;
        for (uint32_t i = s.off[u]; i < s.off[u + 1]; ++i) {
            const uint32_t w = s.target[i];
            if (seen[w] || covered[w]) continue;
            seen[w] = 1;
            t.stack.push_back(w);
        }
    }
    for (uint32_t u : t.reached) seen[u] = 0;
    return (uint32_t)t.reached.size();
}

struct candidate {
    uint64_t gain;  // summed over the snapshots
    int v;
    int round;      // the seed count the gain was counted at
};
// The largest gain first, the lowest id among equals.
struct lower_priority {
    bool operator()(const candidate& a, const candidate& b) const {
        return a.gain != b.gain ? a.gain < b.gain : a.v > b.v;
    }
};

}  // namespace

algorithm_result static_greedy(run_context& ctx, const selection_problem& p) {
    const model_state& m = p.model;
    const graph_store& g = m.graph;
    const int n = g.size, R = std::max(p.sample_n, 1);
    const auto draw = model_operation(m.diffusion, m.diffusion.draw_snapshot, "live-edge snapshots");
    algorithm_result r;
    if (n == 0) return r;

    // The snapshots, each from its own counters: drawn on any thread alike.
    const sample_stream_key key(p.random_seed, ctx.take_estimate_ids(1));
    std::vector<snapshot> snaps((size_t)R);
    ctx.events().progress_begin("snapshots", (uint64_t)R);
    ctx.parallel_for(R, [&](int k, int) {
        draw(m, key, (uint32_t)k, snaps[(size_t)k]);
        ctx.events().progress_step(1);
    });
    ctx.events().progress_end();
    uint64_t live = 0;
    for (const snapshot& s : snaps) live += s.target.size();

    std::vector<std::vector<char>> covered((size_t)R, std::vector<char>((size_t)n, 0));

    // Every node's gain on the empty set.
    std::vector<uint64_t> first((size_t)n, 0);
    ctx.events().progress_begin("snapshot gains", (uint64_t)n);
    ctx.parallel_for(n, [&](int v, int worker) {
        traversal& t = ctx.scratch<traversal>(worker);
        uint64_t sum = 0;
        for (int k = 0; k < R; ++k)
            sum += new_reach(snaps[(size_t)k], covered[(size_t)k], (uint32_t)v, m.deadline, t, false);
        first[(size_t)v] = sum;
        ctx.events().progress_step(1);
    });
    ctx.events().progress_end();
    std::priority_queue<candidate, std::vector<candidate>, lower_priority> heap;
    for (int v = 0; v < n; ++v) heap.push(candidate{first[(size_t)v], v, 0});

    // Over the snapshots in parallel, each count exact: the sum does not
    // depend on the threads.
    std::vector<uint32_t> per((size_t)R);
    auto gain_of = [&](int v, bool mark) {
        ctx.parallel_for(R, [&](int k, int worker) {
            per[(size_t)k] = new_reach(snaps[(size_t)k], covered[(size_t)k], (uint32_t)v, m.deadline,
                                      ctx.scratch<traversal>(worker), mark);
        });
        uint64_t sum = 0;
        for (uint32_t x : per) sum += x;
        return sum;
    };

    uint64_t reached_total = 0, evaluations = (uint64_t)n;
    float estimate = 0.0f;
    seed_loop loop(ctx, p);
    loop.run([&] {
        while (loop.go_on((int)r.seeds.size(), estimate) && !heap.empty()) {
            candidate c = heap.top();
            heap.pop();
            const int round = (int)r.seeds.size();
            if (c.round != round) {
                c.gain = gain_of(c.v, false);
                c.round = round;
                ++evaluations;
                heap.push(c);
                continue;
            }
            reached_total += gain_of(c.v, true);
            estimate = (float)((double)reached_total / (double)R);
            r.seeds.push_back(c.v);
            r.spread_after_each.push_back(estimate);
            loop.took((int)r.seeds.size(), estimate);
        }
    });
    loop.finish(r, (int)r.seeds.size(), estimate);
    r.details.add_integer("snapshots", R)
        .add_integer("live_edges", (int64_t)live)
        .add_integer("gain_evaluations", (int64_t)evaluations);
    return r;
}

namespace {

// The edges a snapshot keeps, on average: each edge's keep probability
// summed (a threshold model's snapshot keeps at most one in-edge a vertex).
double expected_live_edges(const model_state& m) {
    const graph_store& g = m.graph;
    if (!m.live_edges()) return (double)g.size;
    // Every edge's limit where they are few, else those of a spread of them.
    const uint64_t step = std::max<uint64_t>(1, g.m() / 65536);
    double sum = 0.0;
    uint64_t seen = 0;
    for (uint64_t e = 0; e < g.m(); e += step, ++seen) sum += (double)m.keep.at(g, e) / 2147483648.0;
    return seen ? sum / (double)seen * (double)g.m() : 0.0;
}

// The snapshots and their covered marks, the first gains and their heap,
// and each worker's traversal marks.
uint64_t static_greedy_bytes(const selection_problem& p, int threads) {
    const uint64_t n = (uint64_t)p.model.graph.size, R = (uint64_t)std::max(p.sample_n, 1);
    return R * (5 * n + 4 + (uint64_t)(4.0 * expected_live_edges(p.model))) + 24 * n + (uint64_t)threads * n;
}

}  // namespace

algorithm_row static_greedy_row() {
    // The greedy on fixed live-edge snapshots, R = --samples.
    algorithm_row row = make_row("static-greedy", 0, "", "StaticGreedy", static_greedy);
    row.fills_spread_after_each = true;
    row.answers_budget = true;
    row.details_field = "static_greedy";
    row.fresh_sample_estimates = false;  // every estimate reads the same snapshots
    row.estimates_choose_seeds = true;
    row.memory_need = static_greedy_bytes;
    return row;
}

}  // namespace quenor
