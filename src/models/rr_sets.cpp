#include "models/rr_sets.h"

#include <algorithm>
#include <memory>

#include "core/scratch.h"

namespace quenor {

item_stream::item_stream(uint32_t seed, uint32_t collection, uint64_t item) {
    key_.v[0] = seed;
    key_.v[1] = collection;
    ctr_.v[0] = (uint32_t)item;
    ctr_.v[1] = (uint32_t)(item >> 32);
}

void item_stream::refill() {
    out_ = gen_(ctr_, key_);
    if (++ctr_.v[2] == 0) ++ctr_.v[3];
    left_ = 4;
}

reverse_graph make_reverse_graph(run_context& ctx, const model_state& model) {
    const graph_store& g = model.graph;
    const diffusion_model& dm = model.diffusion;
    const auto values = model_operation(dm, dm.reverse_values, "reverse reachable sets");
    reverse_graph r;
    if (g.has_in_edges()) {
        r.off = g.in_off.data();
        r.src = g.in_src.data();
    } else {
        make_in_edges(ctx, g, r.own_off, r.own_src);
        r.off = r.own_off.data();
        r.src = r.own_src.data();
    }
    values(ctx, model, r);
    r.rounds = model.deadline;
    return r;
}

void residual_weights::reset(const model_state& model) {
    removed_.assign((size_t)model.graph.size, 0);
    none_removed_ = true;
    weight_.clear();
    if (model.weight.kind != edge_param<float>::form::none) weight_.assign((size_t)model.graph.size, 0.0);
}

void residual_weights::remove(const model_state& model, int v, bool passed_on) {
    removed_[(size_t)v] = 1;
    none_removed_ = false;
    if (weight_.empty() || !passed_on) return;
    // The weight v carries into its out-neighbours.
    const graph_store& g = model.graph;
    for (uint32_t e = g.off[(size_t)v]; e < g.off[(size_t)v + 1]; ++e) weight_[g.target[e]] += (double)model.weight.at(g, e);
}

reverse_graph make_reverse_graph(const model_state& model) {
    run_context one(1);
    return make_reverse_graph(one, model);
}

namespace {

// Marks and buffers of one worker's searches: a residual search writes into
// a buffer with room for every vertex and one more, mapped only as far as
// the largest set reaches.
struct rr_scratch {
    rr_marks marks;
    scratch_buffer<int> set;
};

// One RR set, appended to out (its vertices in the order found): a uniform
// target, then the model's search from it.
void one_rr_set(const model_state& model, const reverse_graph& rev, item_stream& s, rr_marks& sc,
                std::vector<int>& out) {
    const int n = model.graph.size;
    // A uniform target: the high bits of a 62-bit draw times n.
    const uint64_t wide = ((uint64_t)s.next() << 31) | s.next();
    const int target = (int)((unsigned __int128)wide * (unsigned)n >> 62);
    const size_t start = out.size();
    out.push_back(target);
    sc.seen[(size_t)target] = sc.gen;
    model.diffusion.rr_search(rev, s, sc, out, start);
    for (size_t q = start; q < out.size(); ++q) sc.seen[(size_t)out[q]] = 0;
}

// The roots of a light collection, pass by pass: sets p·n .. p·n + n - 1
// take every vertex once, in the order of a keyed permutation of pass p.
// Each set's root is still uniform, so every estimate stays unbiased, and
// roots drawn without replacement leave the sums at least as concentrated
// as independent ones (Hoeffding, 1963), so the bounds hold as before; but
// a pass's share of any seed set's coverage no longer varies with which
// vertices happen to be roots, which on a graph of fewer vertices than
// sets is much of the noise the greedy overfits. The permutation is a
// keyed bijection of the next power of two (xors, odd multiplications and
// xorshifts, each one-to-one on the bits), walked until it lands below n.
class pass_roots {
public:
    pass_roots(uint32_t seed, uint32_t collection, uint64_t n) : seed_(seed), collection_(collection), n_(n) {
        while ((uint64_t)1 << bits_ < n) ++bits_;
        mask_ = ((uint64_t)1 << bits_) - 1;
        shift_ = (bits_ + 1) / 2;
        key(0);
    }
    int root(uint64_t i) {
        if (i - start_ >= n_) key(i / n_);  // a set of another pass (one division a pass, not a set)
        uint64_t x = i - start_;
        do x = step(x);
        while (x >= n_);
        return (int)x;
    }

private:
    void key(uint64_t pass) {
        // A stream of its own: collections of sets are numbered below 2^30.
        light_stream s(seed_, collection_ | 0x40000000u, pass);
        for (uint64_t& k : keys_) k = s.next64();
        start_ = pass * n_;
    }
    uint64_t step(uint64_t x) const {
        static constexpr uint64_t odd[3] = {0xBF58476D1CE4E5B9ull, 0x94D049BB133111EBull, 0xD6E8FEB86659FD93ull};
        for (int r = 0; r < 3; ++r) {
            x = ((x ^ keys_[r]) * odd[r]) & mask_;
            x ^= x >> shift_;
        }
        return x;
    }
    uint32_t seed_, collection_;
    uint64_t n_, mask_ = 0, start_ = 0, keys_[3] = {};  // start_: the first set of the keyed pass
    int bits_ = 0, shift_ = 0;
};

// Set i on the light stream with the residual search (no one removed) from
// the given root, appended to out through the worker's buffer.
void one_light_rr_set(const model_state& model, const reverse_graph& rev, const residual_mask& none, int root,
                      light_stream& s, rr_scratch& sc, std::vector<int>& out) {
    int* set = sc.set.data();
    uint8_t* seen = sc.marks.seen.data();
    set[0] = root;
    seen[(size_t)root] = sc.marks.gen;
    const size_t end = model.diffusion.residual_rr_search(rev, none, s, sc.marks, set, 0, 1);
    for (size_t q = 0; q < end; ++q) seen[(size_t)set[q]] = 0;
    out.insert(out.end(), set, set + end);
}

// A mask of no one removed, for graphs of `nodes` vertices and values of `kind`.
struct no_one_removed {
    residual_weights weights;
    int nodes = -1;
    edge_param<float>::form kind{};
};

// Sets first .. last-1 on this process's threads, in waves of chunks: each
// chunk fills its own buffer, then the chunks are copied in parallel into
// the collection at offsets from a prefix sum and freed, so that the peak
// stays near the collection plus one wave.
void generate_here(run_context& ctx, const model_state& model, const reverse_graph& rev, uint32_t seed,
                   uint32_t collection, uint64_t first, uint64_t last, rr_collection& out, rr_stream stream) {
    if (last <= first) return;
    const bool light = stream == rr_stream::light;
    if (light)
        model_operation(model.diffusion, model.diffusion.residual_rr_search, "reverse reachable sets of a residual graph");
    else
        model_operation(model.diffusion, model.diffusion.rr_search, "reverse reachable sets");
    // The residual graph of no one removed, zeroed once for the run rather
    // than for each call (n bytes and, for a threshold model, n doubles).
    no_one_removed& none = ctx.scratch<no_one_removed>();
    if (light && (none.nodes != model.graph.size || none.kind != model.weight.kind)) {
        none.weights.reset(model);
        none.nodes = model.graph.size;
        none.kind = model.weight.kind;
    }
    const residual_mask mask = none.weights.mask();
    // Sets a .. b-1 on one worker, appended to ids with their sizes.
    auto draw = [&](int worker, uint64_t a, uint64_t b, std::vector<int>& ids, auto&& sized) {
        rr_scratch& scratch = ctx.scratch<rr_scratch>(worker);
        rr_marks& sc = scratch.marks;
        if (sc.seen.size() < (size_t)model.graph.size) sc.seen.assign((size_t)model.graph.size, 0);
        if (light) scratch.set.fit((size_t)model.graph.size + 1);
        pass_roots roots(seed, collection, (uint64_t)model.graph.size);
        for (uint64_t i = a; i < b; ++i) {
            if ((i - a) % 64 == 63) ctx.check_cancelled();  // a chunk may hold millions of sets
            const size_t before = ids.size();
            if (light) {
                light_stream s(seed, collection, i);
                one_light_rr_set(model, rev, mask, roots.root(i), s, scratch, ids);
            } else {
                item_stream s(seed, collection, i);
                one_rr_set(model, rev, s, sc, ids);
            }
            sized(ids.size() - before);
        }
    };
    const uint64_t count = last - first;
    out.off.reserve(out.off.size() + (size_t)count);
    const int chunks = (int)std::min<uint64_t>(count / 256 + 1, (uint64_t)4 * ctx.threads());
    // A wave is an eighth of the sets, or more where that is small.
    const uint64_t wave = std::max<uint64_t>((count + 7) / 8, (uint64_t)chunks * 256);
    if (ctx.threads() == 1) {  // straight into the collection, with room at the mean size so far
        if (out.count() > 0)
            out.ids.reserve(out.ids.size() + (size_t)((double)out.ids.size() / (double)out.count() * 1.05 * (double)count) + 64);
        for (uint64_t w0 = first; w0 < last; w0 += wave) {
            const uint64_t w1 = std::min(last, w0 + wave);
            draw(0, w0, w1, out.ids, [&](size_t k) { out.off.push_back(out.off.back() + k); });
            ctx.events().progress_step(w1 - w0);
        }
        return;
    }
    std::vector<std::vector<int>> ids((size_t)chunks);
    std::vector<std::vector<uint32_t>> sizes((size_t)chunks);
    for (uint64_t w0 = first; w0 < last; w0 += wave) {
        const uint64_t w1 = std::min(last, w0 + wave), span = w1 - w0;
        ctx.parallel_for(chunks, [&](int c, int worker) {
            std::vector<int>& my = ids[(size_t)c];
            std::vector<uint32_t>& sz = sizes[(size_t)c];
            my.clear();
            sz.clear();
            draw(worker, w0 + span * (uint64_t)c / (uint64_t)chunks, w0 + span * (uint64_t)(c + 1) / (uint64_t)chunks, my,
                 [&](size_t k) { sz.push_back((uint32_t)k); });
        });
        std::vector<size_t> at((size_t)chunks + 1, out.ids.size());
        for (int c = 0; c < chunks; ++c) at[(size_t)c + 1] = at[(size_t)c] + ids[(size_t)c].size();
        if (w0 == first) {
            // Room for the rest at this wave's mean size, so that the
            // collection grows without copies of itself.
            const double mean = (double)(at.back() - at[0]) / (double)span;
            out.ids.reserve(at.back() + (size_t)(mean * 1.05 * (double)(last - w1)) + 64);
        }
        if (at.back() > out.ids.capacity()) out.ids.reserve(at.back() + at.back() / 8);
        out.ids.resize(at.back());
        for (int c = 0; c < chunks; ++c)
            for (uint32_t k : sizes[(size_t)c]) out.off.push_back(out.off.back() + k);
        ctx.parallel_for(chunks, [&](int c, int) {
            std::copy(ids[(size_t)c].begin(), ids[(size_t)c].end(), out.ids.begin() + (std::ptrdiff_t)at[(size_t)c]);
            std::vector<int>().swap(ids[(size_t)c]);
        });
        ctx.events().progress_step(span);
    }
}

// Below this many sets a split costs more in gathers than it saves.
constexpr uint64_t MIN_SPLIT_SETS = 1024;

}  // namespace

void generate_rr_sets(run_context& ctx, const model_state& model, const reverse_graph& rev, uint32_t seed,
                      uint32_t collection, uint64_t first, uint64_t last, rr_collection& out, rr_stream stream) {
    process_group& group = ctx.processes();
    const int ranks = group.size(), rank = group.rank();
    if (ranks == 1 || last < first + MIN_SPLIT_SETS)
        return generate_here(ctx, model, rev, seed, collection, first, last, out, stream);
    // Each process makes one block of the indices; every process then holds
    // every set, in index order.
    const uint64_t count = last - first;
    rr_collection mine;
    generate_here(ctx, model, rev, seed, collection, first + block_begin(count, rank, ranks),
                  first + block_begin(count, rank + 1, ranks), mine, stream);
    const std::vector<uint64_t> held = gather_values(group, mine.ids.size());
    std::vector<uint64_t> offsets((size_t)ranks + 1, 0);
    for (int r = 0; r < ranks; ++r) offsets[(size_t)r + 1] = offsets[(size_t)r] + held[(size_t)r] * sizeof(int);
    const size_t base = out.ids.size();
    out.ids.resize(base + (size_t)(offsets.back() / sizeof(int)));
    std::copy(mine.ids.begin(), mine.ids.end(),
              out.ids.begin() + (std::ptrdiff_t)(base + offsets[(size_t)rank] / sizeof(int)));
    std::vector<int>().swap(mine.ids);
    group.all_gather(reinterpret_cast<char*>(out.ids.data() + base), offsets.data());
    // The sizes of the sets, from which the offsets follow.
    std::vector<uint64_t> sizes((size_t)count);
    const uint64_t own = block_begin(count, rank, ranks);
    for (uint64_t i = 0; i + 1 < mine.off.size(); ++i) sizes[(size_t)(own + i)] = mine.off[i + 1] - mine.off[i];
    for (int r = 0; r <= ranks; ++r) offsets[(size_t)r] = block_begin(count, r, ranks) * sizeof(uint64_t);
    group.all_gather(reinterpret_cast<char*>(sizes.data()), offsets.data());
    out.off.reserve(out.off.size() + (size_t)count);
    for (uint64_t s : sizes) out.off.push_back(out.off.back() + s);
}

}  // namespace quenor
