#include "algorithms/coverage_greedy.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>

#include "core/errors.h"
#include "core/run_context.h"
#include "models/rr_sets.h"

namespace quenor {

namespace {

// Buffers for contents about to be written whole: storage too small is
// given back before the larger is taken, so that the buffers of a greedy
// that grows with its collection peak no higher than a new greedy's.
template <typename T>
void resize_fresh(std::vector<T>& v, size_t n) {
    if (v.capacity() < n) std::vector<T>().swap(v);
    v.resize(n);
}
template <typename T>
void assign_fresh(std::vector<T>& v, size_t n, const T& value) {
    if (v.capacity() < n) std::vector<T>().swap(v);
    v.assign(n, value);
}

// The parallel build: below this many entries its loops cost more than
// they save. On a graph of fewer than LARGE_GRAPH nodes the serial
// extension's array over the nodes stays in cache and it beats the blocks'
// passes; on a larger one the blocks' rebuild touches no array over the
// graph, whose pages cost more to map on many threads than the rebuild
// does. The nodes in BINS bins, grouped into about BLOCKS_PER_THREAD blocks
// a thread, with BLOCK_RUN entries or so of each chunk in each.
constexpr uint64_t MIN_PARALLEL_ENTRIES = uint64_t{1} << 14;
constexpr int LARGE_GRAPH = 1 << 20;
constexpr uint64_t PREFETCH_AHEAD = 16;
constexpr uint64_t BINS = 4096, BLOCKS_PER_THREAD = 8, BLOCK_RUN = 128;

}  // namespace

void coverage_index::clear() {
    if (!rebuilt_) {
        uint32_t* map = map_.get();
        for (int v : node) map[(size_t)v] = 0;
    }
    node.clear();
    local.clear();
    sets_of.clear();
    used_parts = 0;
    sets_indexed = 0;
    most_sets = 0;
}

void coverage_index::extend(const rr_collection& R, run_context* ctx) {
    const uint64_t first = sets_indexed;
    if (R.count() < first || local.size() != R.off[first])
        fail("coverage_index: a collection other than the one indexed, or with sets taken away\n");
    if (R.count() == first) return;
    const bool threads = ctx && ctx->threads() > 1;
    if (first == 0) rebuilt_ = threads && map_.size() >= LARGE_GRAPH;
    local.resize(R.ids.size());
    if (rebuilt_) {
        used_parts = 0;
        const uint64_t entries = R.ids.size();
        if (threads && entries >= MIN_PARALLEL_ENTRIES && entries < ((uint64_t)1 << 32))
            rebuild_in_blocks(*ctx, R, next_part());
        else
            rebuild_here(R, next_part());
        resize_fresh(sets_of, node.size());
        const std::vector<uint64_t>& off = parts[0].off;
        most_sets = 0;
        for (size_t u = 0; u < node.size(); ++u) most_sets = std::max(most_sets, sets_of[u] = (uint32_t)(off[u + 1] - off[u]));
    } else {
        extend_here(R, next_part());
        sets_of.resize(node.size(), 0);
        const std::vector<uint64_t>& off = parts[used_parts - 1].off;
        for (size_t u = 0; u < node.size(); ++u) most_sets = std::max(most_sets, sets_of[u] += (uint32_t)(off[u + 1] - off[u]));
    }
    sets_indexed = R.count();
}

coverage_index::part& coverage_index::next_part() {
    if (used_parts == parts.size()) parts.emplace_back();
    return parts[used_parts++];
}

void coverage_index::extend_here(const rr_collection& R, part& into) {
    uint32_t* map = map_.get();
    const uint64_t first = sets_indexed, e0 = R.off[first], e1 = R.ids.size();
    // Each node's new entries counted at off[local id + 1] as they come.
    std::vector<uint64_t>& off = into.off;
    assign_fresh(off, node.size() + 1, uint64_t{0});
    // Room for every node the new entries may add, so that neither grows
    // by copies: what is not used is never mapped.
    const size_t most_nodes = (size_t)std::min<uint64_t>((uint64_t)map_.size(), node.size() + (e1 - e0));
    off.reserve(most_nodes + 1);
    node.reserve(most_nodes);
    // On a large graph the map is read at random, out of cache: the entries
    // a few ahead are asked for early, so that their misses overlap.
    const bool large = map_.size() >= LARGE_GRAPH;
    const int* ids = R.ids.data();
    uint32_t* at = local.data();
    uint64_t* counted = off.data();
    for (uint64_t k = e0; k < e1; ++k) {
        if (large && k + PREFETCH_AHEAD < e1) __builtin_prefetch(&map[(size_t)ids[k + PREFETCH_AHEAD]], 1);
        uint32_t id = map[(size_t)ids[k]];
        if (id == 0) {
            node.push_back(ids[k]);
            off.push_back(0);
            counted = off.data();
            id = map[(size_t)ids[k]] = (uint32_t)node.size();
        }
        at[k] = id - 1;
        ++counted[id];
    }
    const size_t u = node.size();
    for (size_t i = 0; i < u; ++i) off[i + 1] += off[i];
    resize_fresh(into.sets, e1 - e0);
    resize_fresh(fill_, u);
    std::copy(off.begin(), off.end() - 1, fill_.begin());
    for (uint64_t s = first; s < R.count(); ++s)
        for (uint64_t k = R.off[s]; k < R.off[s + 1]; ++k) into.sets[fill_[local[k]]++] = (uint32_t)s;
}

// The nodes that occur in R, increasing; map[v] is left at the sets that
// hold v.
void coverage_index::find_nodes(const rr_collection& R, uint32_t* map, int n) {
    node.clear();
    const double entries = (double)R.ids.size();
    if (entries * std::log2(entries + 2.0) < (double)n) {  // few nodes: sort them
        for (int v : R.ids)
            if (map[(size_t)v]++ == 0) node.push_back(v);
        std::sort(node.begin(), node.end());
    } else {  // maybe most of the graph: the scan costs less than the sets
        for (int v : R.ids) ++map[(size_t)v];
        for (int v = 0; v < n; ++v)
            if (map[(size_t)v]) node.push_back(v);
    }
}

void coverage_index::rebuild_here(const rr_collection& R, part& into) {
    uint32_t* map = map_.get();
    const int n = map_.size();
    find_nodes(R, map, n);
    const size_t u = node.size();
    std::vector<uint64_t>& off = into.off;
    assign_fresh(off, u + 1, uint64_t{0});
    for (size_t i = 0; i < u; ++i) {
        uint32_t& m = map[(size_t)node[i]];
        off[i + 1] = off[i] + m;
        m = (uint32_t)i + 1;
    }
    resize_fresh(into.sets, R.ids.size());
    resize_fresh(fill_, u);
    std::copy(off.begin(), off.end() - 1, fill_.begin());
    for (uint64_t s = 0; s < R.count(); ++s)
        for (uint64_t k = R.off[s]; k < R.off[s + 1]; ++k) {
            const uint32_t l = map[(size_t)R.ids[k]] - 1;
            local[k] = l;
            into.sets[fill_[l]++] = (uint32_t)s;
        }
    for (int v : node) map[(size_t)v] = 0;
}

// A transpose with no shared counter and no array over the graph: the
// sets are cut into chunks, the nodes into blocks of consecutive ids. Each
// chunk counts its entries by block and, at places from a prefix sum over
// (block, chunk), writes them as (node, set) pairs into `local` and `sets`,
// so that each block's pairs lie together; a block's pairs sorted by node,
// then set, are its part of the index. A set's nodes then find their local
// ids in their blocks' sorted nodes.
void coverage_index::rebuild_in_blocks(run_context& ctx, const rr_collection& R, part& into) {
    const int n = map_.size();
    std::vector<uint64_t>& off = into.off;
    std::vector<uint32_t>& sets = into.sets;
    const uint64_t count = R.count(), entries = R.ids.size();
    const int chunks = (int)std::min<uint64_t>(count, (uint64_t)ctx.threads());
    // Fine bins of consecutive ids, each chunk's entries counted by bin.
    int shift = 0;
    while ((((uint64_t)n - 1) >> shift) >= BINS) ++shift;
    const size_t bins = (((size_t)n - 1) >> shift) + 1;
    auto first_set = [&](int c) { return count * (uint64_t)c / (uint64_t)chunks; };
    assign_fresh(at_, (size_t)chunks * bins, uint64_t{0});
    resize_fresh(sets, entries);
    ctx.parallel_for(chunks, [&](int c, int) {
        uint64_t* at = &at_[(size_t)c * bins];
        for (uint64_t k = R.off[first_set(c)]; k < R.off[first_set(c + 1)]; ++k) ++at[(uint32_t)R.ids[k] >> shift];
    });
    // Runs of bins into blocks of about equal entries (the sets' nodes are
    // far from uniform), few enough that a chunk's entries of a block fill
    // whole cache lines more than they share them with another chunk's.
    const uint64_t want = std::max<uint64_t>(
        1, std::min<uint64_t>((uint64_t)BLOCKS_PER_THREAD * ctx.threads(), entries / ((uint64_t)chunks * BLOCK_RUN)));
    resize_fresh(block_of_, bins);
    last_bin_.clear();
    size_t used = 0;
    uint64_t seen = 0;
    for (size_t bin = 0; bin < bins; ++bin) {
        block_of_[bin] = (uint32_t)used;
        for (int c = 0; c < chunks; ++c) seen += at_[(size_t)c * bins + bin];
        if (seen * want >= (used + 1) * entries || bin + 1 == bins) {
            last_bin_.push_back((uint32_t)bin);
            ++used;
        }
    }
    auto block_last_bin = [&](int b) { return (size_t)last_bin_[(size_t)b]; };
    // Each chunk's count by block, from its counts by bin (bins in order).
    {
        std::vector<uint64_t> by_block((size_t)chunks * used, 0);
        for (int c = 0; c < chunks; ++c)
            for (size_t bin = 0; bin < bins; ++bin) by_block[(size_t)c * used + block_of_[bin]] += at_[(size_t)c * bins + bin];
        at_.swap(by_block);
    }
    assign_fresh(block_entry_, used + 1, uint64_t{0});
    uint64_t place = 0;
    for (size_t b = 0; b < used; ++b) {
        block_entry_[b] = place;
        for (int c = 0; c < chunks; ++c) {
            uint64_t& at = at_[(size_t)c * used + b];
            const uint64_t here = at;
            at = place;
            place += here;
        }
    }
    block_entry_[used] = place;
    ctx.parallel_for(chunks, [&](int c, int) {
        uint64_t* at = &at_[(size_t)c * used];
        for (uint64_t s = first_set(c); s < first_set(c + 1); ++s)
            for (uint64_t k = R.off[s]; k < R.off[s + 1]; ++k) {
                const uint32_t v = (uint32_t)R.ids[k];
                const uint64_t p = at[block_of_[v >> shift]]++;
                local[p] = v;
                sets[p] = (uint32_t)s;
            }
    });
    // Each block's pairs sorted in place, and the count of its nodes.
    assign_fresh(block_node_, used + 1, uint64_t{0});
    if (pairs_.size() < (size_t)ctx.threads()) pairs_.resize((size_t)ctx.threads());
    ctx.parallel_for((int)used, [&](int b, int worker) {
        const uint64_t e0 = block_entry_[(size_t)b], e1 = block_entry_[(size_t)b + 1];
        std::vector<uint64_t>& pairs = pairs_[(size_t)worker];
        pairs.clear();
        for (uint64_t q = e0; q < e1; ++q) pairs.push_back((uint64_t)local[q] << 32 | sets[q]);
        std::sort(pairs.begin(), pairs.end());
        uint64_t held = 0;
        for (size_t j = 0; j < pairs.size(); ++j) {
            const uint32_t v = (uint32_t)(pairs[j] >> 32);
            held += j == 0 || v != local[e0 + j - 1];
            local[e0 + j] = v;
            sets[e0 + j] = (uint32_t)pairs[j];
        }
        block_node_[(size_t)b + 1] = held;
    });
    for (size_t b = 0; b < used; ++b) block_node_[b + 1] += block_node_[b];
    resize_fresh(node, block_node_[used]);
    resize_fresh(off, block_node_[used] + 1);
    off[block_node_[used]] = entries;
    // Each block's nodes and their first places, and each bin's first local
    // id (bin_node_[bin] .. bin_node_[bin + 1]: its nodes).
    resize_fresh(bin_node_, bins + 1);
    bin_node_[bins] = block_node_[used];
    ctx.parallel_for((int)used, [&](int b, int) {
        uint64_t i = block_node_[(size_t)b];
        size_t bin = b == 0 ? 0 : block_last_bin(b - 1) + 1;  // the block's first bin
        for (uint64_t q = block_entry_[(size_t)b]; q < block_entry_[(size_t)b + 1]; ++q)
            if (q == block_entry_[(size_t)b] || local[q] != local[q - 1]) {
                for (const size_t to = local[q] >> shift; bin <= to; ++bin) bin_node_[bin] = i;
                node[i] = (int)local[q];
                off[i++] = q;
            }
        for (const size_t last = block_last_bin(b); bin <= last; ++bin) bin_node_[bin] = i;
    });
    ctx.parallel_for(chunks, [&](int c, int) {
        for (uint64_t k = R.off[first_set(c)]; k < R.off[first_set(c + 1)]; ++k) {
            const int v = R.ids[k];
            const size_t bin = (uint32_t)v >> shift;
            local[k] = (uint32_t)(std::lower_bound(node.begin() + (std::ptrdiff_t)bin_node_[bin],
                                                   node.begin() + (std::ptrdiff_t)bin_node_[bin + 1], v) -
                                  node.begin());
        }
    });
}

void gain_histogram::reset(uint32_t most) {
    assign_fresh(nodes_, (size_t)most + 1, uint32_t{0});
    assign_fresh(filled_, (size_t)most / 64 + 1, uint64_t{0});
    top_ = 0;
}

uint32_t gain_histogram::filled_below(uint32_t c) const {
    size_t w = c >> 6;
    uint64_t bits = filled_[w] & ((uint64_t{1} << (c & 63)) - 1);
    while (bits == 0) {
        if (w == 0) return 0;
        bits = filled_[--w];
    }
    return (uint32_t)(w * 64 + 63 - (size_t)__builtin_clzll(bits));
}

uint64_t gain_histogram::top_sum(uint64_t k) const {
    uint64_t sum = 0;
    for (uint32_t c = top_; c > 0 && k > 0; c = filled_below(c)) {
        const uint64_t take = std::min<uint64_t>(k, nodes_[c]);
        sum += take * c;
        k -= take;
    }
    return sum;
}

void pick_queue::reset(const std::vector<uint32_t>& count, uint32_t most, const std::vector<int>& node) {
    assign_fresh(head_, (size_t)most + 1, NONE);
    resize_fresh(next_, count.size());
    for (size_t u = count.size(); u-- > 0;)
        if (count[u] > 0) push((uint32_t)u, count[u]);
    open_.clear();
    node_ = node.data();
    level_ = most + 1;
}

bool pick_queue::open_next_bucket(const std::vector<uint32_t>& count) {
    while (level_ > 1) {
        const uint32_t c = --level_;
        open_.clear();
        for (uint32_t u = head_[c], after; u != NONE; u = after) {
            after = next_[u];
            if (count[u] == c)
                open_.push_back((uint64_t)(uint32_t)node_[u] << 32 | u);
            else if (count[u] > 0)
                push(u, count[u]);  // into a bucket still to come
        }
        head_[c] = NONE;
        if (open_.empty()) continue;
        std::make_heap(open_.begin(), open_.end(), std::greater<uint64_t>());
        return true;
    }
    return false;
}

uint32_t pick_queue::pop(const std::vector<uint32_t>& count) {
    for (;;) {
        while (!open_.empty()) {
            std::pop_heap(open_.begin(), open_.end(), std::greater<uint64_t>());
            const uint32_t u = (uint32_t)open_.back();
            open_.pop_back();
            const uint32_t c = count[u];
            if (c == level_) return u;
            if (c > 0) push(u, c);
        }
        if (!open_next_bucket(count)) return NONE;
    }
}

void coverage_greedy::start(const rr_collection& R, gains kept, run_context* ctx) {
    ix_.clear();
    R_ = nullptr;
    start_grown(R, kept, ctx);
}

void coverage_greedy::start_grown(const rr_collection& R, gains kept, run_context* ctx) {
    if (R_ && R_ != &R) fail("coverage_greedy: a grown start on another collection than the last start's\n");
    R_ = &R;
    with_gains_ = kept == gains::tracked;
    ix_.extend(R, ctx);
    count_ = ix_.sets_of;
    const uint32_t most = ix_.most_sets;
    if (with_gains_) {
        gains_.reset(most);
        for (uint32_t c : count_) gains_.add(c);
    }
    picks_.reset(count_, most, ix_.node);
    assign_fresh(covered_, R.count(), char{0});
    covered_sets_ = 0;
}

template <bool with_gains>
void coverage_greedy::cover_sets_of(uint32_t u) {
    const rr_collection& R = *R_;
    for (size_t i = 0; i < ix_.used_parts; ++i) {
        const coverage_index::part& part = ix_.parts[i];
        if (u >= part.nodes()) continue;
        for (uint64_t k = part.off[u]; k < part.off[u + 1]; ++k) {
            const uint32_t s = part.sets[k];
            if (covered_[s]) continue;
            covered_[s] = 1;
            ++covered_sets_;
            for (uint64_t q = R.off[s]; q < R.off[s + 1]; ++q) {
                uint32_t& c = count_[ix_.local[q]];
                if (with_gains) gains_.lower(c);
                --c;
            }
        }
    }
}

int coverage_greedy::next() {
    const uint32_t u = picks_.pop(count_);
    if (u == pick_queue::NONE) return -1;
    if (with_gains_)
        cover_sets_of<true>(u);
    else
        cover_sets_of<false>(u);
    return ix_.node[u];
}

uint64_t coverage_greedy::best_gain(int k) const {
    if (!with_gains_) fail("coverage_greedy: best_gain of a greedy whose gains are untracked\n");
    return gains_.top_sum(k > 0 ? (uint64_t)k : 0);
}

uint64_t pick_with_upper_bound(coverage_greedy& g, int k, std::vector<int>& picks, std::vector<uint64_t>& covered) {
    uint64_t bound = g.best_gain(k);
    for (int j = 0; j < k; ++j) {
        const int v = g.next();
        if (v < 0) break;
        picks.push_back(v);
        covered.push_back(g.covered());
        bound = std::min(bound, g.covered() + g.best_gain(k));
    }
    return bound;
}

std::vector<int> greedy_max_coverage(const rr_collection& R, int n, uint64_t needed,
                                     std::vector<uint64_t>& covered_after) {
    coverage_greedy greedy(n);
    greedy.start(R, coverage_greedy::gains::untracked);
    std::vector<int> seeds;
    covered_after.clear();
    while (greedy.covered() < needed) {
        const int v = greedy.next();
        if (v < 0) break;
        seeds.push_back(v);
        covered_after.push_back(greedy.covered());
    }
    return seeds;
}

}  // namespace quenor
