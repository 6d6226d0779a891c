#include "core/graph.h"

#include <algorithm>
#include <memory>

#include "core/accounting.h"
#include "core/run_context.h"

namespace quenor {

graph_store* empty_graph(int n) {
    graph_store* g = new graph_store();
    g->size = n;
    // All n + 1 offsets are 0, so every vertex owns an empty run.
    g->off.assign((size_t)n + 1, 0);
    return g;
}

namespace {

// Parts of [0, count) of about equal weight by the running totals `at`
// (at[i] .. at[i+1] is item i's weight): part k is [bound[k], bound[k+1]).
std::vector<int> balanced_parts(const uint32_t* at, int count, int parts) {
    std::vector<int> bound((size_t)parts + 1, count);
    bound[0] = 0;
    for (int k = 1; k < parts; ++k) {
        const uint32_t want = (uint32_t)((uint64_t)at[(size_t)count] * (uint64_t)k / (uint64_t)parts);
        bound[(size_t)k] = (int)(std::lower_bound(at, at + count, want) - at);
    }
    return bound;
}

// The in-edges of every target v at in_off[v] .. in_off[v+1], in forward
// order: each one's source in out, or with `positions` its forward
// position. Each part of the sources counts its edges per block of
// 2^BLOCK_SHIFT targets; runs of blocks of about equal edge counts make the
// groups. Each part then writes its edges, in its order, into its share of
// each group's region (the shares in the parts' order, so that a region
// holds its edges in forward order) with each edge's target, and each group
// places its region's edges at their targets by a stable counting sort,
// reading only its region. No atomics, and the arrays the same on any
// thread count.
constexpr int BLOCK_SHIFT = 8;

void place_in_edges(run_context& ctx, const graph_store& g, uint32_t* in_off, uint32_t* out, bool positions) {
    const int n = g.size;
    const size_t m = g.m();
    if (n == 0) {
        in_off[0] = 0;
        return;
    }
    const int parts = (int)std::min<size_t>((size_t)ctx.threads() * 4, m / 65536 + 1);
    const size_t blocks = ((size_t)n + ((size_t)1 << BLOCK_SHIFT) - 1) >> BLOCK_SHIFT;
    const std::vector<int> by_source = balanced_parts(g.off.data(), n, parts);
    const uint32_t* off = g.off.data();
    const uint32_t* target = g.target.data();
    std::vector<uint32_t> per_block((size_t)parts * blocks, 0);  // [k·blocks + b]
    ctx.parallel_for(parts, [&](int k, int) {
        uint32_t* mine = per_block.data() + (size_t)k * blocks;
        for (uint32_t e = off[by_source[(size_t)k]]; e < off[by_source[(size_t)k + 1]]; ++e)
            ++mine[target[e] >> BLOCK_SHIFT];
    });
    std::vector<uint32_t> block_at(blocks + 1, 0);  // edges into blocks before b
    for (size_t b = 0; b < blocks; ++b) {
        uint32_t sum = 0;
        for (int k = 0; k < parts; ++k) sum += per_block[(size_t)k * blocks + b];
        block_at[b + 1] = block_at[b] + sum;
    }
    const int groups = (int)std::min<size_t>((size_t)ctx.threads() * 8, blocks);
    const std::vector<int> first_block = balanced_parts(block_at.data(), (int)blocks, groups);
    std::vector<uint16_t> group_of(blocks);
    for (int q = 0; q < groups; ++q)
        for (int b = first_block[(size_t)q]; b < first_block[(size_t)q + 1]; ++b) group_of[(size_t)b] = (uint16_t)q;
    // next[k·groups + q]: part k's next slot in group q's region.
    std::vector<uint32_t> next((size_t)parts * (size_t)groups, 0);
    uint32_t total = 0;
    for (int q = 0; q < groups; ++q)
        for (int k = 0; k < parts; ++k) {
            next[(size_t)k * (size_t)groups + (size_t)q] = total;
            for (int b = first_block[(size_t)q]; b < first_block[(size_t)q + 1]; ++b)
                total += per_block[(size_t)k * blocks + (size_t)b];
        }
    std::vector<uint32_t>().swap(per_block);
    // Each slot's target and source (or position) while the groups sort,
    // first touched by the parts that write them.
    std::unique_ptr<uint32_t[]> slot_target(new uint32_t[m]);
    std::unique_ptr<uint32_t[]> slot_edge(new uint32_t[m]);
    ctx.parallel_for(parts, [&](int k, int) {
        uint32_t* mine = next.data() + (size_t)k * (size_t)groups;
        for (int u = by_source[(size_t)k]; u < by_source[(size_t)k + 1]; ++u)
            for (uint32_t e = off[u]; e < off[u + 1]; ++e) {
                const uint32_t v = target[e];
                const uint32_t i = mine[group_of[v >> BLOCK_SHIFT]]++;
                slot_target[i] = v;
                slot_edge[i] = positions ? e : (uint32_t)u;
            }
    });
    ctx.parallel_for(groups, [&](int q, int) {
        const int lo = std::min(n, first_block[(size_t)q] << BLOCK_SHIFT);
        const int hi = std::min(n, first_block[(size_t)q + 1] << BLOCK_SHIFT);
        const uint32_t r0 = block_at[(size_t)first_block[(size_t)q]], r1 = block_at[(size_t)first_block[(size_t)q + 1]];
        std::vector<uint32_t> fill((size_t)(hi - lo), 0);
        for (uint32_t i = r0; i < r1; ++i) ++fill[slot_target[i] - (uint32_t)lo];
        uint32_t start = r0;
        for (int v = lo; v < hi; ++v) {
            in_off[v] = start;
            const uint32_t d = fill[(size_t)(v - lo)];
            fill[(size_t)(v - lo)] = start;
            start += d;
        }
        for (uint32_t i = r0; i < r1; ++i) out[fill[slot_target[i] - (uint32_t)lo]++] = slot_edge[i];
    });
    in_off[n] = (uint32_t)m;
}

}  // namespace

void add_in_degrees(run_context& ctx, graph_store& g) {
    const size_t n = (size_t)g.size;
    std::vector<uint32_t> in_off(n + 1, 0);
    // Counted per part of the edges, then summed in order; each part's
    // counts span the vertices, so there are no more parts than the edges
    // fill (what they hold stays below the edges' bytes).
    const uint64_t m = g.m();
    const int parts = (int)std::min<uint64_t>({(uint64_t)ctx.threads(), m / (1u << 22) + 1, m / (4 * (n + 1)) + 1});
    if (parts == 1) {
        for (uint64_t e = 0; e < m; ++e) ++in_off[g.target[e] + 1];
    } else {
        std::vector<std::vector<uint32_t>> count((size_t)parts);
        ctx.parallel_for(parts, [&](int k, int) {
            std::vector<uint32_t>& c = count[(size_t)k];
            c.assign(n + 1, 0);
            for (uint64_t e = m * (uint64_t)k / (uint64_t)parts; e < m * (uint64_t)(k + 1) / (uint64_t)parts; ++e)
                ++c[g.target[e] + 1];
        });
        ctx.parallel_for(parts, [&](int k, int) {
            for (size_t v = n * (size_t)k / (size_t)parts; v < n * (size_t)(k + 1) / (size_t)parts; ++v)
                for (const std::vector<uint32_t>& c : count) in_off[v + 1] += c[v + 1];
        });
    }
    for (size_t v = 0; v < n; ++v) in_off[v + 1] += in_off[v];
    g.in_off = std::move(in_off);
}

void make_in_edges(run_context& ctx, const graph_store& g, std::vector<uint32_t>& in_off, std::vector<uint32_t>& src) {
    in_off.resize((size_t)g.size + 1);
    src.resize(g.m());
    place_in_edges(ctx, g, in_off.data(), src.data(), false);
}

void add_in_edges(run_context& ctx, graph_store& g) {
    std::vector<uint32_t> in_off, src;
    make_in_edges(ctx, g, in_off, src);
    g.in_off = std::move(in_off);
    g.in_src = std::move(src);
}

std::vector<uint32_t> in_edge_positions(run_context& ctx, const graph_store& g) {
    std::vector<uint32_t> in_off((size_t)g.size + 1), edge_of(g.m());
    place_in_edges(ctx, g, in_off.data(), edge_of.data(), true);
    return edge_of;
}

void graph_credit(accounting& acct, const graph_store& g) {
    // Credited record by record, because each subtraction rounds.
    acct.credit_repeat(12, (uint64_t)g.size + edge_records(&g));
    acct.credit(12u * (uint32_t)g.size + 12u);
}

void credit_seed_list(accounting& acct, size_t seeds) {
    acct.credit_repeat(8, seeds);
    acct.credit(16);
}

void release_seeds(accounting& acct, seed_list* seeds) {
    credit_seed_list(acct, seeds->ids.size());
    delete seeds;
}

}  // namespace quenor
