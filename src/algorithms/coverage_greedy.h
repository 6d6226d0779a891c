// Greedy maximum coverage over a collection of RR sets, for ris and asti:
// one node at a time, each covering the most sets not yet covered (the
// lowest node among equals), and the most sets k more nodes could newly
// cover, for OPIM-C's upper bound of the optimum.
//
// A round costs what the sets hold, not the graph's n: the greedy works on
// the nodes that occur in the sets, under local ids given as they first
// occur, and a collection grown by sets appended indexes only those. Its
// buffers are kept from one collection to the next, so a warm greedy
// allocates nothing.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/scratch.h"

namespace quenor {

struct rr_collection;
class run_context;

// One uint32 per node, zero wherever it is not in use: whoever borrows it
// zeroes what it touched. Its pages are mapped as they are touched.
class node_scratch {
public:
    explicit node_scratch(int n) : n_(n) {}
    uint32_t* get() { return buf_.fit(n_ > 0 ? (size_t)n_ : 1, true); }
    int size() const { return n_; }

private:
    int n_;
    scratch_buffer<uint32_t> buf_;
};

// The node-to-sets index of a collection that grows by whole sets
// appended: its nodes by local id, its sets in local ids, and parts of
// the node-to-sets index: local node u's sets in a part are
// part.sets[part.off[u] .. part.off[u+1]), increasing, for u < part.nodes().
// On one thread, or a graph small enough that an array over it stays in
// cache, each extension adds a part over the sets it adds, the nodes new
// to a set taking the next local ids: it costs what those sets hold. On
// several threads and a large graph the index is built anew in one part,
// under local ids in increasing order of node, on the threads and with no
// array over the graph. Which nodes hold which sets is the same either way.
struct coverage_index {
    struct part {
        std::vector<uint64_t> off;  // by local id, over the nodes known when it was made
        std::vector<uint32_t> sets;
        size_t nodes() const { return off.size() - 1; }
    };
    explicit coverage_index(int n) : map_(n) {}
    std::vector<int> node;          // local id -> node
    std::vector<uint32_t> local;    // R.ids in local ids, for the sets indexed
    std::vector<uint32_t> sets_of;  // by local id: the indexed sets that hold it
    uint32_t most_sets = 0;         // the largest of sets_of
    std::vector<part> parts;        // parts[0 .. used_parts)
    size_t used_parts = 0;
    uint64_t sets_indexed = 0;

    // Forgets every set, keeping the buffers.
    void clear();
    // Indexes R's sets past the first sets_indexed, which must be those it
    // indexed, on ctx's threads when it is given.
    void extend(const rr_collection& R, run_context* ctx = nullptr);

private:
    part& next_part();
    void extend_here(const rr_collection& R, part& into);
    void find_nodes(const rr_collection& R, uint32_t* map, int n);
    void rebuild_here(const rr_collection& R, part& into);
    void rebuild_in_blocks(run_context& ctx, const rr_collection& R, part& into);
    node_scratch map_;  // extended: node -> local id + 1 for the nodes indexed, else 0
    bool rebuilt_ = false;  // built anew at each extension
    std::vector<uint64_t> fill_;
    // The parallel build's: entries by chunk of sets and bin or block of
    // nodes, each bin's block, the blocks' first entry and the blocks' and
    // bins' first local id, and each worker's buffer for sorting a block's (node, set) pairs.
    std::vector<uint64_t> at_;
    std::vector<uint32_t> block_of_, last_bin_;  // by bin: its block; by block: its last bin
    std::vector<uint64_t> block_entry_, block_node_, bin_node_;
    std::vector<std::vector<uint64_t>> pairs_;
};

// How many nodes have each marginal count, with a bit per non-empty count
// so that the sum of the k largest counts skips the empty ones 64 at a time.
class gain_histogram {
public:
    void reset(uint32_t most);
    void add(uint32_t c) {
        if (c == 0) return;
        if (nodes_[c]++ == 0) mark(c);
        if (c > top_) top_ = c;
    }
    // One node's count falls from c > 0 to c - 1.
    void lower(uint32_t c) {
        if (--nodes_[c] == 0) {
            unmark(c);
            if (top_ == c) top_ = c - 1;
        }
        if (c > 1 && nodes_[c - 1]++ == 0) mark(c - 1);
    }
    uint64_t top_sum(uint64_t k) const;

private:
    void mark(uint32_t c) { filled_[c >> 6] |= uint64_t{1} << (c & 63); }
    void unmark(uint32_t c) { filled_[c >> 6] &= ~(uint64_t{1} << (c & 63)); }
    uint32_t filled_below(uint32_t c) const;  // 0: none

    std::vector<uint32_t> nodes_;   // by count; count 0 is not kept
    std::vector<uint64_t> filled_;  // bit c: nodes_[c] > 0
    uint32_t top_ = 0;
};

// The picks' order, kept lazily: a node waits in the bucket of a count at
// or above its own and moves down only when met there. The buckets come
// out one at a time from the highest, their nodes still of that count in
// a heap of the lowest node first, the others moved down; no node joins a bucket once it is
// out (counts only fall), so the first node of it whose count is still the
// bucket's is the lowest of the highest count.
class pick_queue {
public:
    static constexpr uint32_t NONE = UINT32_MAX;
    // node: by local id, which must stay as it is while the queue is used.
    void reset(const std::vector<uint32_t>& count, uint32_t most, const std::vector<int>& node);
    // The local id of the lowest node of the highest count, NONE when every count is 0.
    uint32_t pop(const std::vector<uint32_t>& count);

private:
    void push(uint32_t u, uint32_t c) {
        next_[u] = head_[c];
        head_[c] = u;
    }
    bool open_next_bucket(const std::vector<uint32_t>& count);

    std::vector<uint32_t> head_;  // by count: the bucket's first node
    std::vector<uint32_t> next_;  // by local id: the next node in its bucket
    std::vector<uint64_t> open_;  // the bucket out: a heap of node << 32 | local id, the lowest first
    const int* node_ = nullptr;
    uint32_t level_ = 0;  // the open bucket's count
};

class coverage_greedy {
public:
    // For collections of a graph of n nodes.
    explicit coverage_greedy(int n) : ix_(n) {}
    // Whether best_gain() may be asked: the histogram it reads costs the
    // picks a fifth or so more.
    enum class gains { untracked, tracked };
    // Starts over on R, which must stay as it is while the greedy runs; the
    // index is built on ctx's threads when one is given.
    void start(const rr_collection& R, gains kept, run_context* ctx = nullptr);
    // The same, where R is the collection of the last start with sets
    // appended since (or the first start): only those are indexed.
    void start_grown(const rr_collection& R, gains kept, run_context* ctx = nullptr);
    // The node covering the most sets not yet covered (the lowest among
    // equals), taken; -1 when no node covers another.
    int next();
    uint64_t covered() const { return covered_sets_; }
    // The most sets k more nodes can newly cover: the k largest counts.
    uint64_t best_gain(int k) const;

private:
    template <bool with_gains>
    void cover_sets_of(uint32_t u);

    const rr_collection* R_ = nullptr;
    coverage_index ix_;
    std::vector<uint32_t> count_;  // by local id: its sets not yet covered
    std::vector<char> covered_;    // by set
    bool with_gains_ = false;
    gain_histogram gains_;  // of count_, when tracked
    pick_queue picks_;
    uint64_t covered_sets_ = 0;
};

// Up to k picks of g (its gains tracked) appended to `picks`, the sets
// covered after each to `covered`. Returns OPIM-C's bound of the coverage
// of any k nodes: the least, over the prefixes of the picks (the empty one
// too), of the prefix's coverage plus the k largest gains after it.
uint64_t pick_with_upper_bound(coverage_greedy& g, int k, std::vector<int>& picks, std::vector<uint64_t>& covered);

// Greedy maximum coverage over a collection of RR sets of a graph with n
// nodes, until `needed` sets are covered or no node covers another.
// covered_after[i] counts the sets covered by the first i+1.
std::vector<int> greedy_max_coverage(const rr_collection& R, int n, uint64_t needed,
                                     std::vector<uint64_t>& covered_after);

}  // namespace quenor
