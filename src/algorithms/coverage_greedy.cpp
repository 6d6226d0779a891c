#include "algorithms/coverage_greedy.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "core/errors.h"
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

}  // namespace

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

void coverage_index::build(const rr_collection& R, node_scratch& scratch) {
    uint32_t* map = scratch.get();
    find_nodes(R, map, scratch.size());
    const size_t u = node.size();
    assign_fresh(off, u + 1, uint64_t{0});
    for (size_t i = 0; i < u; ++i) {
        uint32_t& m = map[(size_t)node[i]];
        off[i + 1] = off[i] + m;
        m = (uint32_t)i + 1;
    }
    resize_fresh(local, R.ids.size());
    resize_fresh(sets, R.ids.size());
    resize_fresh(fill_, u);
    std::copy(off.begin(), off.end() - 1, fill_.begin());
    for (uint64_t s = 0; s < R.count(); ++s)
        for (uint64_t k = R.off[s]; k < R.off[s + 1]; ++k) {
            const uint32_t l = map[(size_t)R.ids[k]] - 1;
            local[k] = l;
            sets[fill_[l]++] = (uint32_t)s;
        }
    for (int v : node) map[(size_t)v] = 0;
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

void pick_queue::reset(const std::vector<uint32_t>& count, uint32_t most) {
    assign_fresh(head_, (size_t)most + 1, NONE);
    resize_fresh(next_, count.size());
    // Pushed from the highest id, each bucket starts out in increasing order.
    for (size_t u = count.size(); u-- > 0;)
        if (count[u] > 0) push((uint32_t)u, count[u]);
    open_.clear();
    at_ = 0;
    level_ = most + 1;
}

bool pick_queue::open_next_bucket() {
    while (level_ > 1) {
        const uint32_t c = --level_;
        if (head_[c] == NONE) continue;
        open_.clear();
        for (uint32_t u = head_[c]; u != NONE; u = next_[u]) open_.push_back(u);
        head_[c] = NONE;
        if (!std::is_sorted(open_.begin(), open_.end())) std::sort(open_.begin(), open_.end());
        at_ = 0;
        return true;
    }
    return false;
}

uint32_t pick_queue::pop(const std::vector<uint32_t>& count) {
    for (;;) {
        while (at_ < open_.size()) {
            const uint32_t u = open_[at_++];
            const uint32_t c = count[u];
            if (c == level_) return u;
            if (c > 0) push(u, c);  // c < level_: into a bucket still to come
        }
        if (!open_next_bucket()) return NONE;
    }
}

void coverage_greedy::start(const rr_collection& R, gains kept) {
    R_ = &R;
    with_gains_ = kept == gains::tracked;
    ix_.build(R, scratch_);
    const size_t nodes = ix_.node.size();
    resize_fresh(count_, nodes);
    uint32_t most = 0;
    for (size_t u = 0; u < nodes; ++u) {
        count_[u] = (uint32_t)(ix_.off[u + 1] - ix_.off[u]);
        most = std::max(most, count_[u]);
    }
    if (with_gains_) {
        gains_.reset(most);
        for (uint32_t c : count_) gains_.add(c);
    }
    picks_.reset(count_, most);
    assign_fresh(covered_, R.count(), char{0});
    covered_sets_ = 0;
}

template <bool with_gains>
void coverage_greedy::cover_sets_of(uint32_t u) {
    const rr_collection& R = *R_;
    for (uint64_t k = ix_.off[u]; k < ix_.off[u + 1]; ++k) {
        const uint32_t s = ix_.sets[k];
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
    node_scratch scratch(n);
    coverage_greedy greedy(scratch);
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
